// FastRAM: a process-wide shortcut that backs configured address ranges by host memory which
// masters read and write directly instead of going through the interconnect.
//
// The 40-bit address space is cut into 64 MiB slabs; FastRAM.cfg (read once, from the working
// directory, when the singleton is made) enables ranges of slabs. A slab's host memory is
// obtained on its first use: freshly mapped, or asked of the requesting master's platform grant.
// Masters holding host pointers into a 4 KiB page register on it, so that a write through
// FastRAM by another master can tell them.
//
// Threads: shared by every FastRAM-enabled master of the process, whatever thread drives it.
// The singleton's lock guards slab creation and the range and alias tables; slab pointers,
// enable bytes and the served-host table are atomics read without it. Each slab's lock guards
// its page lists and marks; notices to masters are delivered under it, so a notice handler
// must not call back into the same slab. Host memory is never read or written under a lock.
#pragma once

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "framework/tq/support/Range.h"

namespace FastRAM {

constexpr unsigned kAddressBits = 40;
constexpr uint64_t kAddressSpaceEnd = uint64_t(1) << kAddressBits;
constexpr unsigned kSlabShift = 26;
constexpr uint64_t kSlabSize = uint64_t(1) << kSlabShift;
constexpr uint64_t kSlabMask = kSlabSize - 1;
constexpr uint64_t kSlabCount = uint64_t(1) << (kAddressBits - kSlabShift);
constexpr unsigned kPageShift = 12;
constexpr uint64_t kPageSize = uint64_t(1) << kPageShift;
constexpr uint64_t kPagesPerSlab = uint64_t(1) << (kSlabShift - kPageShift);
constexpr unsigned kAliasEntries = 8;
constexpr unsigned kMasterIdEntries = 16;
constexpr unsigned kMasterIdSize = 64;
constexpr unsigned kMonitorEntries = 16;
constexpr size_t kSingletonKb = 147;

class Slab;

namespace DMI {

// A master that holds host pointers into FastRAM pages. Linked on at most one page at a time.
class Master {
  public:
    Master() = default;
    virtual ~Master();  // unlinks first
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    // Host memory for the whole slab [slabBase, slabBase + size - 1] from the platform, or null.
    virtual uint8_t* getPlatformDmi(uint64_t slabBase, uint64_t size);
    // Host pointers into the range must be dropped.
    virtual void invalidateDmi(uint64_t base, uint64_t size);
    // Another master registered on the page.
    virtual void pageClaimed(uint64_t pageBase, uint64_t size);
    // A FastRAM store by another master on the page removed an exclusive-monitor entry.
    virtual void monitorCleared();

    bool isLinked() const { return container != nullptr; }

    uint8_t enabled = 0;  // this master's bus master may use FastRAM

  private:
    friend class FastRAM::Slab;
    Slab* container = nullptr;
    Master* next = nullptr;
    Master* previous = nullptr;
    uint64_t pageIndex = 0;
};

}  // namespace DMI

// One 64 MiB slab: its host memory and, per page, the masters registered on it.
class Slab {
  public:
    explicit Slab(uint8_t* hostBase);
    ~Slab();  // unlinks every master, without locking
    Slab(const Slab&) = delete;
    Slab& operator=(const Slab&) = delete;

    uint8_t* hostBase() const { return hostBase_; }

    void unlink(DMI::Master* master);  // takes the slab's lock
    // Masters on the page get invalidateDmi when the page is marked; the mark is cleared.
    // With `link`, the master is linked on the page unless it is linked somewhere.
    void revokePageDmi(uint64_t pageBase, uint64_t pageIndex, DMI::Master* master, bool link);
    void notifyMonitorCleared(uint64_t address, DMI::Master* master);
    // Registration of fastRamPageAccess: mode 1 reader, mode 2 watcher.
    void registerOnPage(uint64_t address, DMI::Master* master, int mode);

    bool pageMarked(uint64_t pageIndex) const;
    bool isLinkedOn(uint64_t pageIndex, const DMI::Master* master) const;

  private:
    void linkLocked(uint64_t pageIndex, DMI::Master* master);
    void unlinkLocked(DMI::Master* master);

    DMI::Master* pages_[kPagesPerSlab] = {};
    uint8_t* hostBase_;
    mutable std::mutex lock_;
    std::bitset<kPagesPerSlab> marks_;
};

// The exclusive-access monitors of FastRAM stores. Nothing here opens entries; sharers may.
struct FastRamMonitorBlock {
    struct Entry {
        uint32_t word = 0;
        uint8_t flag = 0;
        uint64_t address = 0;
        uint64_t size = 0;
    };
    // A range whose validity a store may end.
    struct RangeRecord {
        uint64_t first = 0;
        uint64_t length = 0;
        bool valid = true;
    };

    uint8_t defaultFlag = 0;
    uint8_t ignoreSize = 1;
    uint8_t disabled = 0;
    uint64_t addressMask = ~uint64_t(0x3F);  // 64-byte granules
    std::mutex lock;
    std::atomic<uint64_t> count{0};
    Entry entries[kMonitorEntries];

    // Removes the first open entry matching the store; true when one was removed.
    bool clearOnStore(uint8_t flag, uint64_t address, uint64_t size, RangeRecord* range);
    // Opens an entry; false when all are open.
    bool open(const Entry& entry);
};

// Filled by fastRamPageAccess.
struct GrantRecord {
    DMI::Master* master = nullptr;
    uint8_t watch = 0;  // register as watcher
    uint64_t pageBase = 0;
    uint64_t pageSize = 0;
    uint8_t* hostPointer = nullptr;
};

class BusMaster {
  public:
    // Reads FastRAM.cfg from the working directory.
    BusMaster();
    ~BusMaster();
    BusMaster(const BusMaster&) = delete;
    BusMaster& operator=(const BusMaster&) = delete;

    bool loadFastRamConfig();
    bool setFastRamRange(uint64_t base, uint64_t size, bool add);
    bool addFastRamAlias(uint64_t a, uint64_t b, uint64_t size);
    bool enableFastRamMasters(const char* id);
    bool isFastRamMasterEnabled(const char* name) const;
    void setFastRamTrace(bool on);
    void printFastRamGeometry(bool on);

    bool isFastRamAddress(uint64_t address, uint64_t length) const {
        if (address >= kAddressSpaceEnd || length > kSlabSize) return false;
        const uint64_t i = address >> kSlabShift;
        if (!enabled_[i].load(std::memory_order_relaxed)) return false;
        return length == 0 || ((address + length - 1) >> kSlabShift) == i;
    }
    Slab* getFastRamDmi(uint64_t address, DMI::Master* master);
    uint8_t* fastRamPageAccess(uint64_t address, uint64_t length, GrantRecord* record, int mode);
    bool fastRamReadTracked(uint64_t address, uint64_t length, void* destination,
                            GrantRecord* record);
    // The host bytes of [address, address + length) when one enabled slab that has its host
    // memory holds them all, else null (then fastRamRead decides, and may make the slab). One
    // table load: the path of a read served without a call.
    const uint8_t* servedBytes(uint64_t address, uint64_t length) const {
        const uint64_t index = address >> kSlabShift;
        const uint64_t offset = address & kSlabMask;
        if (index >= kSlabCount || length > kSlabSize - offset) return nullptr;
        const uint8_t* host = served_[index].load(std::memory_order_acquire);
        return host ? host + offset : nullptr;
    }
    // No lock and no call once the slab exists.
    bool fastRamRead(uint64_t address, uint64_t length, void* destination, DMI::Master* master) {
        if (const uint8_t* from = servedBytes(address, length)) {
            std::memcpy(destination, from, length);
            return true;
        }
        if (!isFastRamAddress(address, length)) return false;
        Slab* slab = fastSlab(address);
        if (!slab && !(slab = getFastRamDmi(address, master))) return false;
        std::memcpy(destination, slab->hostBase() + (address & kSlabMask), length);
        return true;
    }
    bool fastRamWrite(uint64_t address, uint64_t length, const void* source, DMI::Master* master);
    uint8_t* fastRamWritePointer(uint64_t address, uint64_t length, DMI::Master* master);

    bool usable() const { return usable_; }
    bool configured() const { return configured_; }
    bool allocates() const { return allocate_; }
    bool tracing() const { return tracing_; }
    FastRamMonitorBlock& monitors() { return monitors_; }
    // The slab at an index, or null (for tests and diagnostics).
    Slab* slabAt(uint64_t index) const { return slabs_[index].load(std::memory_order_acquire); }
    bool slabEnabled(uint64_t index) const { return enabled_[index].load(); }
    unsigned aliasCount() const;

  private:
    struct AliasEntry {
        uint64_t lower = 0;
        uint64_t upper = 0;
        uint64_t count = 0;
    };

    Slab* fastSlab(uint64_t address) const {
        return slabs_[address >> kSlabShift].load(std::memory_order_acquire);
    }
    bool storageError(const char* text) const;
    // Sets served_[index] from the enable byte and the slab; under lock_.
    void updateServedLocked(uint64_t index);

    mutable std::mutex lock_;
    std::atomic<uint8_t> enabled_[kSlabCount];
    std::atomic<Slab*> slabs_[kSlabCount];
    // Per slab: its host memory while the slab is enabled and has it, else null. Written under
    // lock_ whenever an enable byte or a slab pointer changes.
    std::atomic<uint8_t*> served_[kSlabCount];
    std::bitset<kSlabCount> owned_;
    AliasEntry aliases_[kAliasEntries];
    uint8_t configured_ = 0;
    uint8_t trace_ = 0;
    uint8_t bannerPrinted_ = 0;
    uint8_t allocate_ = 0;
    FastRamMonitorBlock monitors_;
    uint64_t masterIdCount_ = 0;
    char masterIds_[kMasterIdEntries][kMasterIdSize] = {};
    uint8_t tracing_ = 0;
    uint8_t usable_ = 0;
};

// FastRAM is on only when TARVEX_FASTRAM is exactly "1".
bool isRequested();

}  // namespace FastRAM
