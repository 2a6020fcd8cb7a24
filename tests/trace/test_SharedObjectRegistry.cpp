// ctest-labels: threads
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/tq/component/HostServices.h"
#include "framework/tq/component/SharedObjectRegistry.h"
#include "tests/support/RunProgram.h"
#include "tests/trace/SharedObjectTestLibrary.h"

namespace ps = ProcessSingleton;

// Each test uses a table of its own and removes both shared objects afterwards.
class SharedObjectRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        static int serial = 0;
        table = "ObjectRegistryTest" + std::to_string(getpid()) + "_" + std::to_string(serial++);
        ps::setTableName(table);
        unlinkObjects();
    }
    void TearDown() override {
        unlinkObjects();
        ps::setTableName(ps::kTableName);
    }
    std::string mappingName() const { return "/" + ps::globalTableObjectName(); }
    std::string lockName() const { return mappingName() + ps::kLockSuffix; }
    void unlinkObjects() {
        shm_unlink(mappingName().c_str());
        shm_unlink(lockName().c_str());
    }

    // The table as another process sees it.
    struct RawTable {
        int fd = -1;
        ps::GlobalPointerTable* table = nullptr;
        explicit RawTable(const std::string& name, bool create = false) {
            fd = shm_open(name.c_str(), O_RDWR | (create ? O_CREAT : 0), 0600);
            if (fd < 0) throw std::runtime_error("shm_open " + name);
            if (create && ftruncate(fd, tq::alignToPageSize(ps::kTableSize)) != 0)
                throw std::runtime_error("ftruncate");
            void* v = mmap(nullptr, ps::kTableSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (v == MAP_FAILED) throw std::runtime_error("mmap");
            table = static_cast<ps::GlobalPointerTable*>(v);
        }
        ~RawTable() {
            munmap(table, ps::kTableSize);
            close(fd);
        }
    };

    int64_t ownEntry() {
        RawTable raw(mappingName());
        for (uint64_t i = 0; i < raw.table->entryCount && i < ps::kMaxEntries; ++i)
            if (raw.table->entries[i].processId == tq::getProcessId())
                return static_cast<int64_t>(i);
        return -1;
    }

    const ps::ObjectRegistry::Entry* registryEntry(const char* name) {
        ps::ObjectRegistry* r = ps::cachedRegistry();
        for (uint64_t i = 0; r && i < r->entryCount; ++i)
            if (std::strncmp(r->entries[i].name, name, ps::kNameLength) == 0) return &r->entries[i];
        return nullptr;
    }

    std::string table;
};

namespace {

class TestLibrary {
  public:
    TestLibrary() : handle_(dlopen(QN_SHARED_OBJECT_TEST_LIB, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    }
    ~TestLibrary() { dlclose(handle_); }
    template <class Fn>
    Fn fn(const char* name) const {
        void* symbol = dlsym(handle_, name);
        if (!symbol) throw std::runtime_error(std::string("dlsym: ") + name);
        return reinterpret_cast<Fn>(symbol);
    }

  private:
    void* handle_;
};

struct Small {
    char bytes[8];
};

}  // namespace

TEST_F(SharedObjectRegistry, ProgramAndLoadedLibraryShareOneObject) {
    auto mine = std::make_unique<ps::Pointer<SharedCounter>>(kSharedCounterName);
    ASSERT_NE(mine->get(), nullptr);
    EXPECT_EQ((*mine)->magic, SharedCounter::kMagic);
    (*mine)->value = 42;

    TestLibrary lib;
    lib.fn<QntSetTableFn>("qnt_set_table")(table.c_str());
    auto* theirs = static_cast<SharedCounter*>(lib.fn<QntPointerFn>("qnt_acquire")());
    EXPECT_EQ(theirs, mine->get());
    EXPECT_EQ(theirs->value, 42u);  // constructed once
    EXPECT_EQ(lib.fn<QntPointerFn>("qnt_cached_registry")(), ps::cachedRegistry());
    ASSERT_NE(registryEntry(kSharedCounterName), nullptr);
    EXPECT_EQ(registryEntry(kSharedCounterName)->refCount, 2u);
    EXPECT_EQ(registryEntry(kSharedCounterName)->size, sizeof(SharedCounter));

    lib.fn<QntVoidFn>("qnt_release")();
    EXPECT_EQ(registryEntry(kSharedCounterName)->refCount, 1u);
    EXPECT_EQ(mine->get()->magic, SharedCounter::kMagic);

    // The last release withdraws the process's entry; the next acquire registers anew.
    ps::ObjectRegistry* first = ps::cachedRegistry();
    EXPECT_GE(ownEntry(), 0);
    mine.reset();
    EXPECT_EQ(first->entryCount, 0u);
    EXPECT_TRUE(first->discarded);
    EXPECT_EQ(ownEntry(), -1);
    auto again = std::make_unique<ps::Pointer<SharedCounter>>(kSharedCounterName);
    ps::ObjectRegistry* fresh = ps::cachedRegistry();
    EXPECT_NE(fresh, first);
    EXPECT_FALSE(fresh->discarded);
    ASSERT_EQ(fresh->entryCount, 1u);
    EXPECT_EQ(std::string(fresh->entries[0].name), kSharedCounterName);
    EXPECT_GE(ownEntry(), 0);
    EXPECT_EQ((*again)->value, 0u);
}

TEST_F(SharedObjectRegistry, TableLayoutAndItsObjectsAreTheUsersAlone) {
    ps::Pointer<Small> p("Small");
    for (const std::string& name : {mappingName(), lockName()}) {
        const int fd = shm_open(name.c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0) << name;
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        EXPECT_EQ(st.st_uid, geteuid());
        close(fd);
    }
    EXPECT_EQ(mappingName(), "/QN_GLB_" + table + tq::getUserName());

    RawTable raw(mappingName());
    const ps::GlobalPointerTable& t = *raw.table;
    EXPECT_EQ(t.magic, 0x6C2E91D4B73A0F58ULL);
    EXPECT_EQ(t.magicComplement, 0x93D16E2B48C5F0A7ULL);
    EXPECT_EQ(t.tableSize, 16368u);
    EXPECT_EQ(t.registrySize, 32736u);
    EXPECT_EQ(t.lockHandle, 0u);
    ASSERT_EQ(t.entryCount, 1u);
    EXPECT_EQ(t.entries[0].processId, tq::getProcessId());
    EXPECT_EQ(t.entries[0].creationTime, tq::getProcessCreationTime());
    EXPECT_EQ(t.entries[0].registryAddress, reinterpret_cast<uint64_t>(ps::cachedRegistry()));
}

TEST_F(SharedObjectRegistry, TwoProcessesOfTheUserHaveTheirOwnEntries) {
    ps::Pointer<SharedCounter> mine(kSharedCounterName);
    mine->value = 42;
    const auto result =
        qntest::runProgram(QN_TRACE_PROBE, {"hold", table, std::to_string(getpid())});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "entries=2 parent=1 own=1 value=0\nafter: own=0 entries=1\n");
    EXPECT_EQ(ownEntry(), 0);
    EXPECT_EQ(mine->value, 42u);
}

TEST_F(SharedObjectRegistry, EntriesOfEndedProcessesAndOfAnEarlierSameIdArePurged) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    {
        RawTable raw(mappingName(), true);
        ps::GlobalPointerTable& t = *raw.table;
        std::memset(static_cast<void*>(&t), 0, sizeof t);
        t.magic = ps::kGlobalPointerMagic;
        t.magicComplement = ps::kGlobalPointerMagicComplement;
        t.tableSize = ps::kTableSize;
        t.registrySize = ps::kRegistrySize;
        t.entryCount = 3;
        t.entries[0] = {tq::getProcessId(), tq::getProcessCreationTime() - 1, 0xdead0000};
        t.entries[1] = {static_cast<uint64_t>(child), 5, 0xdead1000};
        t.entries[2] = {1, 7, 0x1000};  // init runs: kept
    }
    ps::Pointer<Small> p("Small");
    RawTable raw(mappingName());
    ASSERT_EQ(raw.table->entryCount, 2u);
    EXPECT_EQ(raw.table->entries[0].processId, 1u);
    EXPECT_EQ(raw.table->entries[1].processId, tq::getProcessId());
    EXPECT_EQ(raw.table->entries[1].registryAddress,
              reinterpret_cast<uint64_t>(ps::cachedRegistry()));
}

TEST_F(SharedObjectRegistry, ATableLackingAMarkOrWithABadCountIsRebuilt) {
    // The table holds two entries of a live process (init) behind the header words given.
    struct Case {
        const char* name;
        uint64_t magic;
        uint64_t complement;
        uint64_t count;
        uint64_t entriesAfter;  // including this process's new one
    };
    const uint64_t m = ps::kGlobalPointerMagic, c = ps::kGlobalPointerMagicComplement;
    for (const Case& k : {
             Case{"marked", m, c, 2, 3},
             Case{"no complement", m, 0x1234, 2, 1},
             Case{"no magic", 0x1234, c, 2, 1},
             Case{"older layout", 0x3b81c6d3b81c6d3bULL, 0x5a8aec05a8aec05ULL, 2, 1},
             Case{"count far out", m, c, 1000000, 1},
             Case{"count 681", m, c, 681, 1},
         }) {
        {
            RawTable raw(mappingName(), true);
            std::memset(static_cast<void*>(raw.table), 0xA5, sizeof(ps::GlobalPointerTable));
            raw.table->magic = k.magic;
            raw.table->magicComplement = k.complement;
            raw.table->tableSize = ps::kTableSize;
            raw.table->registrySize = ps::kRegistrySize;
            raw.table->lockHandle = 0;
            raw.table->entryCount = k.count;
            raw.table->entries[0] = {1, 7, 0x1000};
            raw.table->entries[1] = {1, 7, 0x2000};
        }
        {
            ps::Pointer<Small> p("Small");
            RawTable raw(mappingName());
            const ps::GlobalPointerTable& t = *raw.table;
            EXPECT_EQ(t.entryCount, k.entriesAfter) << k.name;
            EXPECT_EQ(t.magic, ps::kGlobalPointerMagic) << k.name;
            EXPECT_EQ(t.magicComplement, ps::kGlobalPointerMagicComplement) << k.name;
            EXPECT_EQ(t.entries[k.entriesAfter - 1].processId, tq::getProcessId()) << k.name;
            if (k.entriesAfter == 1) {
                // Rebuilt: zero behind the entries in use.
                EXPECT_EQ(t.entries[1].processId, 0u) << k.name;
                EXPECT_EQ(t.entries[ps::kMaxEntries - 1].registryAddress, 0u) << k.name;
            }
        }
        unlinkObjects();
    }
}

TEST_F(SharedObjectRegistry, AZeroFilledMappingIsConstructedAndTheOpenerHoldsItsLock) {
    {
        RawTable raw(mappingName(), true);  // a new mapping is zero-filled
    }
    ps::OpenTable open = ps::openGlobalTable();
    const ps::GlobalPointerTable& t = *open.table;
    EXPECT_EQ(t.magic, 0x6C2E91D4B73A0F58ULL);
    EXPECT_EQ(t.magicComplement, 0x93D16E2B48C5F0A7ULL);
    EXPECT_EQ(t.tableSize, 16368u);
    EXPECT_EQ(t.registrySize, 32736u);
    EXPECT_EQ(t.entryCount, 0u);
    EXPECT_EQ(t.lockHandle, static_cast<uint64_t>(open.lockHandle));
    EXPECT_NE(t.lockHandle, 0u);
    ps::closeGlobalTable(open);
    RawTable raw(mappingName());
    EXPECT_EQ(raw.table->lockHandle, 0u);
}

TEST_F(SharedObjectRegistry, NamesCountOnTheirFirst24Characters) {
    ps::Pointer<Small> a("ABCDEFGHIJKLMNOPQRSTUVWX-one");
    ps::Pointer<Small> b("ABCDEFGHIJKLMNOPQRSTUVWX-two");
    ps::Pointer<Small> c("ABCDEFGHIJKLMNOPQRSTUVW");
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    const ps::ObjectRegistry::Entry* e = registryEntry("ABCDEFGHIJKLMNOPQRSTUVWX");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->refCount, 2u);
    EXPECT_EQ(std::string(e->name, 24), "ABCDEFGHIJKLMNOPQRSTUVWX");
}

TEST_F(SharedObjectRegistry, ThreadsOfOneModuleAcquireTheSameObject) {
    // Each thread: a nested acquire sees the object its outer acquire holds. The object and the
    // registry come and go while the threads race (first round), or stay (second round).
    auto race = [](std::vector<void*>& seen) {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] {
                for (int k = 0; k < 50; ++k) {
                    ps::Pointer<SharedCounter> p(kSharedCounterName);
                    ps::Pointer<SharedCounter> q(kSharedCounterName);
                    seen[i] =
                        p.get() == q.get() && p->magic == SharedCounter::kMagic ? p.get() : nullptr;
                    if (!seen[i]) return;
                }
            });
        for (auto& t : threads) t.join();
    };
    std::vector<void*> first(8);
    race(first);
    for (void* p : first) EXPECT_NE(p, nullptr);
    EXPECT_EQ(ownEntry(), -1);

    ps::Pointer<SharedCounter> held(kSharedCounterName);
    std::vector<void*> second(8);
    race(second);
    for (void* p : second) EXPECT_EQ(p, held.get());
}

TEST_F(SharedObjectRegistry, FatalPathsPrintTheirTextsAndEndTheProcess) {
    struct Case {
        const char* mode;
        int status;
        const char* err;
    };
    for (const Case& k : {
             Case{"mismatch", 128 + SIGABRT,
                  "FATAL ERROR: TARVEX - ObjectRegistry \"type mismatch\"\n"},
             Case{"full", 128 + SIGABRT,
                  "FATAL ERROR: TARVEX - ObjectRegistry \"registry full\"\n"},
             Case{"tablesize", 128 + SIGABRT,
                  "FATAL ERROR: TARVEX - GlobalPointer \"table type mismatch\"\n"},
             Case{"registrysize", 128 + SIGABRT,
                  "FATAL ERROR: TARVEX - GlobalPointer \"pointer type mismatch\"\n"},
             Case{"bothsizes", 128 + SIGABRT,
                  "FATAL ERROR: TARVEX - GlobalPointer \"table type mismatch\"\n"},
             Case{"hosterror", 1,
                  "FATAL ERROR: call to CreateMutex() failed [13 - Permission denied]\n"},
         }) {
        const auto result = qntest::runProgram(QN_TRACE_PROBE, {k.mode, table});
        EXPECT_EQ(result.exitStatus, k.status) << k.mode;
        EXPECT_EQ(result.err, k.err) << k.mode;
        unlinkObjects();
    }
}

TEST_F(SharedObjectRegistry, ObjectsOwnedByAnotherUserAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give an object to another user";
    struct Case {
        bool lock;
        const char* err;
    };
    for (const Case& k :
         {Case{true, "FATAL ERROR: call to CreateMutex() failed [13 - Permission denied]\n"},
          Case{false,
               "FATAL ERROR: call to CreateFileMapping() failed [13 - Permission denied]\n"}}) {
        const std::string name = k.lock ? lockName() : mappingName();
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        close(fd);
        const auto result = qntest::runProgram(QN_TRACE_PROBE, {"hold", table});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, k.err);
        EXPECT_EQ(result.out, "");
        unlinkObjects();
    }
}
