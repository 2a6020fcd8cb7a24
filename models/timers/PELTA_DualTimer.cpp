/*
 * Forwards each bus access to one of four dual timers and joins their clocks and interrupt lines
 * to the block's own ports. The busslave child passes accesses to read and write, which check the
 * width and alignment, let route pick the timer and offset, and issue a 32-bit access through that
 * timer's transaction generator. The generators exist from init to terminate, and outside that
 * time accesses are aborted.
 */
#include "models/timers/PELTA_DualTimer.h"

#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "models/timers/NUBRA_DualTimer.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using P = Component__PELTA_DualTimer;

constexpr uint32_t kSubWindow = 0x40;
// The fourth sub-window ends at 0xEF: from 0xF0 up every offset reaches dual timer 0 as it is,
// so that its identification words appear at their own offsets.
constexpr uint32_t kFirstDirect = 0xF0;

constexpr ForcedValue kWindow[] = {{"size", "0x1000"}};
// Dual timer n belongs to busmaster n. The wiring, masters and generators_ all use the same
// number, so a new pair has to be added to each and to kTimers.
constexpr ChildSpec kChildren[] = {
    ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
              &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_PELTA_DualTimer>},
    child("pelta_dualtimer0", &factoryOf<&NUBRA_DualTimer_GetFactory>),
    child("pelta_dualtimer1", &factoryOf<&NUBRA_DualTimer_GetFactory>),
    child("pelta_dualtimer2", &factoryOf<&NUBRA_DualTimer_GetFactory>),
    child("pelta_dualtimer3", &factoryOf<&NUBRA_DualTimer_GetFactory>),
    child("busmaster0", &factoryOf<&pv::BusMaster_GetFactory>),
    child("busmaster1", &factoryOf<&pv::BusMaster_GetFactory>),
    child("busmaster2", &factoryOf<&pv::BusMaster_GetFactory>),
    child("busmaster3", &factoryOf<&pv::BusMaster_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&P::irq_out0>("irq_out0", Master), port<&P::irq_out1>("irq_out1", Master),
    port<&P::irq_out2>("irq_out2", Master), port<&P::irq_out3>("irq_out3", Master),
    port<&P::irq_out4>("irq_out4", Master), port<&P::irq_out5>("irq_out5", Master),
    port<&P::irq_out6>("irq_out6", Master), port<&P::irq_out7>("irq_out7", Master),
    port<&P::clock>("clock", Slave),        port<&P::pvbus>("pvbus", Slave),
    port<&P::timer0>("timer0", Master),     port<&P::timer1>("timer1", Master),
    port<&P::timer2>("timer2", Master),     port<&P::timer3>("timer3", Master),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&P::clock>(), at("pelta_dualtimer0", "clock")),
    connection(own<&P::clock>(), at("pelta_dualtimer1", "clock")),
    connection(own<&P::clock>(), at("pelta_dualtimer2", "clock")),
    connection(own<&P::clock>(), at("pelta_dualtimer3", "clock")),
    connection(own<&P::timer0>(), at("pelta_dualtimer0", "pvbus")),
    connection(own<&P::timer1>(), at("pelta_dualtimer1", "pvbus")),
    connection(own<&P::timer2>(), at("pelta_dualtimer2", "pvbus")),
    connection(own<&P::timer3>(), at("pelta_dualtimer3", "pvbus")),
    connection(at("pelta_dualtimer0", "irq_out0"), own<&P::irq_out0>()),
    connection(at("pelta_dualtimer0", "irq_out1"), own<&P::irq_out1>()),
    connection(at("pelta_dualtimer1", "irq_out0"), own<&P::irq_out2>()),
    connection(at("pelta_dualtimer1", "irq_out1"), own<&P::irq_out3>()),
    connection(at("pelta_dualtimer2", "irq_out0"), own<&P::irq_out4>()),
    connection(at("pelta_dualtimer2", "irq_out1"), own<&P::irq_out5>()),
    connection(at("pelta_dualtimer3", "irq_out0"), own<&P::irq_out6>()),
    connection(at("pelta_dualtimer3", "irq_out1"), own<&P::irq_out7>()),
    connection(own<&P::pvbus>(), at("busslave", "pvbus_s")),
    connection(at("busslave", "device"), own<&P::device>()),
    connection(at("busmaster0", "pvbus_m"), own<&P::timer0>()),
    connection(at("busmaster1", "pvbus_m"), own<&P::timer1>()),
    connection(at("busmaster2", "pvbus_m"), own<&P::timer2>()),
    connection(at("busmaster3", "pvbus_m"), own<&P::timer3>()),
    connection(own<&P::masters>(0), at("busmaster0", "control")),
    connection(own<&P::masters>(1), at("busmaster1", "control")),
    connection(own<&P::masters>(2), at("busmaster2", "control")),
    connection(own<&P::masters>(3), at("busmaster3", "control")),
};
// The generators are requested once the bus masters have been initialised and are deleted while
// the masters still exist.
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&P::createGenerators>(AfterChildren),
    onTerminate<&P::destroyGenerators>(BeforeChildren),
};
}  // namespace

const ComponentDescription Component__PELTA_DualTimer::description =
    QN_DESCRIPTION(PELTA_DualTimer)
        .record("1.0", "", "")
        .debugTargetVersion("11.8.59")
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__PELTA_DualTimer::Component__PELTA_DualTimer(const char* name,
                                                       tq::SimulationContext* context,
                                                       const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__PELTA_DualTimer::bindBehaviours() {
    device.read.bindMember<&P::read>(this);
    device.write.bindMember<&P::write>(this);
    // Debug accesses use the same functions, so they keep the same width and alignment rules and
    // are issued downstream as ordinary accesses.
    device.debugRead.bindMember<&P::read>(this);
    device.debugWrite.bindMember<&P::write>(this);
}

P::Route Component__PELTA_DualTimer::route(uint32_t offset) {
    // Has to come before the division, which would send 0xF0 to timer 3 and turn 0x100 into timer
    // 4, one past the end of generators_.
    if (offset >= kFirstDirect) return {0, offset};
    // Offset 0x4C gives timer 1 and offset 0x0C. The last offset decoded this way, 0xEF, gives
    // timer 3 and offset 0x2F.
    const unsigned n = offset / kSubWindow;
    return {n, offset - n * kSubWindow};
}

// Narrow reads take their lanes of the word read downstream. Nothing is answered without a
// generator (before init, after terminate). A failed downstream read is not passed on: the access
// completes with 0, as a write's downstream result is ignored.
pv::Tx_Result Component__PELTA_DualTimer::read(pv::ReadTransaction t) {
    const int32_t w = t.log2Width();
    // The width is tested first because a shift by a negative count is undefined. The mask is then
    // 0, 1 or 3 for one, two or four bytes: a halfword at 0x42 passes, one at 0x43 is aborted.
    if (w < 0 || w > 2 || (t.address & ((uint64_t(1) << w) - 1)) != 0) return pv::Tx_Result::ABORT;
    // Rounded down to the word, since only 32-bit reads are issued: a byte read at 0x46 is routed
    // as 0x44, to timer 1 at offset 4.
    const Route r = route(static_cast<uint32_t>(t.address) & ~3u);
    pv::TransactionGenerator* g = generators_[r.timer];
    if (!g) return pv::Tx_Result::ABORT;
    uint32_t value = 0;
    // Also drops whatever a failed read may have left in value.
    if (!g->read32(r.offset, &value)) value = 0;
    return t.completeWithValue32(value);
}

pv::Tx_Result Component__PELTA_DualTimer::write(pv::WriteTransaction t) {
    // Stricter than read: only whole aligned words are taken, as a narrower write would have no
    // data for the other lanes of the word issued downstream.
    if (t.log2Width() != 2 || (t.address & 3) != 0 || !t.data()) return pv::Tx_Result::ABORT;
    const uint8_t* d = t.data();
    // The byte at the lowest address is the least significant: 78 56 34 12 becomes 0x12345678.
    // Each byte is widened before its shift, so that d[3] is not shifted into the sign bit of an
    // int.
    const uint32_t value =
        uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
    const Route r = route(static_cast<uint32_t>(t.address));
    pv::TransactionGenerator* g = generators_[r.timer];
    if (!g) return pv::Tx_Result::ABORT;
    static_cast<void>(g->write32(r.offset, value));
    return pv::Tx_Result::OK;
}

// Once: a second init keeps the generators it has.
void Component__PELTA_DualTimer::createGenerators() {
    for (unsigned n = 0; n < kTimers; ++n)
        if (!generators_[n] && !masters[n].createTransactionGenerator.isUnbound())
            generators_[n] = masters[n].createTransactionGenerator();
}

// Before the bus masters' own terminate; a generator deleted tells its master.
void Component__PELTA_DualTimer::destroyGenerators() {
    for (pv::TransactionGenerator*& g : generators_) {
        // Deleting null does nothing, so a second terminate passes over the entries. Setting the
        // entry to null makes later accesses abort and lets a later init create a new generator.
        delete g;
        g = nullptr;
    }
}

QN_DEFINE_GENERATED_COMPONENT(PELTA_DualTimer)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
