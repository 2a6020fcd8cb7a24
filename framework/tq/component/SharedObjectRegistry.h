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

// A table counts as constructed only when both marks hold.
constexpr uint64_t kGlobalPointerMagic = 0x6C2E91D4B73A0F58ULL;
constexpr uint64_t kGlobalPointerMagicComplement = ~kGlobalPointerMagic;
static_assert(kGlobalPointerMagicComplement == 0x93D16E2B48C5F0A7ULL, "marks");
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

// The table shared by the processes of one user, at the start of its mapping. Every word is a
// little-endian u64; the layout binds every process that opens the table.
struct GlobalPointerTable {
    // One process that has a registry.
    struct Entry {
        uint64_t processId = 0;
        uint64_t creationTime = 0;     // with the id, tells the process from an earlier one
        uint64_t registryAddress = 0;  // meaningful only inside that process
    };

    // Over the zero-filled bytes at the start of the mapping; only the opener constructs.
    GlobalPointerTable();

    uint64_t magic;
    uint64_t magicComplement;
    uint64_t tableSize;
    uint64_t registrySize;
    uint64_t lockHandle;  // only for the process holding the lock; 0 at rest
    uint64_t entryCount;  // the first entryCount entries are in use, in no order
    Entry entries[kMaxEntries];
};
static_assert(sizeof(GlobalPointerTable::Entry) == 24, "table layout");
static_assert(sizeof(GlobalPointerTable) == kTableSize, "table layout");
static_assert(offsetof(GlobalPointerTable, entries) == 48, "table layout");

// A process's registry, in private pages of the process.
struct ObjectRegistry {
    struct Entry {
        // The name stays as the memory holds it.
        Entry() : size(0), refCount(0), address(0) {}
        char name[kNameLength];  // zero-padded, not terminated when 24 long
        uint64_t size;           // also the object's type: another size for a name is fatal
        uint64_t refCount;
        uint64_t address;
    };

    // Over zero-filled read-write memory of the process.
    ObjectRegistry();

    union {
        pthread_mutex_t mutex;  // guards the entries
        unsigned char mutexBytes[80];
    };
    // Set once the registry became empty and its table entry went: a module that sees it
    // forgets the registry and fetches a new one.
    bool discarded;
    uint8_t fill[7];
    uint64_t entryCount;
    Entry entries[kMaxEntries];
};
static_assert(sizeof(ObjectRegistry::Entry) == 48, "registry layout");
static_assert(sizeof(ObjectRegistry) == kRegistrySize, "registry layout");
static_assert(offsetof(ObjectRegistry, discarded) == 80 &&
                  offsetof(ObjectRegistry, entryCount) == 88 &&
                  offsetof(ObjectRegistry, entries) == 96,
              "registry layout");

// A handle on the open table: the view, and the locks this process holds.
struct OpenTable {
    GlobalPointerTable* table = nullptr;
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
int64_t purgeGlobalTable(GlobalPointerTable* table);
ObjectRegistry* getProcessRegistry();
void removeProcessEntry();
void* registryLookup(ObjectRegistry* registry, const char* name, uint64_t size);
void registryAdd(ObjectRegistry* registry, const char* name, uint64_t size, void* address);
bool registryRelease(ObjectRegistry* registry, void* address);
// This module's cached registry (null until the first acquire).
ObjectRegistry* cachedRegistry();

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
