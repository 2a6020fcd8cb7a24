/*
 * Finds or builds this process's object registry and counts the references to the objects in it.
 * acquire() uses the module's cached registry or fetches one through the locked table, then looks
 * up the name under the registry's mutex and creates the object if it is absent. release()
 * reverses this, and the last object to go takes the process's table entry with it. The functions
 * that work on table entries expect the named lock that openGlobalTable() takes, and those that
 * work on registry entries expect the registry's mutex. Failed host calls and mismatched sizes end
 * the process.
 */
#include "framework/tq/component/SharedObjectRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "framework/tq/component/HostServices.h"
#include "framework/tq/support/HostMemory.h"

namespace ProcessSingleton {

namespace {

// Module-local state: every module of the process has its own copy.
std::mutex& moduleLock() {
    static std::mutex lock;
    return lock;
}
ObjectRegistry* moduleRegistry = nullptr;
std::string& moduleTableName() {
    static std::string name = kTableName;
    return name;
}

[[noreturn]] void fatal(const char* format, const char* reason) {
    std::fprintf(stderr, format, reason);
    std::fflush(stderr);
    std::abort();
}

// Opens (creating with mode 0600) a shared-memory object of this user. An object owned by
// another user is refused, and one readable by others is closed to them.
int openUserObject(const std::string& name, const char* operation) {
    const std::string path = "/" + name;
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) tq::fatalHostError(operation);
    struct stat st {};
    if (fstat(fd, &st) != 0) tq::fatalHostError(operation);
    if (st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
        close(fd);
        tq::fatalHostError(operation, EACCES);
    }
    if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) tq::fatalHostError(operation);
    return fd;
}

void rebuildTable(GlobalPointerTable* t) {
    std::memset(static_cast<void*>(t), 0, kTableSize);
    new (t) GlobalPointerTable();
}

void removeEntryAt(GlobalPointerTable* t, uint64_t i) {
    // Cleared first so that the last entry can be removed too: with i = 2 of 3, the next line
    // copies the cleared entry onto itself. With i = 0, entry 2 moves to place 0 and its old place
    // lies past the count.
    t->entries[i] = GlobalPointerTable::Entry{};
    t->entries[i] = t->entries[t->entryCount - 1];
    --t->entryCount;
}

bool sameName(const ObjectRegistry::Entry& e, const char* name) {
    // The stored name may fill all 24 bytes without a terminator, so the length bounds the
    // comparison; longer names that agree in their first 24 characters count as the same name.
    return std::strncmp(e.name, name, kNameLength) == 0;
}

struct RegistryLock {
    explicit RegistryLock(ObjectRegistry* r) : registry(r) { pthread_mutex_lock(&registry->mutex); }
    ~RegistryLock() { pthread_mutex_unlock(&registry->mutex); }
    ObjectRegistry* registry;
};

// At exit (or when the module that made the entry is unloaded): the entry goes only with an
// empty registry, since other modules may still hold objects in it.
void removeProcessEntryAtExit() {
    OpenTable open = openGlobalTable();
    const int64_t own = purgeGlobalTable(open.table);
    auto* registry =
        own >= 0 ? reinterpret_cast<ObjectRegistry*>(open.table->entries[own].registryAddress)
                 : nullptr;
    // Closed before the registry's mutex is taken: release() takes the table lock while holding
    // that mutex, so the opposite order could deadlock. removeProcessEntry() below also opens the
    // table again, and would wait forever for a lock still held here.
    closeGlobalTable(open);
    if (!registry) return;
    RegistryLock lock(registry);
    // release() may have discarded this registry in the meantime, and the table may by now name a
    // newer one. removeProcessEntry() goes by process id and would remove that entry.
    if (registry->entryCount == 0 && !registry->discarded) {
        removeProcessEntry();
        registry->discarded = 1;
    }
}

}  // namespace

GlobalPointerTable::GlobalPointerTable()
    : magic(kGlobalPointerMagic),
      magicComplement(kGlobalPointerMagicComplement),
      tableSize(kTableSize),
      registrySize(kRegistrySize),
      lockHandle(0),
      entryCount(0),
      entries{} {}

ObjectRegistry::ObjectRegistry() : discarded(false), fill{}, entryCount(0), entries{} {
    pthread_mutex_init(&mutex, nullptr);
}

void setTableName(const std::string& name) { moduleTableName() = name; }
std::string tableName() { return moduleTableName(); }
std::string globalTableObjectName() {
    return std::string(kTablePrefix) + moduleTableName() + tq::getUserName();
}

int lockNamedMutex(const std::string& name) {
    const int fd = openUserObject(name + tq::getUserName() + kLockSuffix, "CreateMutex");
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) tq::fatalHostError("WaitForSingleObject");
    }
    return fd;
}

// The object is left in place: if its name were removed, a newcomer could lock a new object while
// another process still held the old one.
void unlockNamedMutex(int handle) {
    if (flock(handle, LOCK_UN) != 0) tq::fatalHostError("ReleaseMutex");
    if (close(handle) != 0) tq::fatalHostError("CloseHandle");
}

void* mapNamedFile(const std::string& name, uint64_t size, int* handleOut, size_t* mappedBytesOut) {
    const int fd = openUserObject(name + tq::getUserName(), "CreateFileMapping");
    const size_t bytes = tq::alignToPageSize(size);
    struct stat st {};
    if (fstat(fd, &st) != 0) tq::fatalHostError("CreateFileMapping");
    // Only grown, under the table lock; a larger object keeps its size.
    if (static_cast<uint64_t>(st.st_size) < bytes && ftruncate(fd, bytes) != 0)
        tq::fatalHostError("CreateFileMapping");
    void* view = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        // Saved because close() may change errno.
        const int error = errno;
        close(fd);
        tq::fatalHostError("MapViewOfFIle", error);
    }
    *handleOut = fd;
    *mappedBytesOut = bytes;
    return view;
}

void unmapNamedFile(void* view, size_t bytes, int handle) {
    if (::munmap(view, bytes) != 0) tq::fatalHostError("UnmapViewOfFile");
    if (close(handle) != 0) tq::fatalHostError("CloseHandle");
}

OpenTable openGlobalTable() {
    const std::string name = std::string(kTablePrefix) + moduleTableName();
    OpenTable open;
    open.lockHandle = lockNamedMutex(name);
    open.table = static_cast<GlobalPointerTable*>(
        mapNamedFile(name, kTableSize, &open.mappingHandle, &open.mappedBytes));
    // A newly created object reads as zeros, because ftruncate() extends it with zeros. Its marks
    // therefore fail the test below, and the first process to open it builds the table.
    GlobalPointerTable* t = open.table;
    // Anything else may write into the table: a count out of range is no index.
    if (t->magic != kGlobalPointerMagic || t->magicComplement != kGlobalPointerMagicComplement ||
        t->entryCount > kMaxEntries)
        rebuildTable(t);
    // Valid marks with other sizes mean a table of another layout, which running processes may be
    // using, so it is not rebuilt.
    if (t->tableSize != kTableSize) fatal(kGlobalPointerFatal, kTableTypeMismatch);
    if (t->registrySize != kRegistrySize) fatal(kGlobalPointerFatal, kPointerTypeMismatch);
    t->lockHandle = static_cast<uint64_t>(open.lockHandle);
    return open;
}

void closeGlobalTable(OpenTable& open) {
    if (!open.table) return;
    open.table->lockHandle = 0;
    unmapNamedFile(open.table, open.mappedBytes, open.mappingHandle);
    unlockNamedMutex(open.lockHandle);
    open = OpenTable{};
}

int64_t purgeGlobalTable(GlobalPointerTable* t) {
    const uint64_t pid = tq::getProcessId();
    const uint64_t created = tq::getProcessCreationTime();
    for (uint64_t i = 0; i < t->entryCount;) {
        const GlobalPointerTable::Entry& e = t->entries[i];
        // An entry with this process's id but another creation time was left by an earlier process
        // whose id was reused. For other ids only liveness is tested.
        const bool stale = e.processId == pid
                               ? e.creationTime != created
                               : tq::processHasEnded(static_cast<uint32_t>(e.processId));
        if (stale)
            removeEntryAt(t, i);  // the moved entry is examined next
        else
            ++i;
    }
    for (uint64_t i = 0; i < t->entryCount; ++i) {
        if (t->entries[i].processId == pid) return static_cast<int64_t>(i);
    }
    return -1;
}

ObjectRegistry* getProcessRegistry() {
    // The table stays locked until a new entry is written, so two modules asking at once cannot
    // each create a registry.
    OpenTable open = openGlobalTable();
    GlobalPointerTable* t = open.table;
    const int64_t own = purgeGlobalTable(t);
    ObjectRegistry* registry = nullptr;
    if (own >= 0) {
        registry = reinterpret_cast<ObjectRegistry*>(t->entries[own].registryAddress);
    } else {
        if (t->entryCount >= kMaxEntries) fatal(kGlobalPointerFatal, kTableFull);
        void* pages = tq::mmap::map(kRegistrySize, 2);
        if (!pages) tq::fatalHostError("VirtualAlloc", ENOMEM);
        // Entry's constructor leaves `name` alone, so its zeros come from here.
        std::memset(pages, 0, kRegistrySize);
        registry = new (pages) ObjectRegistry();
        t->entries[t->entryCount] = GlobalPointerTable::Entry{
            tq::getProcessId(), tq::getProcessCreationTime(), reinterpret_cast<uint64_t>(registry)};
        ++t->entryCount;
        // Exit handlers run in reverse order, so the table name, built earlier in
        // openGlobalTable(), still exists when this one runs.
        std::atexit(removeProcessEntryAtExit);
    }
    closeGlobalTable(open);
    return registry;
}

void removeProcessEntry() {
    OpenTable open = openGlobalTable();
    const int64_t own = purgeGlobalTable(open.table);
    if (own >= 0) removeEntryAt(open.table, static_cast<uint64_t>(own));
    closeGlobalTable(open);
}

void* registryLookup(ObjectRegistry* r, const char* name, uint64_t size) {
    for (uint64_t i = 0; i < r->entryCount; ++i) {
        ObjectRegistry::Entry& e = r->entries[i];
        if (!sameName(e, name)) continue;
        if (e.size != size) fatal(kObjectRegistryFatal, kTypeMismatch);
        ++e.refCount;
        return reinterpret_cast<void*>(e.address);
    }
    return nullptr;
}

void registryAdd(ObjectRegistry* r, const char* name, uint64_t size, void* address) {
    if (r->entryCount >= kMaxEntries) fatal(kObjectRegistryFatal, kRegistryFull);
    ObjectRegistry::Entry& e = r->entries[r->entryCount];
    std::memset(e.name, 0, kNameLength);
    std::strncpy(e.name, name, kNameLength);
    e.size = size;
    e.refCount = 1;
    e.address = reinterpret_cast<uint64_t>(address);
    ++r->entryCount;
}

// True tells the caller to destroy the object, whose entry is already gone; an address that isn't
// found gives false, so nothing is freed.
bool registryRelease(ObjectRegistry* r, void* address) {
    for (uint64_t i = 0; i < r->entryCount; ++i) {
        ObjectRegistry::Entry& e = r->entries[i];
        if (e.address != reinterpret_cast<uint64_t>(address)) continue;
        if (--e.refCount != 0) return false;
        e = r->entries[r->entryCount - 1];
        std::memset(static_cast<void*>(&r->entries[r->entryCount - 1]), 0,
                    sizeof(ObjectRegistry::Entry));
        --r->entryCount;
        return true;
    }
    return false;
}

ObjectRegistry* cachedRegistry() { return moduleRegistry; }

void PointerBase::acquire(const char* name, uint64_t size) {
    std::lock_guard<std::mutex> module(moduleLock());
    for (;;) {
        if (!moduleRegistry) moduleRegistry = getProcessRegistry();
        pthread_mutex_lock(&moduleRegistry->mutex);
        // Another module may discard the registry between its fetching and its locking, so the
        // mark is tested under the mutex and a new registry is fetched if it is set.
        if (!moduleRegistry->discarded) break;
        pthread_mutex_unlock(&moduleRegistry->mutex);
        moduleRegistry = nullptr;
    }
    ObjectRegistry* registry = moduleRegistry;
    struct Unlock {
        ObjectRegistry* r;
        ~Unlock() { pthread_mutex_unlock(&r->mutex); }
    } unlock{registry};
    object = registryLookup(registry, name, size);
    if (object) return;
    void* pages = tq::mmap::map(size, 2);
    if (!pages) tq::fatalHostError("VirtualAlloc", ENOMEM);
    object = pages;
    try {
        // Runs with the module lock and the registry's mutex held, so the object's constructor
        // must not acquire or release another Pointer. The entry is added only afterwards, so a
        // constructor that throws leaves none behind.
        createObject();
    } catch (...) {
        tq::mmap::unmap(pages);
        object = nullptr;
        throw;
    }
    registryAdd(registry, name, size, object);
}

void PointerBase::release(const char*, uint64_t) {
    std::lock_guard<std::mutex> module(moduleLock());
    ObjectRegistry* registry = moduleRegistry;
    if (!registry || !object) return;
    RegistryLock lock(registry);
    if (!registryRelease(registry, object)) return;
    // The mutex is still held, so no other module can create a new object of this name before the
    // old one is destroyed.
    destroyObject();
    tq::mmap::unmap(object);
    if (registry->entryCount == 0) {
        removeProcessEntry();
        // The registry's pages stay mapped, because another module may still hold the pointer and
        // has to read this mark.
        registry->discarded = 1;
    }
}

}  // namespace ProcessSingleton
