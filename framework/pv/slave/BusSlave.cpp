/*
 * Serves bus reads and writes from 4 KiB pages that are made on first use. An access is folded by
 * the slave's size, its channel is narrowed to one page, and that page's endpoint takes over. The
 * control calls record access modes and provided storage in range maps and then push the change
 * into the pages that exist; a page made later reads the same maps when it is created. Storage for
 * the pages comes from a host page pool, at alignments drawn by shares that the constructor reads
 * from the environment.
 */
#include "framework/pv/slave/BusSlave.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "framework/pv/slave/HostPages.h"
#include "framework/tq/scheduler/SchedulerTime.h"
#include "host/EnvironmentVariables.h"

namespace pv {

namespace {

// Splits an address into page base and offset: 0x2345 gives 0x2000 and 0x345.
constexpr uint64_t kPageMask = 0xFFF;
constexpr uint64_t kAllOnes = ~uint64_t(0);

constexpr const char* kUnalignedParseFailure =
    "Failed to parse environment variable TARVEX_BUS_SLAVE_UNALIGNED:-\n";
constexpr const char* kHostLine = "    percent_aligned_host_page  = ";
constexpr const char* kKiBLine = "    percent_aligned_1KiB       = ";
constexpr const char* kUnalignedLine = "    percent_unaligned_1KiB     = ";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::string trimmed(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && isBlank(text[a])) ++a;
    while (b > a && isBlank(text[b - 1])) --b;
    return text.substr(a, b - a);
}

// A whole unsigned number in C notation (0x hexadecimal, leading-0 octal, decimal).
bool parseNumber(const std::string& text, uint32_t& out) {
    // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge value, so the
    // text must start with a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would look
    // like a failure here.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // The number must reach the end of the text: "10%" fails, and so does "08", because the
    // leading 0 selects octal and parsing stops at the 8.
    if (errno != 0 || *end != 0) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

[[noreturn]] void unalignedParseFailure(const std::string& value) {
    std::cerr << kUnalignedParseFailure << "    " << value << "\n";
    std::cerr.flush();
    std::abort();
}

}  // namespace

// ---- debug interface ----

BusSlave::BusSlave_SKIV::warning_uninitialized_data_read_t::warning_uninitialized_data_read_t()
    : tq::EventSource<uint64_t, uint8_t, uint64_t, uint64_t>(
          "ArchMsg.Warning.uninitialized_data_read",
          "Unwritten data read warning for ACCESSMODE_TRACKED_MEMORY.\nDISPLAY At "
          "%{PADDR:x}, %{WIDTH:d}bit read contains uninitialized bytes in position %{MASK:x}") {
    // Fields follow the order and byte widths of the EventSource template arguments: uint64_t is
    // 8, uint8_t is 1. The same holds for the two sources below.
    defineField("PADDR", "Physical address", tq::kFieldUnsigned, 8);
    defineField("WIDTH", "Bit width of access", tq::kFieldUnsigned, 1);
    defineField("MASK", "Set bits indicate uninitialized data in bits [63:0]", tq::kFieldUnsigned,
                8);
    defineField("MASK2", "Set bits indicate uninitialized data in bits [127:64]",
                tq::kFieldUnsigned, 8);
}

BusSlave::BusSlave_SKIV::warning_unmonitored_exclusive_access_t::
    warning_unmonitored_exclusive_access_t()
    : tq::EventSource<uint64_t, bool, uint32_t>(
          "ArchMsg.Warning.unmonitored_exclusive_access",
          "Exclusive access to address not covered by an exclusive monitor.\nDISPLAY Exclusive "
          "%{NS:(|non-}secure %{DIRECTION:(write to|read from)} physical address %{PADDR:x} not "
          "covered by an exclusive monitor") {
    defineField("PADDR", "Physical address", tq::kFieldUnsigned, 8);
    defineField("NS", "Transaction is Non-Secure", tq::kFieldBool, 1);
    // The value returned by defineField identifies the field to which the enum names are attached.
    const uint32_t direction =
        defineField("DIRECTION", "Access direction (read/write)", tq::kFieldEnum, 4);
    addEnumName(direction, 0, "write");
    addEnumName(direction, 1, "read");
}

BusSlave::BusSlave_SKIV::atomic_slave_access_t::atomic_slave_access_t()
    : tq::EventSource<uint32_t, uint64_t, bool, uint32_t, uint32_t, Bytes, Bytes, Bytes, Bytes>(
          "ATOMIC_SLAVE_ACCESS", "Information on the atomic operation at slave side.") {
    defineField("MASTER", "ID of master which initiated the transaction", tq::kFieldUnsigned, 4);
    defineField("PADDR", "Physical address", tq::kFieldUnsigned, 8);
    defineField("NS", "Transaction is Non-Secure", tq::kFieldBool, 1);
    defineField("OPERATION", "Type of atomic operation", tq::kFieldEnum, 4);
    const uint32_t result =
        defineField("ACCESS_RESULT", "Result of atomic access", tq::kFieldEnum, 4);
    addEnumName(result, 0, "SUCCESS");
    addEnumName(result, 1, "READ_FAIL");
    addEnumName(result, 2, "WRITE_FAIL");
    // The four byte-string fields have fixed size 0 and a maximum of 16, the bound of the Bytes
    // type.
    defineField("OPERAND_VALUE", "Incoming operand value provided by core", tq::kFieldUnsigned, 0,
                16);
    defineField("COMPARE_VALUE", "Value to be compared with memory by CAS", tq::kFieldUnsigned, 0,
                16);
    defineField("LOAD_VALUE", "Value to be loaded from memory as a result of atomic operation",
                tq::kFieldUnsigned, 0, 16);
    defineField("STORE_VALUE", "Value to be stored to memory as a result of atomic operation",
                tq::kFieldUnsigned, 0, 16);
}

BusSlave::BusSlave_SKIV::BusSlave_SKIV(tq::SimulationContext* context,
                                       const std::string& instanceName, BusSlave* owner)
    : tv::SKIVTraceStub(context, kComponentType, instanceName, owner) {
    // The sources are members, so they are fully built before this body hands their addresses to
    // the trace list.
    tq::ComponentTrace& trace = getComponentTrace();
    trace.addTraceSource(&uninitializedDataRead);
    trace.addTraceSource(&unmonitoredExclusiveAccess);
    trace.addTraceSource(&atomicSlaveAccess);
}

BusSlave::BusSlave_SKIV::~BusSlave_SKIV() = default;

// ---- construction ----

int32_t BusSlave::widthCode(uint64_t bytes) {
    // The code is the base-2 logarithm of the width: 8 equals 1 << 3 and gives 3, while 0, 3 or 32
    // match no step and give -1.
    for (int32_t n = 0; n <= 4; ++n)
        if (bytes == uint64_t(1) << n) return n;
    return -1;
}

// Refuses a bad width code with null, whereas the constructor called directly reports it and falls
// back to code 4. The caller owns the result.
BusSlave* BusSlave::create(const std::string& name, tq::SimulationContext* context, uint64_t size,
                           int32_t log2MaxWidth) {
    if (log2MaxWidth < 0 || log2MaxWidth > 4) return nullptr;
    return new BusSlave(name, context, size, log2MaxWidth);
}

// Members are built in the order of the class declaration, so fillPage_ receives this while the
// page table, the range maps and the host page pool do not exist yet. The constructor of
// MemoryPage must not use them through that pointer.
BusSlave::BusSlave(const std::string& name, tq::SimulationContext* context, uint64_t size,
                   int32_t log2MaxWidth)
    : tq::Component(name, context),
      size_(size),
      maxLog2Width_(log2MaxWidth < 0 || log2MaxWidth > 4 ? 4 : log2MaxWidth),
      fillPage_(0, this) {
    // Without a context there is no debug interface, and debugInterface() returns null.
    if (context) skiv_ = new BusSlave_SKIV(context, getHierarchicalName(), this);
    // The placement shares must be settled before a page can ask for storage; setFillPattern below
    // already prepares one for writing.
    readUnalignedSetting();

    // The handlers are bound before the ports are published further down, so a port is complete by
    // the time others can find it.
    adaptor_.init(&pvbus_s_, getName(), this);
    control_.setFillPattern.bindMember<&BusSlave::setFillPattern>(this);
    control_.setAccess.bindMember<&BusSlave::setAccess>(this);
    control_.getReadStorage.bindMember<&BusSlave::getReadStorage>(this);
    control_.getWriteStorage.bindMember<&BusSlave::getWriteStorage>(this);
    control_.getRegionIterHandle.bindMember<&BusSlave::getRegionIterHandle>(this);
    control_.getNextRegionInfo.bindMember<&BusSlave::getNextRegionInfo>(this);
    control_.closeRegionIterHandle.bindMember<&BusSlave::closeRegionIterHandle>(this);
    control_.provideReadStorage.bindMember<&BusSlave::provideReadStorage>(this);
    control_.provideReadStorageEx.bindMember<&BusSlave::provideReadStorageEx>(this);
    control_.provideWriteStorage.bindMember<&BusSlave::provideWriteStorage>(this);
    control_.provideWriteStorageEx.bindMember<&BusSlave::provideWriteStorageEx>(this);
    control_.provideReadWriteStorage.bindMember<&BusSlave::provideReadWriteStorage>(this);
    control_.provideReadWriteStorageEx.bindMember<&BusSlave::provideReadWriteStorageEx>(this);
    control_.configure.bindMember<&BusSlave::configure>(this);
    control_.reset.bindMember<&BusSlave::reset>(this);
    device_.revokePrefetch.bindMember<&BusSlave::revokePrefetch>(this);
    pvbus_s_.doReadAccess.bindMember<&BusSlave::doReadAccess>(this);
    pvbus_s_.doWriteAccess.bindMember<&BusSlave::doWriteAccess>(this);
    reset_.setValue.bindMember<&BusSlave::resetSignal>(this);

    // Gives the fill page defined content, all zero bytes, until the owner sets a pattern.
    setFillPattern(0, 0);

    publishSlavePort("pvbus_s", &pvbus_s_);
    publishMasterPort("device", &device_);
    publishSlavePort("control", &control_);
    publishSlavePort("reset", &reset_);

    // The initializer list has already replaced the bad code by 4; this just reports it.
    if (log2MaxWidth < 0 || log2MaxWidth > 4)
        messagef(Error, "%s: maximum access width code %d is not 0..4; 16 bytes are used\n",
                 getHierarchicalName().c_str(), static_cast<int>(log2MaxWidth));
}

BusSlave::~BusSlave() {
    // The pages first: their endpoints tell their holders before the storage goes.
    pages_.clear();
    // fillPage_ is still alive here and is destroyed later with the other members, so its
    // destructor must not touch storage from this pool.
    hostPages_.reset();
    delete skiv_;
    skiv_ = nullptr;
}

// Reads comma-separated key=percentage items and stores them as cumulative limits for the draw in
// allocatePageStorage. For example, "percent_aligned_host_page=50,percent_aligned_1KiB=30" gives
// limits 50 and 80, which leaves 20 percent at arbitrary byte offsets. If the variable is not set,
// the limits keep their defaults, 100 and 0, and nothing is printed. An unknown key or a malformed
// number ends the process.
void BusSlave::readUnalignedSetting() {
    std::string value;
    if (!QNEnvironmentVariables::try_get_env(kUnalignedVariable, value, true)) return;
    bool hostGiven = false;
    uint32_t host = 0, kib = 0;
    size_t at = 0;
    // The bound is inclusive so that the text after a final comma, or an empty value, still gets a
    // pass as the final item. That pass sets at to size + 1, which ends the loop.
    while (at <= value.size()) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos) comma = value.size();
        const std::string item = value.substr(at, comma - at);
        const bool finalItem = comma == value.size();
        // An empty value, or nothing after a final comma, holds no item.
        if (!(finalItem && trimmed(item).empty())) {
            const size_t equals = item.find('=');
            // An empty item between two commas also ends up here, since it has no equals sign.
            if (equals == std::string::npos) unalignedParseFailure(value);
            const std::string key = trimmed(item.substr(0, equals));
            const std::string number = trimmed(item.substr(equals + 1));
            uint32_t parsed = 0;
            if (key.empty() || !parseNumber(number, parsed)) unalignedParseFailure(value);
            // A key given twice takes its later value.
            if (key == "percent_aligned_host_page") {
                host = parsed;
                hostGiven = true;
            } else if (key == "percent_aligned_1KiB") {
                kib = parsed;
            } else {
                unalignedParseFailure(value);
            }
        }
        at = comma + 1;
    }
    // With no host page share given, page-aligned blocks take the rest: a 1 KiB share of 30 gives
    // 70 here, so no block is placed at an arbitrary offset.
    if (!hostGiven) host = 100 - kib;
    alignedShare_ = host;
    alignedOr1KiBShare_ = host + kib;
    if (host + kib > 100) {
        std::cerr << kUnalignedParseFailure << "    " << value << "\n"
                  << "Total percentages add up to more than 100!\n"
                  << kHostLine << host << "\n"
                  << kKiBLine << kib << "\n";
        std::cerr.flush();
    }
    std::cout << "TARVEX_BUS_SLAVE_UNALIGNED:-\n"
              << kHostLine << host << "\n"
              << kKiBLine << kib << "\n"
              << kUnalignedLine << static_cast<uint32_t>(100 - kib - host) << "\n";
    std::cout.flush();
}

// ---- host storage ----

// 48-bit linear congruential steps; two steps make one 32-bit draw.
uint32_t BusSlave::draw() {
    constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;
    // Bits 17 to 47 of the first step become the low 31 bits of the result, and bit 31 of the
    // second step becomes the top bit. The lowest bits of such a generator repeat after short
    // periods and are left out.
    const uint64_t s1 = (placement_ * 0x5DEECE66Dull + 11) & kMask48;
    const uint64_t s2 = (s1 * 0x5DEECE66Dull + 11) & kMask48;
    // The state starts from a fixed seed in each slave, so the same sequence of allocations
    // repeats the same draws in each run. An added or removed draw shifts the placement of later
    // pages.
    placement_ = s2;
    return static_cast<uint32_t>(((s2 >> 31) & 1) << 31 | ((s1 >> 17) & 0x7FFFFFFFull));
}

// Picks one of three placements for a page's 4096 bytes. With limits 50 and 80, a draw of 0 to 49
// gives a page-aligned block, 50 to 79 a block at a 1 KiB step inside a page, and 80 to 99 a block
// at any byte offset.
uint8_t* BusSlave::allocatePageStorage() {
    uint8_t* start = nullptr;
    uint8_t* result = nullptr;
    // With a share of exactly 100 no number is drawn, and the generator's state stays as it is.
    if (alignedShare_ == 100) {
        start = result = hostPages_->take(1);
    } else {
        const uint32_t p = draw() % 100;
        if (p < alignedShare_) {
            start = result = hostPages_->take(1);
        } else {
            // Two pages are needed because the block may start up to 4095 bytes in, and 4095 +
            // 4096 = 8191 bytes still fit in 8192.
            start = hostPages_->take(2);
            // This repeats the first step that draw() is about to make, so it has to be computed
            // before draw() moves placement_. The offset taken from it below therefore equals
            // second & 0xFFF.
            const uint64_t s3 = (placement_ * 0x5DEECE66Dull + 11) & ((uint64_t(1) << 48) - 1);
            const uint32_t second = draw();
            if (start) {
                // 1 + second % 3 is 1, 2 or 3, so the offset is 1024, 2048 or 3072 and the block
                // does not land on the page start. The other branch can give any offset from 0 to
                // 4095, including 0.
                if (p < alignedOr1KiBShare_)
                    result = start + 1024 * (1 + second % 3);
                else
                    result = start + ((s3 >> 17) & 0xFFF);
            }
        }
    }
    // Running out of host memory ends the process, so callers get a usable pointer and need no
    // null test.
    if (!start) {
        std::cerr << getHierarchicalName() << ": out of host memory for bus slave storage\n";
        std::abort();
    }
    return result;
}

// ---- pvbus_s ----

template <class Access>
Tx_Result BusSlave::enter(DownstreamRequest<Access>* request) {
    // Suppose size_ is 0x10000 and the address 0x12345: pageA is 0x12000, d is 0x2345, pageD is
    // 0x2000, and the request goes on with address 0x2345. A size of 0 means no folding, so d
    // equals a.
    const uint64_t a = request->address;
    const uint64_t pageA = a & ~kPageMask;
    const uint64_t d = size_ ? a % size_ : a;
    const uint64_t pageD = d & ~kPageMask;
    // The offset comes from the incoming address, which keeps the window below a plain
    // page-to-page translation: 0x12000..0x12FFF maps to 0x2000..0x2FFF.
    request->address = pageD + (a & kPageMask);
    const ChannelRanges window{pageA, pageA + kPageMask, pageD, pageD + kPageMask};
    // The channel is narrowed before it is attached, because the endpoint serves a single page and
    // must not receive addresses of its neighbours.
    request->channel->restrict(&window);
    MemoryPage* page = getOrCreatePage(d);
    Tx_Result out = Tx_Result::Undefined;
    // The endpoint reports through out, which stays Undefined if attachChannel does not set it.
    page->makeEndpoint<Access>().attachChannel(out, request);
    return out;
}

Tx_Result BusSlave::doReadAccess(DownstreamRequest<AccessRead>* request) {
    // When this test holds, the read just records the slave's size and name in the node and
    // returns OK. No page is created and the request is left unchanged. The write path has no such
    // case.
    if (BusDiscovery(&node_)) {
        node_.setSize(size_);
        node_.setName(getHierarchicalName().c_str(), true);
        return Tx_Result::OK;
    }
    return enter(request);
}

Tx_Result BusSlave::doWriteAccess(DownstreamRequest<AccessWrite>* request) {
    return enter(request);
}

// Returns the page holding the address and creates it if needed. The address is used as given:
// folding by size_ happens in enter, so the control calls that come here directly pass addresses
// that are already inside the slave.
MemoryPage* BusSlave::getOrCreatePage(uint64_t address) {
    const uint64_t key = address & ~kPageMask;
    if (MemoryPage* found = pages_.find(key)) return found;
    auto page = std::make_unique<MemoryPage>(key, this);
    // A new page takes its storage and modes from the maps before it enters the table, so changes
    // made before the page existed are not lost. The argument is true for this first application,
    // and provide passes false for existing pages.
    page->applyStorageMap(true);
    page->applyReadModeMap();
    page->applyWriteModeMap();
    return pages_.insert(key, std::move(page));
}

// ---- control ----

void BusSlave::setFillPattern(uint32_t low, uint32_t high) {
    // The page is prepared first, so that writePointer has storage to return.
    fillPage_.prepareForWrite(0);
    uint8_t* p = fillPage_.writePointer(0);
    for (uint32_t step = 0; step < 512; ++step) {
        for (uint32_t i = 0; i < 4; ++i) {
            // Each word is written low byte first, whatever the host's byte order: low =
            // 0x44332211 stores 11 22 33 44, followed by the bytes of high. 512 such 8-byte steps
            // fill the 4096 bytes.
            p[step * 8 + i] = static_cast<uint8_t>(low >> (8 * i));
            p[step * 8 + 4 + i] = static_cast<uint8_t>(high >> (8 * i));
        }
    }
}

void BusSlave::setAccess(uint64_t base, uint64_t end, accessType type, accessMode mode) {
    // end is exclusive, while the maps and revoked ranges are inclusive: base 0x1000 and end
    // 0x2000 cover up to 0x1FFF. An end of all ones is taken as the last address itself, since an
    // exclusive end past it would not fit in 64 bits.
    const uint64_t last = end == kAllOnes ? kAllOnes : end - 1;
    const bool readSide = type == ACCESSTYPE_READ || type == ACCESSTYPE_READ_WRITE;
    const bool writeSide = type == ACCESSTYPE_WRITE || type == ACCESSTYPE_READ_WRITE;
    // The maps change before the pages are visited, because applyReadModeMap and applyWriteModeMap
    // read them.
    if (readSide) readModeMap_.assign(base, last, mode);
    if (writeSide) writeModeMap_.assign(base, last, mode);
    const MemoryPage::Range revoked =
        last < base ? MemoryPage::Range() : MemoryPage::Range(base, last);
    // The walk starts at the page that contains base, even if base lies in its middle, and stops
    // at the first page at or beyond end. Just the pages that already exist are visited.
    pages_.walkFrom(base & ~kPageMask, [&](MemoryPage* page) {
        if (end != kAllOnes && page->base >= end) return false;
        if (readSide) {
            page->applyReadModeMap();
            // Access granted under the old mode is revoked after the page has the new one, so a
            // master that asks again is answered by the new mode.
            page->revokeRead(revoked);
        }
        if (writeSide) {
            page->applyWriteModeMap();
            page->revokeWrite(revoked);
        }
        return true;
    });
}

const uint8_t* BusSlave::getReadStorage(uint64_t address, uint64_t* limit) {
    return getOrCreatePage(address)->pageReadStorage(address, limit);
}

uint8_t* BusSlave::getWriteStorage(uint64_t address, uint64_t* limit) {
    // pageWriteStorage takes the offset within the page, while pageReadStorage takes the whole
    // address; getRegionIterHandle follows the same difference.
    return getOrCreatePage(address)->pageWriteStorage(address & kPageMask, limit);
}

// Takes a snapshot of the blocks that have storage, so pages made or changed afterwards do not
// disturb an iteration in progress. Entries are later popped from the back, so pages come out in
// the reverse of the order walked here, and the blocks of a page from the highest index to the
// lowest.
uint32_t BusSlave::getRegionIterHandle() {
    const uint32_t handle = nextRegionHandle_++;
    std::vector<PVBusSlaveRegionInfo> regions;
    pages_.walkDown([&](MemoryPage* page) {
        for (uint32_t i = 0; i < page->subBlockCount(); ++i) {
            const MemoryPage::Range r = page->blockRange(i);
            const uint8_t* read = page->pageReadStorage(r.first, nullptr);
            const uint8_t* write = page->pageWriteStorage(r.first & kPageMask, nullptr);
            // A block counts if it has both read and write storage. The reported end is exclusive:
            // a block 0x1000..0x1FFF is given as 0x1000 and 0x2000.
            if (read && write) regions.push_back(PVBusSlaveRegionInfo{r.first, r.last + 1});
        }
    });
    regionSnapshots_[handle] = std::move(regions);
    return handle;
}

bool BusSlave::getNextRegionInfo(uint32_t handle, PVBusSlaveRegionInfo* info) {
    auto it = regionSnapshots_.find(handle);
    if (it == regionSnapshots_.end()) return false;
    // Reaching the end also closes the handle, so later calls with it return false and closing it
    // again does nothing.
    if (it->second.empty()) {
        regionSnapshots_.erase(it);
        return false;
    }
    // With a null info the entry is skipped, but the iteration still advances.
    if (info) *info = it->second.back();
    it->second.pop_back();
    return true;
}

// Needed when an iteration stops early, since its snapshot otherwise stays until the slave is
// destroyed. An unknown handle is ignored.
void BusSlave::closeRegionIterHandle(uint32_t handle) { regionSnapshots_.erase(handle); }

// Common path of the six provide calls. A null host withdraws storage from the range, and the kind
// asked for is then replaced by STORAGE_NONE. end is exclusive.
void BusSlave::provide(uint64_t base, uint64_t end, const uint8_t* host, int32_t kind,
                       uint64_t readLatency, uint64_t writeLatency) {
    StorageRegion region;
    region.kind = host ? kind : StorageRegion::STORAGE_NONE;
    // The difference is stored so that a bus address plus the offset gives the host address: host
    // 0x7F0000005000 at base 0x1000 gives 0x7F0000004000, and address 0x1234 then leads to
    // 0x7F0000005234.
    region.hostOffset =
        host ? static_cast<int64_t>(reinterpret_cast<intptr_t>(host) - static_cast<intptr_t>(base))
             : 0;
    region.readLatency = readLatency;
    region.writeLatency = writeLatency;
    // Answers remembered under the earlier epoch stop being valid, because the grants of pages may
    // change below.
    ++grantEpoch_;
    // Withdrawal runs before the map is overwritten, so withdrawStorage still sees the regions
    // that were provided until now. The test end > base keeps end - 1 from falling below base.
    if (!host && end > base) {
        pages_.walkFrom(base & ~kPageMask, [&](MemoryPage* page) {
            if (page->base >= end) return false;
            page->withdrawStorage(MemoryPage::Range(base, end - 1), storageMap_);
            return true;
        });
    }
    storageMap_.assign(base, end - 1, region,
                       [](const StorageRegion& a, const StorageRegion& b) { return a.sameAs(b); });
    // Existing pages read the updated map again; pages not made yet will read it in
    // getOrCreatePage.
    pages_.walkFrom(base & ~kPageMask, [&](MemoryPage* page) {
        if (page->base >= end) return false;
        page->applyStorageMap(false);
        return true;
    });
}

void BusSlave::provideReadStorage(uint64_t base, uint64_t end, const uint8_t* host) {
    provide(base, end, host, StorageRegion::STORAGE_READ, 0, 0);
}

void BusSlave::provideReadStorageEx(uint64_t base, uint64_t end, const uint8_t* host,
                                    double latency) {
    // The latency is converted to scheduler ticks here and kept with the region; the variants
    // without a latency store 0.
    provide(base, end, host, StorageRegion::STORAGE_READ,
            tq::timeToSchedulerTicks(latency, getSimulationContext()), 0);
}

void BusSlave::provideWriteStorage(uint64_t base, uint64_t end, uint8_t* host) {
    provide(base, end, host, StorageRegion::STORAGE_WRITE, 0, 0);
}

void BusSlave::provideWriteStorageEx(uint64_t base, uint64_t end, uint8_t* host, double latency) {
    provide(base, end, host, StorageRegion::STORAGE_WRITE, 0,
            tq::timeToSchedulerTicks(latency, getSimulationContext()));
}

void BusSlave::provideReadWriteStorage(uint64_t base, uint64_t end, uint8_t* host) {
    provide(base, end, host, StorageRegion::STORAGE_READ_WRITE, 0, 0);
}

void BusSlave::provideReadWriteStorageEx(uint64_t base, uint64_t end, uint8_t* host,
                                         double readLatency, double writeLatency) {
    provide(base, end, host, StorageRegion::STORAGE_READ_WRITE,
            tq::timeToSchedulerTicks(readLatency, getSimulationContext()),
            tq::timeToSchedulerTicks(writeLatency, getSimulationContext()));
}

void BusSlave::configure(slave_config_t* config) {
    if (!config) return;
    // The whole structure is copied, so the caller may reuse its own. The epoch moves on because
    // remembered grants were worked out under the old configuration.
    config_ = *config;
    ++grantEpoch_;
}

// Tells each endpoint that exists about the reset; a page not yet used in a direction may have
// none. This method does not touch page contents, access modes or provided storage.
void BusSlave::reset() {
    pages_.walkFrom(0, [](MemoryPage* page) {
        if (auto* e = page->readEndpoint()) e->bumpSlaveResetCounts();
        if (auto* e = page->writeEndpoint()) e->bumpSlaveResetCounts();
        return true;
    });
}

// ---- device, reset ----

void BusSlave::revokePrefetch(RevokeTransaction* handle, tq::range_t<uint64_t> range) {
    if (handle) {
        // Only a page of this slave is taken at its word.
        auto* page = dynamic_cast<MemoryPage*>(handle);
        if (!page) return;
        // The cast proves the type but not the owner. A page of another slave, or the fill page,
        // which has base 0 but is not in the table, fails this comparison and is ignored.
        if (pages_.find(page->base) != page) return;
        page->revokeRead(range);
        page->revokeWrite(range);
        return;
    }
    // Without a handle the given range is not used: each existing page is revoked over its full
    // extent, for reads and writes.
    pages_.walkFrom(0, [](MemoryPage* page) {
        page->revokeRead(page->pageRange());
        page->revokeWrite(page->pageRange());
        return true;
    });
}

void BusSlave::resetSignal(tq::Signal::State state) {
    if (static_cast<int>(state) == 0) reset();
}

// ---- factory ----

tq::ComponentBase* BusSlaveFactory::instantiate(const std::string& instanceName,
                                                tq::SimulationContext* context,
                                                const tq::Params& params) {
    unsigned long long size = 0;
    params["size"].get(size);
    // The width is given in bytes and becomes a code below: the default 8 gives 3.
    unsigned long long width = 8;
    params["max_access_width"].get(width);
    const int32_t code = BusSlave::widthCode(width);
    // Checked before construction, because the constructor would accept a bad code and go on with
    // 16 bytes.
    if (code < 0) {
        std::cerr << "Error: " << instanceName << ": max_access_width " << width
                  << " is not 1, 2, 4, 8 or 16\n";
        return nullptr;
    }
    return new BusSlave(instanceName, context, size, code);
}

BusSlaveFactory* BusSlave_GetFactory() { return new BusSlaveFactory(); }

}  // namespace pv
