// Objects that exist once per process although several modules (the executable and libraries
// loaded into it, each with its own copy of this code) ask for them. The modules of a process
// meet in a per-process object registry, which they find through a table in a named shared
// mapping of the user ("QN_GLB_ObjectRegistry<user>", locked by "..._lk"): one entry per
// running process of the user, each process dereferencing only its own.
//
// Locks: each module's own lock, then the registry's mutex; the table's named lock is taken
// and dropped before the registry's mutex in acquire, and taken inside it in release.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

namespace ProcessSingleton {

constexpr uint64_t kTableMagic1 = 0x3b81c6d3b81c6d3bULL;
constexpr uint64_t kTableMagic2 = 0x5a8aec05a8aec05ULL;
constexpr uint64_t kTableSize = 16368;
constexpr uint64_t kRegistrySize = 32736;
constexpr uint64_t kMaxEntries = 680;
constexpr size_t kNameLength = 24;

constexpr const char* kTablePrefix = "QN_GLB_";
constexpr const char* kTableName = "ObjectRegistry";
constexpr const char* kLockSuffix = "_lk";
constexpr const char* kGlobalPointerFatal = "FATAL ERROR: TARVEX - GlobalPointer \"%s\"\n";
constexpr const char* kObjectRegistryFatal = "FATAL ERROR: TARVEX - ObjectRegistry \"%s\"\n";
constexpr const char* kTableTypeMismatch = "table type mismatch";
constexpr const char* kPointerTypeMismatch = "pointer type mismatch";
constexpr const char* kTableFull = "table full";
constexpr const char* kTypeMismatch = "type mismatch";
constexpr const char* kRegistryFull = "registry full";

struct TableEntry {
    uint64_t processId;
    uint64_t creationTime;
    uint64_t registryAddress;
};

// The shared table; every field little-endian u64.
struct GlobalTable {
    uint64_t magic1;
    uint64_t magic2;
    uint64_t tableSize;
    uint64_t registrySize;
    uint64_t lockHandle;  // only for the process holding the lock; never read back
    uint64_t count;
    TableEntry entries[kMaxEntries];
};
static_assert(sizeof(GlobalTable) == kTableSize, "table layout");

struct RegistryEntry {
    char name[kNameLength];  // zero-padded, not terminated when 24 long
    uint64_t size;
    uint64_t refCount;
    uint64_t address;
};

// A process's registry, in private pages of the process.
struct ProcessRegistry {
    union {
        pthread_mutex_t mutex;
        unsigned char mutexBytes[80];
    };
    uint8_t defunct;
    uint64_t count;
    RegistryEntry entries[kMaxEntries];
};
static_assert(sizeof(ProcessRegistry) == kRegistrySize, "registry layout");
static_assert(offsetof(ProcessRegistry, defunct) == 80 && offsetof(ProcessRegistry, count) == 88,
              "registry layout");

// A handle on the open table: the view, and the locks this process holds.
struct OpenTable {
    GlobalTable* table = nullptr;
    int lockHandle = -1;
    int mappingHandle = -1;
    size_t mappedBytes = 0;
};

// The table's name part after "QN_GLB_" ("ObjectRegistry" unless set; each module keeps its own).
void setTableName(const std::string& name);
std::string tableName();
// "QN_GLB_" + table name + user name; the lock adds "_lk".
std::string globalTableObjectName();

OpenTable openGlobalTable();
void closeGlobalTable(OpenTable& open);
// The index of this process's entry, after the entries of ended processes (and of an earlier
// process with this id) were removed; -1 when there is none.
int64_t purgeGlobalTable(GlobalTable* table);
ProcessRegistry* getProcessRegistry();
void removeProcessEntry();
void* registryLookup(ProcessRegistry* registry, const char* name, uint64_t size);
void registryAdd(ProcessRegistry* registry, const char* name, uint64_t size, void* address);
bool registryRelease(ProcessRegistry* registry, void* address);
// This module's cached registry (null until the first acquire).
ProcessRegistry* cachedRegistry();

// Host services of the table.
int lockNamedMutex(const std::string& name);
void unlockNamedMutex(int handle);
void* mapNamedFile(const std::string& name, uint64_t size, int* handleOut, size_t* mappedBytesOut);
void unmapNamedFile(void* view, size_t bytes, int handle);

class PointerBase {
  public:
    virtual ~PointerBase() = default;
    // Makes `object` point at the named object, creating it when needed.
    void acquire(const char* name, uint64_t size);
    // Drops one reference; the last destroys and frees the object.
    void release(const char* name, uint64_t size);

    void* object = nullptr;

  protected:
    virtual void createObject() = 0;
    virtual void destroyObject() = 0;
};

// The process's one T under `name` (at most 24 characters count).
template <class T>
class Pointer : public PointerBase {
  public:
    explicit Pointer(const char* name, bool acquireNow = true) : name_(name) {
        if (acquireNow) acquire(name_.c_str(), sizeof(T));
    }
    ~Pointer() override {
        if (object) {
            release(name_.c_str(), sizeof(T));
            object = nullptr;
        }
    }
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    void acquire() { acquire(name_.c_str(), sizeof(T)); }
    using PointerBase::acquire;
    T* get() const { return static_cast<T*>(object); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

  protected:
    void createObject() override { new (object) T(); }
    void destroyObject() override { static_cast<T*>(object)->~T(); }

  private:
    std::string name_;
};

}  // namespace ProcessSingleton
