// ctest-labels: threads
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/EnvironmentVariables.h"
#include "host/ProcessSingletonRegistry.h"
#include "tests/host/LoadedTestLibrary.h"
#include "tests/support/RunProgram.h"

namespace {

ProcessSingletonRegistry* registry() { return ProcessSingletonRegistry::instance(); }

std::string addressText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

std::string moduleFileOf(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}

int dummyA, dummyB;

}  // namespace

TEST(ProcessSingletonRegistry, IsCreatedAtStartUpAndPublishedUnderThePid) {
    ProcessSingletonRegistry* r = registry();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, qn_module::cachedRegistry());
    EXPECT_EQ(r->size, 104u);
    EXPECT_EQ(r->version, 1u);
    EXPECT_EQ(r->tag, 1900u);
    EXPECT_EQ(r->closed, 0);
    EXPECT_GE(r->refCount, 1);

    EXPECT_EQ(processSingletonRegistryVariable(4321), "QN_SINGLETON_REGISTRY_4321");
    const char* published = std::getenv(processSingletonRegistryVariable(getpid()).c_str());
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published, addressText(r));

    // The start-up locks are held in the registry under their type names.
    EXPECT_EQ(lookupProcessSingleton(processSingletonKey<EnvMutex>(), false),
              getOrCreateProcessSingleton<EnvMutex>());
    EXPECT_EQ(lookupProcessSingleton(processSingletonKey<DlMutex>(), false),
              getOrCreateProcessSingleton<DlMutex>());
    EXPECT_NE(static_cast<HostMutex*>(getOrCreateProcessSingleton<EnvMutex>()),
              static_cast<HostMutex*>(getOrCreateProcessSingleton<DlMutex>()));
}

TEST(ProcessSingletonRegistry, EntryCountsDecideWhenReleaseEndsAnEntry) {
    const int64_t refs = registry()->refCount;

    // Without a reference, lookups leave the count at 1: the first release ends the entry.
    registerProcessSingleton("k.plain", &dummyA);
    EXPECT_EQ(registry()->refCount, refs + 1);  // the entry's hold
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lookupProcessSingleton("k.plain", false), &dummyA);
    EXPECT_TRUE(releaseProcessSingleton("k.plain"));
    EXPECT_EQ(lookupProcessSingleton("k.plain", false), nullptr);
    EXPECT_EQ(registry()->refCount, refs);

    // A lookup with a reference needs a release of its own.
    registerProcessSingleton("k.ref", &dummyA);
    EXPECT_EQ(lookupProcessSingleton("k.ref", true), &dummyA);
    EXPECT_FALSE(releaseProcessSingleton("k.ref"));
    EXPECT_EQ(lookupProcessSingleton("k.ref", false), &dummyA);
    EXPECT_TRUE(releaseProcessSingleton("k.ref"));
    EXPECT_EQ(lookupProcessSingleton("k.ref", false), nullptr);

    // An absent key: nothing found, nothing dropped.
    EXPECT_EQ(lookupProcessSingleton("k.absent", true), nullptr);
    EXPECT_FALSE(releaseProcessSingleton("k.absent"));
    EXPECT_EQ(registry()->refCount, refs);
}

TEST(ProcessSingletonRegistry, RegisteringTwiceKeepsTheSecondObjectWithCountOne) {
    const int64_t refs = registry()->refCount;
    registerProcessSingleton("k.twice", &dummyA);
    EXPECT_EQ(lookupProcessSingleton("k.twice", true), &dummyA);  // count 2 before the overwrite
    registerProcessSingleton("k.twice", &dummyB);
    EXPECT_EQ(registry()->refCount, refs + 2);  // both registrations' holds stay
    EXPECT_EQ(lookupProcessSingleton("k.twice", false), &dummyB);
    EXPECT_TRUE(releaseProcessSingleton("k.twice"));  // count was reset to 1
    EXPECT_EQ(lookupProcessSingleton("k.twice", false), nullptr);
}

TEST(ProcessSingletonRegistry, AccessorCachesTheObjectItCreated) {
    struct Held {
        int value = 3;
    };
    EXPECT_EQ(lookupProcessSingleton(processSingletonKey<Held>(), false), nullptr);
    Held* first = getOrCreateProcessSingleton<Held>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, 3);
    EXPECT_EQ(lookupProcessSingleton(processSingletonKey<Held>(), false), first);
    // The module cache answers now, even when the entry has gone.
    EXPECT_TRUE(releaseProcessSingleton(processSingletonKey<Held>()));
    EXPECT_EQ(getOrCreateProcessSingleton<Held>(), first);
}

TEST(ProcessSingletonRegistry, LoadedLibraryWithItsOwnRuntimeMeetsTheSameObjects) {
    HostTestSingleton* ours = getOrCreateProcessSingleton<HostTestSingleton>();
    ours->value = 1234;
    const int64_t refs = registry()->refCount;
    int64_t refsBeforeUnload = 0;
    {
        LoadedTestLibrary lib;
        // Its runtime really is its own: another module tag, its code inside the library.
        EXPECT_NE(lib.call(QNT_MODULE_TAG), qn_module::moduleTag());
        EXPECT_EQ(moduleFileOf(lib.call(QNT_RUNTIME_CODE)), QN_SINGLETON_TEST_LIB);
        EXPECT_NE(moduleFileOf(reinterpret_cast<void*>(&lookupProcessSingleton)),
                  QN_SINGLETON_TEST_LIB);

        // Its start-up attached to our registry through the environment.
        EXPECT_EQ(lib.call(QNT_CACHED_REGISTRY), registry());
        EXPECT_EQ(lib.call(QNT_REGISTRY), registry());
        EXPECT_EQ(registry()->refCount, refs + 1);

        EXPECT_EQ(lib.call(QNT_ENV_MUTEX), getOrCreateProcessSingleton<EnvMutex>());
        EXPECT_EQ(lib.call(QNT_DL_MUTEX), getOrCreateProcessSingleton<DlMutex>());
        auto* theirs = static_cast<HostTestSingleton*>(lib.call(QNT_TEST_SINGLETON));
        EXPECT_EQ(theirs, ours);
        EXPECT_EQ(theirs->value, 1234);

        // And the other way round: an object the library made first.
        auto* made = static_cast<HostTestSingletonMadeByLibrary*>(lib.call(QNT_LIBRARY_SINGLETON));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(getOrCreateProcessSingleton<HostTestSingletonMadeByLibrary>(), made);

        // Only the registering module learns that it may destroy the object.
        auto release = lib.fn<QntReleaseFn>(QNT_RELEASE);
        auto reg = lib.fn<QntRegisterFn>(QNT_REGISTER);
        registerProcessSingleton("k.ours", &dummyA);
        EXPECT_FALSE(release("k.ours"));
        EXPECT_EQ(lookupProcessSingleton("k.ours", false), nullptr);
        reg("k.theirs", &dummyB);
        EXPECT_TRUE(release("k.theirs"));
        EXPECT_EQ(lookupProcessSingleton("k.theirs", false), nullptr);

        // A second registration takes the entry over, owner included.
        registerProcessSingleton("k.taken", &dummyA);
        reg("k.taken", &dummyB);
        EXPECT_EQ(lookupProcessSingleton("k.taken", false), &dummyB);
        EXPECT_FALSE(releaseProcessSingleton("k.taken"));
        EXPECT_EQ(lookupProcessSingleton("k.taken", false), nullptr);
        EXPECT_EQ(registry()->closed, 0);
        refsBeforeUnload = registry()->refCount;
    }
    // The library's exit hooks ran as it was unloaded: it released the locks it looked up,
    // and, as the first module out, dropped the registry's creation reference.
    EXPECT_EQ(registry()->closed, 1);
    EXPECT_EQ(registry()->refCount, refsBeforeUnload - 1);
    EXPECT_TRUE(releaseProcessSingleton(processSingletonKey<DlMutex>()));  // ours was the last
    // Unloading destroyed nothing: the shared objects stay usable here.
    EXPECT_EQ(registry(), qn_module::cachedRegistry());
    EXPECT_EQ(lookupProcessSingleton(processSingletonKey<EnvMutex>(), false),
              getOrCreateProcessSingleton<EnvMutex>());
    EXPECT_EQ(lookupProcessSingleton(processSingletonKey<HostTestSingleton>(), false), ours);
    EXPECT_TRUE(QNEnvironmentVariables::set_env_nonempty("QN_H1_AFTER_UNLOAD", "yes"));
    EXPECT_EQ(QNEnvironmentVariables::get_env("QN_H1_AFTER_UNLOAD"), "yes");
}

TEST(ProcessSingletonRegistry, LibraryWaitsForTheEnvironmentLockHeldByTheProgram) {
    LoadedTestLibrary lib;
    auto setEnv = lib.fn<QntSetEnvFn>(QNT_SET_ENV);
    HostEvent started(true, false), done(true, false);
    std::thread writer;
    {
        LabelledLock hold(*getOrCreateProcessSingleton<EnvMutex>(), "test");
        writer = std::thread([&] {
            started.set();
            EXPECT_TRUE(setEnv("QN_H1_LOCKED_WRITE", "from-library"));
            done.set();
        });
        EXPECT_FALSE(started.wait(5000));
        EXPECT_TRUE(done.wait(200));  // blocked on the program's lock
    }
    EXPECT_FALSE(done.wait(5000));
    writer.join();
    EXPECT_EQ(QNEnvironmentVariables::get_env("QN_H1_LOCKED_WRITE"), "from-library");
}

// The library's start-up meets a malformed registry variable: message and exit status 1.
TEST(ProcessSingletonRegistry, MalformedVariableEndsTheProcess) {
    const char* cases[] = {"0", "@ ", "registry"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const auto result =
            qntest::runProgram(QN_SINGLETON_PROBE, {QN_SINGLETON_TEST_LIB, "malformed", text});
        std::string variable, shown;
        for (size_t pos = 0; pos < result.out.size();) {
            const size_t end = result.out.find('\n', pos);
            const std::string line = result.out.substr(pos, end - pos);
            if (line.rfind("variable=", 0) == 0) variable = line.substr(9);
            if (line.rfind("text=", 0) == 0) shown = line.substr(5);
            pos = end == std::string::npos ? result.out.size() : end + 1;
        }
        ASSERT_FALSE(variable.empty()) << result.out << result.err;
        EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
        EXPECT_EQ(result.err, "ERROR: Invalid environment var " + variable + " value: " + shown);
        EXPECT_EQ(result.out.find("loaded"), std::string::npos);
    }
}

TEST(ProcessSingletonRegistry, ForeignHeaderIsIgnoredAndReplaced) {
    const auto result = qntest::runProgram(QN_SINGLETON_PROBE, {QN_SINGLETON_TEST_LIB, "foreign"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "library_registry_is_new=1\n"
              "library_registry_tag=1900\n"
              "variable_is_library_registry=1\n"
              "foreign_untouched=1\n"
              "own_registry_kept=1\n");
}
