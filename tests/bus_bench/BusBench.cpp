/*
 * Builds a small real bus from master to memories, drives reads and writes through it, and
 * provides a memory that logs what reaches it. The constructor creates the components, connects
 * them from the master down, opens both memories, pulses the mapper's reset and then takes the
 * generator through which the access helpers go. Page decisions come back to the bench through the
 * remap callback. The recording memory works apart from the bench: its access callbacks attach a
 * handler to a channel, and the handler copies bytes and logs the access.
 */
#include "tests/bus_bench/BusBench.h"

#include <gtest/gtest.h>

#include <cstring>

namespace busbench {

namespace {
BusBench::Options contextOnly(bool withContext) {
    BusBench::Options o;
    o.withContext = withContext;
    return o;
}
}  // namespace

BusBench::BusBench(bool withContext) : BusBench(contextOnly(withContext)) {}

BusBench::BusBench(const Options& options) {
    tq::SimulationContext* c =
        options.withContext ? (options.context ? options.context : &context) : nullptr;
    pv::BusMasterFactory* masterFactory = pv::BusMaster_GetFactory();
    master.reset(static_cast<pv::BusMaster*>(masterFactory->instantiate("top.cpu.master", c, {})));
    masterFactory->release();
    auto* mapperFactory = pv::PVBusModifier_GetFactory();
    mapper.reset(
        static_cast<Modifier*>(mapperFactory->instantiate("top.map", c, options.mapperParams)));
    mapperFactory->release();
    decoder = std::make_unique<pv::BusDecoder>("top.dec");
    ram0 = std::make_unique<pv::BusSlave>("top.ram0", c, kRamSize, 3);
    ram1 = std::make_unique<pv::BusSlave>("top.ram1", c, kRamSize, 3);

    mapper->controlPort().remap.bindMember<&BusBench::remap>(this);
    EXPECT_TRUE(master->pvbus_m().connectTo(&mapper->slavePort(0)));
    EXPECT_TRUE(mapper->masterPort(0).connectTo(&decoder->slavePort()));
    // Range ends are inclusive, hence the -1: ram1 takes 0x10000000 to 0x100FFFFF and sees it as 0
    // to 0xFFFFF.
    tq::Port* r0 = decoder->mapRange(kRam0Base, kRam0Base + kRamSize - 1, 0, kRamSize - 1);
    tq::Port* r1 = decoder->mapRange(kRam1Base, kRam1Base + kRamSize - 1, 0, kRamSize - 1);
    if (options.exclusiveMonitor) {
        // Only the path to ram0 gains this hop; ram1 hangs directly on the decoder either way.
        monitor =
            std::make_unique<pv::PVBusExclusiveMonitor>("top.monitor", c, options.monitorParams);
        EXPECT_TRUE(r0 && r0->connectTo(&monitor->slavePort()));
        EXPECT_TRUE(monitor->masterPort().connectTo(&ram0->pvbus_s()));
    } else {
        EXPECT_TRUE(r0 && r0->connectTo(&ram0->pvbus_s()));
    }
    EXPECT_TRUE(r1 && r1->connectTo(&ram1->pvbus_s()));
    for (pv::BusSlave* ram : {ram0.get(), ram1.get()})
        ram->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);

    // The mapper's initial reset, before any traffic.
    mapper->resetPort().setValue(tq::Signal::Set);
    mapper->resetPort().setValue(tq::Signal::Clear);

    generator = master->control().createTransactionGenerator();
}

BusBench::~BusBench() {
    // Upstream first: the master's channels are released before the hops they run through.
    master.reset();
    // Members would otherwise be destroyed in reverse order of declaration, memories before
    // master, so these explicit resets must stay. The generator pointer is already dangling here,
    // as it went with the master.
    mapper.reset();
    decoder.reset();
    monitor.reset();
    ram0.reset();
    ram1.reset();
}

uint32_t BusBench::remap(pv::RemapRequest& request) {
    ++remaps;
    // The same decision holds for both directions, so grants may cover both.
    request.bothDirections = 1;
    // The hook is looked up on each call, so a test may install it after construction. It runs
    // after bothDirections is set and can therefore clear it for a one-way decision.
    return remapHook ? remapHook(request) : 0;
}

uint32_t BusBench::read32(uint64_t address) {
    uint32_t value = 0;
    EXPECT_TRUE(generator->read32(address, &value)) << std::hex << address;
    return value;
}

void BusBench::write32(uint64_t address, uint32_t value) {
    EXPECT_TRUE(generator->write32(address, value)) << std::hex << address;
}

namespace {
// Counts the bytes a uint64_t can carry for an access: width 2 gives 4, width 4 (16 bytes) is
// capped at 8, and a negative width gives 0.
size_t bytesOfWidth(int32_t log2Width) {
    return log2Width < 0 ? 0 : log2Width > 3 ? 8 : size_t(1) << log2Width;
}
}  // namespace

bool BusBench::readValue(uint64_t address, int32_t log2Width, uint64_t& value, bool debug) {
    uint8_t bytes[16];
    std::memset(bytes, 0xEE, sizeof bytes);
    // On failure the caller's value is left untouched.
    if (!generator->read(address, log2Width, bytes, debug, nullptr)) return false;
    value = 0;
    // Runs from the highest byte down, so bytes 0x34, 0x12 at width 1 become 0x1234.
    for (size_t i = bytesOfWidth(log2Width); i-- > 0;) value = (value << 8) | bytes[i];
    return true;
}

bool BusBench::writeValue(uint64_t address, int32_t log2Width, uint64_t value, bool debug) {
    uint8_t bytes[16];
    std::memset(bytes, 0xEE, sizeof bytes);
    std::memcpy(bytes, &value, bytesOfWidth(log2Width));
    return generator->write(address, log2Width, bytes, debug, nullptr);
}

// ---- recording memory ----

RecordingMemory::RecordingMemory(uint64_t size, uint8_t fill) : bytes(size, fill) {
    // The callbacks and both end handlers keep this object's address, so it must not be copied or
    // moved once built.
    doReadAccess.bindMember<&RecordingMemory::open<pv::AccessRead>>(this);
    doWriteAccess.bindMember<&RecordingMemory::open<pv::AccessWrite>>(this);
}

// One channel per page, ending here: every later access of the page comes to serve().
template <class A>
pv::Tx_Result RecordingMemory::open(pv::DownstreamRequest<A>* request) {
    request->channel->restrictToPage(request->address);
    pv::Tx_Result out = pv::Tx_Result::Undefined;
    if constexpr (A::isRead)
        request->forwardToPath(out, &readEnd_);
    else
        request->forwardToPath(out, &writeEnd_);
    return out;
}

template <class A>
void RecordingMemory::End<A>::handle(pv::Tx_Result& out, pv::DownstreamRequest<A>* request) {
    out = owner_->serve(request);
}

template <class A>
pv::Tx_Result RecordingMemory::serve(pv::DownstreamRequest<A>* request) {
    pv::TransactionRecord* t = request->transaction;
    // Probes without beats (bus discovery among them) carry nothing to record.
    if (t->beats == 0) return pv::Tx_Result::OK;
    // A burst makes one entry, with its start address and beat count, logged before any byte
    // moves.
    seen.push_back(
        {request->address, A::isRead, t->beats, t->log2Width, request->channel->attributes});
    const uint64_t width = t->width();
    for (uint32_t b = 0; b < t->beats; ++b) {
        // Without a data buffer nothing is copied, yet the access is still logged and each beat
        // completes as OK.
        uint8_t* beat = t->data ? t->data + b * width : nullptr;
        for (uint64_t i = 0; beat && i < width; ++i) {
            uint8_t& cell = bytes[(request->address + b * width + i) % bytes.size()];
            if constexpr (A::isRead)
                beat[i] = cell;
            else
                cell = beat[i];
        }
        if (t->beatResponses) t->beatResponses[b] = static_cast<uint8_t>(pv::Tx_Result::OK);
    }
    t->beatsDone = t->beats;
    return pv::Tx_Result::OK;
}

}  // namespace busbench
