#include "models/protection/LabellerIdauSecurity.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/pv/bus/DirectAccessProbe.h"
#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/scaffold/FirstSourceBehaviours.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using L = Component__LabellerIdauSecurity;
using pv::Tx_Result;
constexpr uint64_t kBlockMask = ~uint64_t(31);

constexpr ChildSpec kChildren[] = {
    child("pvbusmodifier", &factoryOf<&pv::PVBusModifier_GetFactory>),
    child("idau_busmaster", &factoryOf<&pv::BusMaster_GetFactory>),
    child("remap_busmaster", &factoryOf<&pv::BusMaster_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&L::pvbus_s>("pvbus_s", Slave),
    port<&L::pvbus_m>("pvbus_m", Master),
    port<&L::idau>("idau", Master),
    port<&L::idau_invalidate_region>("idau_invalidate_region", Slave),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&L::pvbus_s>(), at("pvbusmodifier", "pvbus_s")),
    connection(at("pvbusmodifier", "control"), own<&L::mapperControl>()),
    connection(at("pvbusmodifier", "pvbus_m"), own<&L::pvbus_m>()),
    connection(at("idau_busmaster", "pvbus_m"), own<&L::idau>()),
    connection(at("remap_busmaster", "pvbus_m"), own<&L::pvbus_m>()),
    connection(own<&L::idauMasterControl>(), at("idau_busmaster", "control")),
    connection(own<&L::remapMasterControl>(), at("remap_busmaster", "control")),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&L::initLabeller>(AfterChildren),
    onTerminate<&L::terminateLabeller>(AfterChildren),
};

// Bit 0 of the user flags stays, bit 1 is the label, bits 31..2 clear; the rest is kept.
void writeLabel(pv::TransactionAttributes& a, uint32_t label) {
    a.userFlags =
        (a.userFlags & ~uint64_t(0xFFFFFFFF)) | (a.userFlags & 1u) | (uint64_t(label) << 1);
}

// Bytes from `address` to `last` inclusive; the whole space saturates.
uint64_t bytesUpTo(uint64_t address, uint64_t last) {
    const uint64_t span = last - address;
    return span == ~uint64_t(0) ? span : span + 1;
}
}  // namespace

const ComponentDescription Component__LabellerIdauSecurity::description =
    QN_DESCRIPTION(LabellerIdauSecurity)
        .record("11.8.59", "", "")
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__LabellerIdauSecurity::Component__LabellerIdauSecurity(const char* name,
                                                                 tq::SimulationContext* context,
                                                                 const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    lastRegion = regionCache.end();
    construct();
}

// The generator belongs to the IDAU master, which outlives this body.
Component__LabellerIdauSecurity::~Component__LabellerIdauSecurity() { terminateLabeller(); }

void Component__LabellerIdauSecurity::bindBehaviours() {
    mapperControl.remap.bindMember<&L::remap>(this);
    idau_invalidate_region.setValue.bindMember<&L::invalidateRegionValue>(this);
}

void Component__LabellerIdauSecurity::initLabeller() {
    if (!idauObserver) idauObserver = std::make_unique<IdauBusObserver>(this);
    if (!regionRemapper) regionRemapper = std::make_unique<RemapRegionTrans>(this);
    if (!idauGenerator && !idauMasterControl.createTransactionGenerator.isUnbound())
        idauGenerator = idauMasterControl.createTransactionGenerator();
    if (!remapGenerator && !remapMasterControl.createRandomContextTransactionGenerator.isUnbound())
        remapGenerator = remapMasterControl.createRandomContextTransactionGenerator();
    if (idauGenerator) idauGenerator->setObserver(idauObserver.get());
    lastRegion = regionCache.end();
    hasLastRegion = false;
}

// The hook goes last: the mapper's handlers that still refer to it are released with it.
void Component__LabellerIdauSecurity::terminateLabeller() {
    if (idauGenerator) idauGenerator->setObserver(nullptr);
    idauGenerator = nullptr;
    remapGenerator = nullptr;
    idauObserver.reset();
    regionRemapper.reset();
}

// ---- regions ----

L::IdauRegionRecord Component__LabellerIdauSecurity::queryIdau(
    uint64_t block, const pv::TransactionAttributes& attributes) {
    ++idauQueries_;
    IdauRegionRecord record;
    // The IDAU grants direct access to its record; failing that, the record is read.
    pv::RequestHead head;
    pv::DirectAccessInfo info;
    if (idauGenerator->getDirectAccess(true, &attributes, &head, block, &info) && info.pointer &&
        info.first <= block && block + (sizeof record - 1) <= info.last) {
        std::memcpy(&record, info.pointer + (block - info.first), sizeof record);
        return record;
    }
    record = IdauRegionRecord{};
    uint8_t bytes[sizeof record] = {};
    if (idauGenerator->readBurst(block, bytes, 3, 4, false, nullptr))
        std::memcpy(&record, bytes, sizeof record);
    return record;
}

uint32_t Component__LabellerIdauSecurity::lookupRegion(uint64_t address,
                                                       const pv::TransactionAttributes& attributes,
                                                       uint64_t& size) {
    if (hasLastRegion && lastRegion->second.holds(address)) {
        size = bytesUpTo(address, lastRegion->second.last);
        return idauRegionLabel(static_cast<uint32_t>(lastRegion->second.attributes));
    }
    RegionCache::const_iterator hit = regionCache.lower_bound(address);
    if (hit != regionCache.end() && hit->second.first <= address) {
        lastRegion = hit;
        hasLastRegion = true;
        size = bytesUpTo(address, hit->second.last);
        return idauRegionLabel(static_cast<uint32_t>(hit->second.attributes));
    }
    if (idau.doReadAccess.isUnbound() || !idauGenerator) return 0;
    const IdauRegionRecord record = queryIdau(address & kBlockMask, attributes);
    // A record that does not hold the address is not kept: it would answer nothing later.
    if (!record.holds(address)) return 0;
    size = bytesUpTo(address, record.last);
    lastRegion = regionCache.emplace(record.last, record).first;
    hasLastRegion = true;
    return idauRegionLabel(static_cast<uint32_t>(lastRegion->second.attributes));
}

void Component__LabellerIdauSecurity::invalidateRegions(uint64_t first, uint64_t last) {
    if (last < first) {
        // An announcement that names no addresses: nothing cached can be trusted.
        regionCache.clear();
    } else {
        for (auto it = regionCache.lower_bound(first);
             it != regionCache.end() && it->second.first <= last;)
            it = regionCache.erase(it);
    }
    lastRegion = regionCache.end();
    hasLastRegion = false;
    mapperControl.allBusMapChanging();
}

// High half the first address, low half the last; a low half below the high half is {1, 0}.
void Component__LabellerIdauSecurity::invalidateRegionValue(uint64_t value) {
    uint64_t first = value >> 32;
    uint64_t last = value & 0xFFFFFFFFu;
    if (last < first) first = 1, last = 0;
    tq::range_t<uint64_t> range;
    range.first = first;
    range.last = last;
    if (idauObserver)
        idauObserver->rangeInvalidated(range);
    else
        invalidateRegions(first, last);
}

// ---- routing ----

uint32_t Component__LabellerIdauSecurity::remap(pv::RemapRequest& request) {
    pv::TransactionAttributes* live =
        request.liveAttributes ? request.liveAttributes : &request.attributes;
    uint64_t span = kPageSize;
    const uint32_t label = lookupRegion(request.getPageBase(), *live, span);
    if (!idauLabelPage(*live, label, span) && regionRemapper) {
        request.intermediary = regionRemapper.get();
        request.intermediaryContext = 0;
    }
    return 0;
}

Tx_Result Component__LabellerIdauSecurity::labelAndForward(uint64_t address,
                                                           pv::TransactionRecord* t,
                                                           const pv::TransactionAttributes& a,
                                                           bool isRead) {
    if (t->beats == 0) return Tx_Result::WONTPREFETCH;
    const uint64_t width = t->width();
    const uint64_t total = uint64_t(t->beats) * width;
    uint8_t* const data = t->beatsDone >= t->beats ? t->data : t->data - t->beatsDone * width;
    pv::RequestHead head;
    head.operation = t->operation;
    head.reserved0 = t->reserved0;
    head.reserved1 = t->reserved1;
    head.accessFlags = t->accessFlags;

    Tx_Result result = Tx_Result::OK;
    uint64_t done = 0;
    std::vector<uint8_t> pieceStatus;
    while (done < total && remapGenerator) {
        uint64_t span = 0;
        const uint32_t label = lookupRegion(address + done, a, span);
        // Nothing known of the address: the rest of the access is one piece, labelled 0.
        const uint64_t piece = span == 0 ? total - done : std::min(span, total - done);
        pv::RandomContextParams p;
        if (piece % width == 0) {
            p.log2Width = t->log2Width;
            p.beats = static_cast<uint32_t>(piece / width);
        } else {
            p.log2Width = 0;
            p.beats = static_cast<uint32_t>(piece);
        }
        p.data = data + done;
        // Each piece reports its beats into room of its own; the access's beats are filled in
        // below, one status per beat of the access.
        if (t->beatResponses) {
            pieceStatus.assign(p.beats, 0);
            p.beatResponses = pieceStatus.data();
        }
        pv::TransactionAttributes labelled = a;
        writeLabel(labelled, label);
        result = isRead ? remapGenerator->read(&labelled, &head, address + done, &p)
                        : remapGenerator->write(&labelled, &head, address + done, &p);
        if (result != Tx_Result::OK) break;
        done += piece;
    }
    if (!remapGenerator && total) result = Tx_Result::ABORT;
    if (t->beatResponses && width) {
        const uint64_t beatsDone = done / width;
        for (uint32_t b = 0; b < t->beats; ++b)
            t->beatResponses[b] = static_cast<uint8_t>(b < beatsDone ? Tx_Result::OK : result);
    }
    t->seekBeat(t->beats, true);
    return result;
}

void L::RemapRegionTrans::read(Tx_Result& out, uint64_t address, pv::TransactionRecord* t,
                               pv::RemapContextTransactionGenerator* next) {
    out = owner_->labelAndForward(address, t, next->attributes, true);
}

void L::RemapRegionTrans::write(Tx_Result& out, uint64_t address, pv::TransactionRecord* t,
                                pv::RemapContextTransactionGenerator* next) {
    out = owner_->labelAndForward(address, t, next->attributes, false);
}

QN_DEFINE_GENERATED_COMPONENT(LabellerIdauSecurity)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
