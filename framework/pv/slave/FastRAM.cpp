#include "framework/pv/slave/FastRAM.h"

#include <sys/mman.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

#include "host/EnvironmentVariables.h"

namespace FastRAM {

namespace {

constexpr const char* kConfigFile = "FastRAM.cfg";
constexpr size_t kLineBuffer = 256;

uint32_t hi32(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint32_t lo32(uint64_t v) { return static_cast<uint32_t>(v); }

void* mapPages(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void say(FILE* to, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(FILE* to, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(to, format, args);
    va_end(args);
    std::fflush(to);
}

// One piece of a line as a text-mode read with a 256-byte buffer gives it: at most 255
// characters, the end of line included, a CR before each LF dropped. False at the end.
bool readPiece(FILE* file, char* buffer) {
    size_t n = 0;
    while (n + 1 < kLineBuffer) {
        int c = std::fgetc(file);
        if (c == EOF) break;
        if (c == '\r') {
            const int following = std::fgetc(file);
            if (following == '\n') {
                c = '\n';
            } else if (following != EOF) {
                std::ungetc(following, file);
            }
        }
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[n] = 0;
    return n != 0;
}

// Two or three hexadecimal numbers after the code; false unless all scan.
bool scanNumbers(const char* text, unsigned count, unsigned long long* out) {
    int used = 0;
    if (count == 2) return std::sscanf(text, " %llx %llx%n", &out[0], &out[1], &used) == 2;
    return std::sscanf(text, " %llx %llx %llx%n", &out[0], &out[1], &out[2], &used) == 3;
}

}  // namespace

// ---- DMI::Master ----

namespace DMI {

Master::~Master() {
    if (container) container->unlink(this);
}
uint8_t* Master::getPlatformDmi(uint64_t, uint64_t) { return nullptr; }
void Master::invalidateDmi(uint64_t, uint64_t) {}
void Master::pageClaimed(uint64_t, uint64_t) {}
void Master::monitorCleared() {}

}  // namespace DMI

// ---- Slab ----

Slab::Slab(uint8_t* hostBase) : hostBase_(hostBase) {}

Slab::~Slab() {
    for (auto& head : pages_) {
        while (DMI::Master* m = head) {
            head = m->next;
            m->container = nullptr;
            m->next = m->previous = nullptr;
        }
    }
}

void Slab::linkLocked(uint64_t pageIndex, DMI::Master* master) {
    if (master->container) return;
    master->container = this;
    master->pageIndex = pageIndex;
    master->previous = nullptr;
    master->next = pages_[pageIndex];
    if (master->next) master->next->previous = master;
    pages_[pageIndex] = master;
}

void Slab::unlinkLocked(DMI::Master* master) {
    if (master->container != this) return;
    if (master->previous)
        master->previous->next = master->next;
    else
        pages_[master->pageIndex] = master->next;
    if (master->next) master->next->previous = master->previous;
    master->container = nullptr;
    master->next = master->previous = nullptr;
}

void Slab::unlink(DMI::Master* master) {
    std::lock_guard<std::mutex> hold(lock_);
    unlinkLocked(master);
}

void Slab::revokePageDmi(uint64_t pageBase, uint64_t pageIndex, DMI::Master* master, bool link) {
    std::lock_guard<std::mutex> hold(lock_);
    if (marks_.test(pageIndex)) {
        for (DMI::Master* m = pages_[pageIndex]; m;) {
            DMI::Master* following = m->next;  // a handler may not unlink, but be safe
            m->invalidateDmi(pageBase, kPageSize);
            m = following;
        }
        marks_.reset(pageIndex);
    }
    if (link && !master->container) linkLocked(pageIndex, master);
}

void Slab::notifyMonitorCleared(uint64_t address, DMI::Master* master) {
    std::lock_guard<std::mutex> hold(lock_);
    const uint64_t pageIndex = (address >> kPageShift) & (kPagesPerSlab - 1);
    for (DMI::Master* m = pages_[pageIndex]; m; m = m->next)
        if (m != master) m->monitorCleared();
}

void Slab::registerOnPage(uint64_t address, DMI::Master* master, int mode) {
    if (mode != 1 && mode != 2) return;
    const uint64_t pageIndex = (address >> kPageShift) & (kPagesPerSlab - 1);
    const uint64_t pageBase = address & ~(kPageSize - 1);
    std::lock_guard<std::mutex> hold(lock_);
    if (mode == 1 || !marks_.test(pageIndex)) {
        for (DMI::Master* m = pages_[pageIndex]; m; m = m->next)
            if (m != master) m->pageClaimed(pageBase, kPageSize);
        if (mode == 2) marks_.set(pageIndex);
    }
    if (master) linkLocked(pageIndex, master);
}

bool Slab::pageMarked(uint64_t pageIndex) const {
    std::lock_guard<std::mutex> hold(lock_);
    return marks_.test(pageIndex);
}

bool Slab::isLinkedOn(uint64_t pageIndex, const DMI::Master* master) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (DMI::Master* m = pages_[pageIndex]; m; m = m->next)
        if (m == master) return true;
    return false;
}

// ---- FastRamMonitorBlock ----

bool FastRamMonitorBlock::clearOnStore(uint8_t flagArgument, uint64_t address, uint64_t size,
                                       RangeRecord* range) {
    if (disabled || count.load() == 0) return false;
    const uint8_t flag = flagArgument || defaultFlag;
    const uint64_t keyAddress = address & addressMask;
    const uint64_t keySize = ignoreSize ? 0 : size;
    std::lock_guard<std::mutex> hold(lock);
    const uint64_t open = count.load();
    for (uint64_t i = 0; i < open; ++i) {
        Entry& e = entries[i];
        if (e.address == keyAddress && e.flag == flag && e.size == keySize) {
            e = entries[open - 1];
            entries[open - 1] = Entry();
            count.fetch_sub(1);
            return true;
        }
        if (range && range->length && e.address >= range->first &&
            e.address - range->first <= range->length - 1)
            range->valid = false;
    }
    return false;
}

bool FastRamMonitorBlock::open(const Entry& entry) {
    std::lock_guard<std::mutex> hold(lock);
    const uint64_t n = count.load();
    if (n >= kMonitorEntries) return false;
    entries[n] = entry;
    count.fetch_add(1);
    return true;
}

// ---- BusMaster ----

BusMaster::BusMaster() {
    for (auto& e : enabled_) e.store(0, std::memory_order_relaxed);
    for (auto& s : slabs_) s.store(nullptr, std::memory_order_relaxed);
    for (auto& h : served_) h.store(nullptr, std::memory_order_relaxed);
    usable_ = loadFastRamConfig() ? 1 : 0;
}

BusMaster::~BusMaster() {
    if (trace_) say(stdout, "FastRAM: DESTRUCT\n");
    for (uint64_t i = 0; i < kSlabCount; ++i) {
        Slab* slab = slabs_[i].load();
        if (owned_.test(i) && slab) {
            if (allocate_) munmap(slab->hostBase(), kSlabSize);
            slab->~Slab();
            munmap(slab, sizeof(Slab));
            owned_.reset(i);
        }
        served_[i].store(nullptr);
        slabs_[i].store(nullptr);
    }
}

void BusMaster::updateServedLocked(uint64_t index) {
    Slab* slab = slabs_[index].load(std::memory_order_relaxed);
    uint8_t* host =
        slab && enabled_[index].load(std::memory_order_relaxed) ? slab->hostBase() : nullptr;
    served_[index].store(host, std::memory_order_release);
}

bool BusMaster::storageError(const char* text) const {
    say(stderr, "FastRAM: ERROR in Storage - %s\n", text);
    return false;
}

bool BusMaster::loadFastRamConfig() {
    FILE* file = std::fopen(kConfigFile, "rb");
    if (!file) {
        say(stderr, "FastRAM: WARNING no 'FastRAM.cfg' file in CWD\n");
        return false;
    }
    char line[kLineBuffer];
    unsigned long long lineNumber = 1;
    bool ok = true;
    for (; ok && readPiece(file, line); ++lineNumber) {
        const char code = line[0];
        const char* rest = line + 1;
        unsigned long long n[3] = {0, 0, 0};
        switch (code) {
            case '#':
                break;
            case '+':
            case '-':
                // Lines whose numbers do not all scan set nothing and stop the reading.
                ok = scanNumbers(rest, 2, n) ? setFastRamRange(n[0], n[1], code == '+')
                                             : storageError("range needs a base and a size");
                break;
            case '=':
                ok = scanNumbers(rest, 3, n)
                         ? addFastRamAlias(n[0], n[1], n[2])
                         : storageError("aliased range needs two bases and a size");
                break;
            case 'A':
                allocate_ = 1;
                if (trace_) say(stdout, "FastRAM: %s\n", "Allocate RAM");
                break;
            case 'D':
                allocate_ = 0;
                if (trace_) say(stdout, "FastRAM: %s\n", "Use platform DMI");
                break;
            case 'M': {
                char* saved = nullptr;
                const char* token = strtok_r(line + 1, " \t\n", &saved);
                // A bare "M" would match every master: it enables nothing.
                if (token) ok = enableFastRamMasters(token);
                break;
            }
            case 'Q':
                setFastRamTrace(false);
                break;
            case 'T':
                setFastRamTrace(true);
                break;
            default:
                say(stderr, "FastRAM: Line %llu, Unrecognised code '%c'\n", lineNumber, code);
                ok = false;
                break;
        }
    }
    std::fclose(file);
    if (!ok) return false;
    configured_ = 1;
    return true;
}

bool BusMaster::setFastRamRange(uint64_t base, uint64_t size, bool add) {
    if (base & kSlabMask) return storageError("range base must be aligned to slab size");
    if (size & kSlabMask) return storageError("range size must be aligned to slab size");
    if (size == 0) return storageError("range cannot be empty");
    if (base >= kAddressSpaceEnd) return storageError("range base outside of address space size");
    const uint64_t last = base + size - 1;
    if (last < base || last >= kAddressSpaceEnd)
        return storageError("range size outside of address space size");
    bool changed = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (uint64_t i = base >> kSlabShift; i <= last >> kSlabShift; ++i) {
            if (enabled_[i].exchange(add ? 1 : 0) != (add ? 1 : 0)) changed = true;
            updateServedLocked(i);
        }
    }
    if (changed && trace_)
        say(stdout, "FastRAM: %s range 0x%02x_%08x...%02x_%08x\n", add ? "Add" : "Remove",
            hi32(base), lo32(base), hi32(last), lo32(last));
    return true;
}

bool BusMaster::addFastRamAlias(uint64_t a, uint64_t b, uint64_t size) {
    if ((a & kSlabMask) || (b & kSlabMask))
        return storageError("aliased range bases must be aligned to slab size");
    if (size & kSlabMask) return storageError("aliased range size must be aligned to slab size");
    const uint64_t n = size >> kSlabShift;
    // Bases are below 2^64, so their slab indices fit; the sums are checked against the table.
    if ((a >> kSlabShift) > kSlabCount || n > kSlabCount - (a >> kSlabShift) ||
        (b >> kSlabShift) > kSlabCount || n > kSlabCount - (b >> kSlabShift))
        return storageError("aliased range overflows address space size");
    const uint64_t lo = std::min(a, b) >> kSlabShift, hi = std::max(a, b) >> kSlabShift;
    if (n == 0 || a == b || lo + n - 1 >= hi)
        return storageError("aliased ranges cannot be empty, equal or overlapping");
    setFastRamRange(a, size, true);
    setFastRamRange(b, size, true);
    std::lock_guard<std::mutex> hold(lock_);
    for (AliasEntry& e : aliases_) {
        if (e.lower == lo && e.upper == hi && e.count == n) return true;
        if (e.count) continue;
        e = AliasEntry{lo, hi, n};
        if (trace_) {
            const uint64_t al = a + size - 1, bl = b + size - 1;
            say(stdout,
                "FastRAM: Alias range 0x%02x_%08x...%02x_%08x <=> 0x%02x_%08x...%02x_%08x\n",
                hi32(a), lo32(a), hi32(al), lo32(al), hi32(b), lo32(b), hi32(bl), lo32(bl));
        }
        return true;
    }
    return storageError("alias range table full");
}

unsigned BusMaster::aliasCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    unsigned used = 0;
    for (const AliasEntry& e : aliases_) used += e.count != 0;
    return used;
}

bool BusMaster::enableFastRamMasters(const char* id) {
    if (tracing_) {
        if (std::strcmp(id, "ALL") == 0)
            say(stdout, "FastRAM: Enable ALL masters\n");
        else
            say(stdout, "FastRAM: Enable masters with an id containing '%s'\n", id);
    }
    if (masterIdCount_ >= kMasterIdEntries) {
        say(stderr, "FastRAM: ERROR too many master ids\n");
        return false;
    }
    char* entry = masterIds_[masterIdCount_++];
    std::strncpy(entry, id, kMasterIdSize - 1);
    entry[kMasterIdSize - 1] = 0;
    return true;
}

bool BusMaster::isFastRamMasterEnabled(const char* name) const {
    if (!usable_) return false;
    for (uint64_t i = 0; i < masterIdCount_; ++i) {
        const char* id = masterIds_[i];
        if (std::strcmp(id, "ALL") == 0 || std::strstr(name, id)) return true;
    }
    if (tracing_) say(stdout, "FastRAM: Disable master '%s'\n", name);
    return false;
}

void BusMaster::setFastRamTrace(bool on) {
    if (tracing_ == (on ? 1 : 0)) return;
    if (tracing_) say(stdout, "FastRAM: Trace disabled\n");
    tracing_ = on ? 1 : 0;
    printFastRamGeometry(on);
    if (tracing_) {
        say(stdout, "FastRAM: Singleton size     = %zu kb\n", kSingletonKb);
        say(stdout, "FastRAM: Number of monitors = %zu\n", size_t(kMonitorEntries));
    }
}

void BusMaster::printFastRamGeometry(bool on) {
    trace_ = on ? 1 : 0;
    if (!on || bannerPrinted_) return;
    say(stdout, "FastRAM: CONSTRUCTED\n");
    say(stdout, "FastRAM: Address space size = %zu bits\n", size_t(kAddressBits));
    say(stdout, "FastRAM: Slab size          = %zu Mb\n", size_t(kSlabSize >> 20));
    say(stdout, "FastRAM: Page size          = %zu kb\n", size_t(kPageSize >> 10));
    bannerPrinted_ = 1;
}

Slab* BusMaster::getFastRamDmi(uint64_t address, DMI::Master* master) {
    if (address >= kAddressSpaceEnd) return nullptr;
    const uint64_t i = address >> kSlabShift;
    if (Slab* slab = slabs_[i].load(std::memory_order_acquire)) return slab;
    std::lock_guard<std::mutex> hold(lock_);
    if (Slab* slab = slabs_[i].load(std::memory_order_acquire)) return slab;
    void* object = mapPages(sizeof(Slab));
    if (!object) {
        storageError("failed to gain DMI");
        return nullptr;
    }
    const uint64_t slabBase = address & ~kSlabMask;
    if (trace_)
        say(stdout, "FastRAM: Get DMI for %010llx[0x%llx]\n", (unsigned long long)slabBase,
            (unsigned long long)kSlabSize);
    uint8_t* host = nullptr;
    if (allocate_) {
        host = static_cast<uint8_t*>(mapPages(kSlabSize));
        if (trace_) say(stdout, "FastRAM: Allocated memory => %p\n", static_cast<void*>(host));
    } else {
        host = master ? master->getPlatformDmi(slabBase, kSlabSize) : nullptr;
        if (trace_) say(stdout, "FastRAM: Got platform DMI => %p\n", static_cast<void*>(host));
    }
    if (!host) {
        munmap(object, sizeof(Slab));
        storageError("failed to gain DMI");
        return nullptr;
    }
    Slab* slab = new (object) Slab(host);
    slabs_[i].store(slab, std::memory_order_release);
    updateServedLocked(i);
    owned_.set(i);
    if (trace_)
        say(stdout, "FastRAM: Slab ready 0x%010llx...%010llx\n", (unsigned long long)slabBase,
            (unsigned long long)(address | kSlabMask));
    for (const AliasEntry& e : aliases_) {
        if (!e.count) continue;
        uint64_t twin;
        if (i >= e.lower && i < e.lower + e.count)
            twin = i + (e.upper - e.lower);
        else if (i >= e.upper && i < e.upper + e.count)
            twin = i - (e.upper - e.lower);
        else
            continue;
        slabs_[twin].store(slab, std::memory_order_release);
        updateServedLocked(twin);
    }
    return slab;
}

uint8_t* BusMaster::fastRamPageAccess(uint64_t address, uint64_t length, GrantRecord* record,
                                      int mode) {
    (void)length;
    Slab* slab = getFastRamDmi(address, record->master);
    if (!slab) {
        record->hostPointer = nullptr;
        return nullptr;
    }
    record->hostPointer = slab->hostBase() + (address & (kSlabMask & ~(kPageSize - 1)));
    record->pageBase = address & ~(kPageSize - 1);
    record->pageSize = kPageSize;
    slab->registerOnPage(address, record->master, mode);
    return slab->hostBase() + (address & kSlabMask);
}

bool BusMaster::fastRamReadTracked(uint64_t address, uint64_t length, void* destination,
                                   GrantRecord* record) {
    if (!isFastRamAddress(address, length)) return false;
    const uint8_t* from = fastRamPageAccess(address, length, record, record->watch ? 2 : 0);
    // Without host memory nothing is copied: the caller goes to the bus.
    if (!from) return false;
    std::memcpy(destination, from, length);
    return true;
}

bool BusMaster::fastRamWrite(uint64_t address, uint64_t length, const void* source,
                             DMI::Master* master) {
    if (!isFastRamAddress(address, length)) return false;
    const bool removed = monitors_.clearOnStore(1, address, length, nullptr);
    uint8_t* to = fastRamWritePointer(address, length, master);
    if (!to) return false;
    std::memcpy(to, source, length);
    if (removed)
        if (Slab* slab = getFastRamDmi(address, master))
            slab->notifyMonitorCleared(address, master);
    return true;
}

uint8_t* BusMaster::fastRamWritePointer(uint64_t address, uint64_t length, DMI::Master* master) {
    (void)length;
    Slab* slab = getFastRamDmi(address, master);
    if (!slab) return nullptr;
    slab->revokePageDmi(address & ~(kPageSize - 1), (address >> kPageShift) & (kPagesPerSlab - 1),
                        master, false);
    return slab->hostBase() + (address & kSlabMask);
}

bool isRequested() {
    std::string value;
    return QNEnvironmentVariables::try_get_env("TARVEX_FASTRAM", value, true) && value == "1";
}

}  // namespace FastRAM
