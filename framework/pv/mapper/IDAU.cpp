#include "framework/pv/mapper/IDAU.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "framework/checkpoint/CheckpointBase.h"
#include "framework/skiv/SKIVTraceStub.h"
#include "framework/tq/param/ParameterGetters.h"
#include "host/SKIVRecords.h"

namespace pv {

namespace {

constexpr uint64_t kBlockMask = 31;
constexpr uint64_t kAllOnes = ~uint64_t(0);

uint64_t bytesOf(const TransactionRecord& r, uint32_t beats) {
    if (r.log2Width < 0 || r.log2Width >= 32) return 0;
    return uint64_t(beats) << r.log2Width;
}

void makeEmpty(IDAURegionDescriptor& e) {
    e.base = 1;
    e.limit = 0;
}

constexpr const char* kCheckpointInterface = "CheckpointInterface0";

// What a table entry can be: bounds of whole 32-byte blocks (an entry trimmed to nothing keeps
// such bounds, its base above its limit), or the emptied entry of makeEmpty. (Written regions,
// and what writes trim of them, may lie above the 32-bit region space: a restore takes them
// back as they were.)
bool restorable(const IDAURegionDescriptor& e) {
    return (e.base == 1 && e.limit == 0) ||
           ((e.base & kBlockMask) == 0 && (e.limit & kBlockMask) == kBlockMask);
}

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The unit's checkpoint: one stream, "regions", holding the table in table order.
template <class Unit>
class RegionCheckpoint : public cp::BaseCheckpoint {
  public:
    RegionCheckpoint(Unit& unit, ksnapi::CAInterface* owner)
        : cp::BaseCheckpoint(owner), unit_(unit) {}

  protected:
    void serializeStreams(cp::StreamInterface*, bool) override {
        unit_.serializeRegions(openCheckpointStream("regions"));
    }

  private:
    Unit& unit_;
};

// Texts put together in a record's cleared field (each text of the table fits it by far).
class FieldWriter {
  public:
    explicit FieldWriter(char* field) : at_(field) {}
    FieldWriter& operator<<(const char* text) {
        const size_t n = std::strlen(text);
        std::memcpy(at_, text, n);
        at_ += n;
        return *this;
    }
    FieldWriter& operator<<(uint32_t value) {
        char digits[10];
        size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        while (n) *at_++ = digits[--n];
        return *this;
    }

  private:
    char* at_;
};

// A region's entry of the table, its name and description written into the record's fields.
void addRegionEntry(std::vector<ksnapi::SKIVParameterInfo_t>& table, uint32_t id, uint32_t region,
                    const char* field, uint32_t dataType, int64_t maxValue, const char* description,
                    const char* descriptionEnd) {
    ksnapi::SKIVParameterInfo_t& e =
        table.emplace_back(id, nullptr, dataType, nullptr, 0, 0, maxValue, 0, "");
    FieldWriter(e.name) << "IDAU_REGION" << region << field;
    FieldWriter(e.description) << description << region << descriptionEnd;
}

}  // namespace

template <uint32_t N>
std::string IDAU<N>::regionParameterName(uint32_t region, const char* field) {
    return "IDAU_REGION" + std::to_string(region) + field;
}

template <uint32_t N>
const ksnapi::SKIVParameterInfo_t* IDAU<N>::parameterTable() {
    static const std::vector<ksnapi::SKIVParameterInfo_t> table = [] {
        std::vector<ksnapi::SKIVParameterInfo_t> t;
        t.reserve(parameterCount());
        t.emplace_back(1, kNumRegions, ksnapi::SKIV_PARAM_INT, "Number of IDAU regions", 0, 0,
                       int64_t(N), 0, "");
        for (uint32_t i = 0; i < N; ++i) {
            const uint32_t id = 2 + 5 * i;
            addRegionEntry(t, id, i, ".ENABLE", ksnapi::SKIV_PARAM_BOOL, 1, "0 => IDAU region",
                           " is S (absent if LADDR=0), 1 => NS or NSC or exempt.");
            addRegionEntry(t, id + 1, i, ".NSC", ksnapi::SKIV_PARAM_BOOL, 1,
                           "Set NSC for IDAU region", "");
            addRegionEntry(t, id + 2, i, ".EXEMPT", ksnapi::SKIV_PARAM_BOOL, 1, "Mark IDAU region",
                           " as exempt");
            addRegionEntry(t, id + 3, i, ".BADDR", ksnapi::SKIV_PARAM_INT, 0xFFFFFFFF,
                           "Base address of IDAU region", "");
            addRegionEntry(t, id + 4, i, ".LADDR", ksnapi::SKIV_PARAM_INT, 0xFFFFFFFF,
                           "Limit address of IDAU region", "");
        }
        return t;
    }();
    return table.data();
}

template <uint32_t N>
IDAU<N>::IDAU(const std::string& instanceName, tq::SimulationContext* context,
              const tq::Params& params)
    : tq::Component(instanceName, context) {
    bridge_ =
        std::make_unique<PVBusBridge>(subcomponentName(kBridgeName), context, 4096, "", "", "", "");
    // The bridge's own slave port is this unit's: every access on it is the bridge's.
    publishPeerPort("pvbus_s", &bridge_->pvbus_s());
    publishPeerPort("invalidate_region", &invalidate_region_);

    bridge_->device().connectTo(&device_);
    control_.connectTo(&bridge_->control());

    device_.read.bindMember<&IDAU::readRegionDescriptor>(this);
    device_.debugRead.bindMember<&IDAU::readRegionDescriptor>(this);
    device_.write.bindMember<&IDAU::writeRegionDescriptor>(this);
    device_.debugWrite.bindMember<&IDAU::writeRegionDescriptor>(this);

    buildRegions(params);

    target_ = std::make_unique<tv::SKIVTraceStub>(context, "IDAU", getHierarchicalName(), this);
    checkpoint_ = std::make_unique<RegionCheckpoint<IDAU>>(*this, target_.get());
    target_->getInterfaceRegistry().RegisterInterface(kCheckpointInterface, 0, checkpoint_.get());
}

template <uint32_t N>
IDAU<N>::~IDAU() {
    target_->getInterfaceRegistry().UnregisterInterface(kCheckpointInterface);
    checkpoint_.reset();
    target_.reset();
    // The bridge's channels end before the descriptors they may point at.
    bridge_.reset();
}

template <uint32_t N>
void IDAU<N>::serializeRegions(cp::SerializationInterface& visitor) {
    const bool saving = visitor.isSaving();
    uint64_t count = saving ? regionTable_.size() : 0;
    visitor.start_array("table", &count);
    if (!saving && count > kMostRestoredEntries)
        throw std::runtime_error("IDAU: checkpoint holds " + std::to_string(count) +
                                 " region entries, more than " +
                                 std::to_string(kMostRestoredEntries));
    std::deque<IDAURegionDescriptor> restored(saving ? 0 : count);
    for (uint64_t i = 0; i < count; ++i) {
        IDAURegionDescriptor& e = saving ? regionTable_[i] : restored[i];
        visitor.start_object(nullptr);
        visitor.field("base", e.base);
        visitor.field("limit", e.limit);
        visitor.field("info", e.info);
        visitor.field("spare", e.spare);
        visitor.end_object(nullptr);
        if (!saving && !restorable(e))
            throw std::runtime_error("IDAU: checkpoint region entry " + std::to_string(i) +
                                     " (base " + hex(e.base) + ", limit " + hex(e.limit) +
                                     ") is not a region of whole 32-byte blocks");
    }
    visitor.end_array("table");
    if (saving) return;
    // Nothing may keep a pointer into the old table, and every reader asks again.
    control_.revokePrefetch(0, kRegionSpaceTop);
    regionTable_.swap(restored);
    invalidate_region_.setValue(kRegionSpaceTop);
}

template <uint32_t N>
void IDAU<N>::buildRegions(const tq::Params& params) {
    // The parameter describes N regions; a larger count is limited to them.
    const uint32_t count = std::min<uint32_t>(tq::getIntParameter(params, kNumRegions, 0u), N);
    // The names are built in one buffer, its capacity set once.
    std::string name;
    name.reserve(sizeof "IDAU_REGION4294967295.EXEMPT");
    auto nameOf = [&name](uint32_t region, const char* field) -> const std::string& {
        char text[sizeof "IDAU_REGION4294967295.EXEMPT"] = {};
        FieldWriter(text) << "IDAU_REGION" << region << field;
        return name.assign(text);
    };
    for (uint32_t j = 0; j < count; ++j) {
        const bool enable = tq::getBoolParameter(params, nameOf(j, ".ENABLE"), false);
        const bool nsc = tq::getBoolParameter(params, nameOf(j, ".NSC"), false);
        const bool exempt = tq::getBoolParameter(params, nameOf(j, ".EXEMPT"), false);
        const uint64_t baddr = tq::getIntParameter(params, nameOf(j, ".BADDR"), 0u);
        const uint64_t laddr = tq::getIntParameter(params, nameOf(j, ".LADDR"), 0u);
        IDAURegionDescriptor e;
        e.base = baddr & ~kBlockMask;
        e.limit = laddr | kBlockMask;
        // A region that is not enabled is secure: its NSC setting makes it non-secure
        // callable only once it is enabled (the top enables its callable windows on request).
        e.info = (j & 0xFFu) | (laddr != 0 ? INFO_VALID : 0) |
                 (enable && !nsc ? INFO_NON_SECURE : 0) | (enable && nsc ? INFO_NSC : 0) |
                 (exempt ? INFO_EXEMPT : 0);
        regionTable_.push_back(e);
    }
}

template <uint32_t N>
IDAURegionDescriptor& IDAU<N>::findRegion(uint64_t address) {
    const bool inside = address <= kRegionSpaceTop;
    uint64_t lo = inside ? 0 : kRegionSpaceTop + 1;
    uint64_t hi = inside ? kRegionSpaceTop : kAllOnes;
    for (IDAURegionDescriptor& e : regionTable_) {
        // An emptied entry holds nothing and bounds nothing.
        if (e.empty()) continue;
        if (address > e.limit && e.limit > lo) lo = e.limit + 1;
        if (address < e.base && e.base < hi) hi = e.base - 1;
        if (e.holds(address)) return e;
    }
    IDAURegionDescriptor gap;
    gap.base = lo;
    gap.limit = hi;
    if (!inside) {
        // Outside the region space: answered, never entered.
        outside_ = gap;
        return outside_;
    }
    regionTable_.push_back(gap);
    return regionTable_.back();
}

template <uint32_t N>
void IDAU<N>::completeBeats(TransactionRecord& r) {
    if (r.beatResponses) std::memset(r.beatResponses, static_cast<uint8_t>(Tx_Result::OK), r.beats);
    r.beatsDone = r.beats;
}

template <uint32_t N>
Tx_Result IDAU<N>::readRegionDescriptor(ReadTransaction t) {
    TransactionRecord& r = *t.transaction;
    const uint64_t address = t.address;
    const uint64_t block = address & ~kBlockMask;
    const uint64_t offset = address - block;
    IDAURegionDescriptor* e = &findRegion(block);

    // Only descriptors of the table are granted: they stay where they are.
    if (e != &outside_) {
        r.readHostPointer = reinterpret_cast<uint8_t*>(e);
        r.grantRange = TransactionRecord::range(block, block + kBlockMask);
        r.readGrantValid = 1;
    }
    if (r.beats == 0 && r.log2Width < 0) return Tx_Result::OK;

    // From the current beat on: consecutive descriptor images, each of the region that holds
    // the address its 32-byte piece starts at.
    const uint32_t remaining = r.beats > r.beatsDone ? r.beats - r.beatsDone : 0;
    const uint64_t total = bytesOf(r, remaining);
    if (r.data && total != 0) {
        uint64_t done = std::min<uint64_t>(32 - offset, total);
        std::memcpy(r.data, reinterpret_cast<const uint8_t*>(e) + offset, done);
        while (done < total) {
            const uint64_t next = address + done;
            if (next < address) break;  // past the top of the address space
            if (next > e->limit || e->empty()) e = &findRegion(next);
            const uint64_t n = std::min<uint64_t>(32, total - done);
            std::memcpy(r.data + done, e, n);
            done += n;
        }
    }
    completeBeats(r);
    return Tx_Result::OK;
}

template <uint32_t N>
Tx_Result IDAU<N>::writeRegionDescriptor(WriteTransaction t) {
    TransactionRecord& r = *t.transaction;
    if (r.beatsDone != 0 || bytesOf(r, r.beats) != 32 || !r.data) return Tx_Result::ABORT;
    IDAURegionDescriptor written;
    std::memcpy(&written, r.data, sizeof written);
    const uint64_t c = written.base & ~kBlockMask;
    const uint64_t d = written.limit | kBlockMask;

    IDAURegionDescriptor& s = findRegion(c);
    IDAURegionDescriptor& p = findRegion(d);
    // Every block whose answer can change: the old extent of both trimmed entries.
    const uint64_t changedFirst = std::min(s.base, c);
    const uint64_t changedLast = std::max(p.limit, d);
    // Trimming at the ends of the space empties the entry instead of wrapping around.
    if (c == 0)
        makeEmpty(s);
    else
        s.limit = c - 1;
    if (d == kAllOnes)
        makeEmpty(p);
    else if (!p.empty())
        p.base = d + 1;
    IDAURegionDescriptor inserted = written;
    inserted.base = c;
    inserted.limit = d;
    regionTable_.push_back(inserted);

    invalidate_region_.setValue((c << 32) | (d & 0xFFFFFFFFu));
    // Masters holding direct access to a descriptor whose answer changed drop it.
    control_.revokePrefetch(changedFirst, changedLast);
    completeBeats(r);
    return Tx_Result::OK;
}

template class IDAU<256>;

// ---- factory ----

template <uint32_t N>
IDAUFactory<N>::IDAUFactory() {
    targetInfo_ = std::make_unique<ksnapi::SKIVTargetInfo_t>(0, "IDAU", "", "1.0", "IDAU", "Bus",
                                                             IDAU<N>::parameterCount());
    tq::TargetInfoEntry entry;
    entry.targetInfo = targetInfo_.get();
    entry.parameterCount = IDAU<N>::parameterCount();
    entry.parameters = IDAU<N>::parameterTable();
    targetInfos.push_back(entry);
}

template <uint32_t N>
IDAUFactory<N>::~IDAUFactory() = default;

template <uint32_t N>
tq::ComponentBase* IDAUFactory<N>::instantiate(const std::string& instanceName,
                                               tq::SimulationContext* context,
                                               const tq::Params& params) {
    return new IDAU<N>(instanceName, context, params);
}

template class IDAUFactory<256>;

IDAUFactory<256>* IDAU_GetFactory() { return new IDAUFactory<256>; }

}  // namespace pv
