// Orvi plug-ins: a real library loaded through plugin_load, its channel and host functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "debug/orvi/OrviPlugins.h"
#include "protocol/orvi/OrviRequest.h"
#include "tests/orvi_hub/HubTestSupport.h"

using namespace hubtest;
using orvi::impl::OrviCChannelInfo;
using orvi::impl::OrviCConnectionTable;

namespace {

using Hook = void (*)(const OrviCConnectionTable*, uint64_t);

// What the hook found out while the entry point ran.
struct HookResults {
    int32_t badHeader = 0;
    int32_t noMessageFunction = 0;
    int32_t nullContext = 0;
    int32_t obtainUnknown = 0;
    void* obtainOut = reinterpret_cast<void*>(1);
    std::vector<std::string> names;
} results;

void sendRegistration(const OrviCConnectionTable* t, uint64_t channel, const std::string& name) {
    OrviRequest r;
    r.beginRequest("instanceRegistry_registerInstance", 0);
    r.params().addMember(OrviU64JsonKey("instName"), name);
    r.params().addMember(OrviU64JsonKey("channelId"), channel);
    r.assignRequestId(1);
    t->handleMessage(t->context, r.getMessage());
}

void registerOne(const OrviCConnectionTable* t, uint64_t channel) {
    uint64_t garbage[3] = {0x1234, 0, 0};
    results.badHeader = t->handleMessage(t->context, garbage);
    OrviCChannelInfo empty{0, nullptr, nullptr, nullptr, nullptr};
    uint64_t id = 0;
    results.noMessageFunction = t->registerChannel(t->context, &empty, &id);
    results.nullContext = t->unregisterChannel(nullptr, channel);
    results.obtainUnknown = t->obtainInterface(t->context, 999, "x", &results.obtainOut);
    for (const std::string& n : results.names) sendRegistration(t, channel, n);
}

struct LoadResult {
    OrviErrorCode code = E_ok;
    std::string message;
};

struct PluginLibrary {
    PluginLibrary() {
        handle = dlopen(QN_HUB_TEST_PLUGIN, RTLD_NOW);
        EXPECT_NE(handle, nullptr) << dlerror();
        setHook = reinterpret_cast<void (*)(Hook)>(dlsym(handle, "orviHubTestPluginSetHook"));
        received = reinterpret_cast<size_t (*)()>(dlsym(handle, "orviHubTestPluginReceived"));
        setHook(&registerOne);
    }
    ~PluginLibrary() { dlclose(handle); }
    void* handle;
    void (*setHook)(Hook);
    size_t (*received)();
};

LoadResult load(OrviInstance& caller, const std::string& path,
                std::vector<InstanceInfo>* out = nullptr) {
    std::vector<InstanceInfo> instances;
    LoadResult c;
    try {
        caller.getThrowingCallAdapter().plugin_load(path, instances);
    } catch (const OrviErrorException& e) {
        c.code = e.code;
        c.message = e.getMessage();
    }
    if (out) *out = instances;
    return c;
}

}  // namespace

TEST(OrviPlugins, LoadsOnceAndListsTheFirstInstanceOfItsChannel) {
    PluginLibrary library;  // kept loaded, so the hook survives the host's unload
    results = HookResults();
    results.names = {"plugin.a", "plugin.b"};
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    std::vector<InstanceInfo> instances;
    LoadResult first = load(c, QN_HUB_TEST_PLUGIN, &instances);
    ASSERT_EQ(first.code, E_ok) << first.message;
    ASSERT_EQ(instances.size(), 1u);  // plugin.b is a second instance of the same channel
    EXPECT_EQ(instances[0].instName, "plugin.a");
    EXPECT_EQ(library.received(), 2u);  // the two registration answers reached the library
    EXPECT_EQ(results.badHeader, E_malformatted_request);
    EXPECT_EQ(results.noMessageFunction, E_unsupported_argument_value);
    EXPECT_EQ(results.nullContext, E_invalid_context);
    EXPECT_EQ(results.obtainUnknown, E_unknown_instance_id);
    EXPECT_EQ(results.obtainOut, nullptr);

    // A native interface of an instance on such a channel is not available.
    try {
        g.obtainInterface(instances[0].instId, "anything");
        ADD_FAILURE() << "no throw";
    } catch (const OrviErrorException& e) {
        EXPECT_EQ(e.code, E_function_not_supported_by_instance);
        EXPECT_EQ(e.getMessage(), "Instance does not support native interfaces");
    }

    LoadResult again = load(c, QN_HUB_TEST_PLUGIN);
    EXPECT_EQ(again.code, E_plugin_already_loaded);
    EXPECT_EQ(again.message,
              std::string("Plugin \"") + QN_HUB_TEST_PLUGIN + "\" has already been loaded");

    // Another text for the same file is another plug-in; registering nothing lists nothing.
    results.names.clear();
    std::string other = QN_HUB_TEST_PLUGIN;
    other.insert(other.rfind('/'), "/.");
    EXPECT_EQ(load(c, other, &instances).code, E_ok);
    EXPECT_TRUE(instances.empty());
}

TEST(OrviPlugins, LoadFailuresLeaveNothingBehind) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    LoadResult missing = load(c, "/nonexistent/plugin.so");
    EXPECT_EQ(missing.code, E_error_loading_dso);
    EXPECT_EQ(missing.message, "Failed to open DSO \"/nonexistent/plugin.so\"");
    LoadResult noEntry = load(c, QN_HUB_NO_ENTRY_PLUGIN);
    EXPECT_EQ(noEntry.code, E_internal_error);
    EXPECT_EQ(noEntry.message.rfind("Failed to find symbol \"orviInitPlugin\": ", 0), 0u)
        << noEntry.message;
    // Not remembered: the same path fails the same way again rather than "already loaded".
    EXPECT_EQ(load(c, "/nonexistent/plugin.so").code, E_error_loading_dso);
    EXPECT_EQ(load(c, QN_HUB_NO_ENTRY_PLUGIN).code, E_internal_error);
}
