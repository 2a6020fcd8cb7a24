/*
 * Answers bus reads and writes to a small register block and passes a second bus window straight
 * on to video memory. Register accesses enter at "leds", go through a bus slave to "leds1" and end
 * in read and write, which hand them to readLedsRegister and writeLedsRegister. Those fetch or set
 * the LED and switch words through the LEDS and DIP_switches ports at the moment of the access, so
 * no copy here can go stale. Video memory accesses meet no code of this component.
 */
#include "models/display/TQB2_VGA.h"

#include "framework/pv/slave/BusSlave.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using V = Component__TQB2_VGA;

constexpr ParameterSpec kParameters[] = {
    parameter<&V::sccIdAN>(0x1000005a, "SCC_ID.AN", "0x0",
                           "SCC_ID[15:4], Primary part number i.e. Application Note number")
        .range(0, 4095),
    parameter<&V::sccIdVariant>(0x1000005b, "SCC_ID.Variant", "0x0",
                                "SCC_ID[23:20], X in the FGPA version 'rXpY'")
        .range(0, 15),
    parameter<&V::sccIdRevision>(0x1000005c, "SCC_ID.Revision", "0x1",
                                 "SCC_ID[3:0], Y in the FGPA version 'rXpY'")
        .range(0, 15),
};
constexpr ChildSpec kChildren[] = {
    child("pvbusslave1", &factoryOf<&pv::BusSlave_GetFactory>),
    child("pvbusslave", &factoryOf<&pv::BusSlave_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&V::pvbus>("pvbus", Slave), port<&V::leds>("leds", Slave),
    port<&V::leds1>("leds1", Slave), port<&V::VGA_memory>("VGA_memory", Master),
    port<&V::LEDS>("LEDS", Master),  port<&V::DIP_switches>("DIP_switches", Master),
};
// The slave numbering runs opposite to what one may expect: "pvbusslave1" serves the registers and
// ends at this component's own leds1 handlers, while "pvbusslave" forwards "pvbus" to the master
// port VGA_memory.
constexpr ConnectionSpec kWiring[] = {
    connection(own<&V::pvbus>(), at("pvbusslave", "pvbus_s")),
    connection(at("pvbusslave", "device"), own<&V::VGA_memory>()),
    connection(own<&V::leds>(), at("pvbusslave1", "pvbus_s")),
    connection(at("pvbusslave1", "device"), own<&V::leds1>()),
};
}  // namespace

const ComponentDescription Component__TQB2_VGA::description =
    QN_DESCRIPTION(TQB2_VGA)
        .record("11.8.59", "VGA display interface between main bus and visualisation.", "Other")
        .parameters(kParameters)
        .unmappedRegisters(unmapped<&V::readLedsRegister, &V::writeLedsRegister>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring);

Component__TQB2_VGA::Component__TQB2_VGA(const char* name, tq::SimulationContext* context,
                                         const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__TQB2_VGA::bindBehaviours() {
    leds1.read.bindMember<&V::read>(this);
    leds1.write.bindMember<&V::write>(this);
    leds1.debugRead.bindMember<&V::debugRead>(this);
    leds1.debugWrite.bindMember<&V::debugWrite>(this);
}

// The fields can be ORed because the parameter ranges keep them apart and the base has zeros in
// their places. Number 0x209 with variant 0 and revision 1 gives 0x41042091.
uint32_t Component__TQB2_VGA::sccId() const {
    return kSccIdBase | (sccIdVariant << 20) | (sccIdAN << 4) | sccIdRevision;
}

uint32_t Component__TQB2_VGA::readLedsRegister(uint32_t offset) {
    switch (offset) {
        case kLedsOffset:
            return LEDS.getValue();
        case kSwitchesOffset:
            return DIP_switches.getValue();
        case kIdentityOffset:
            return kIdentityWord;
        case kSccIdOffset:
            return sccId();
        default:
            return 0;
    }
}

void Component__TQB2_VGA::writeLedsRegister(uint32_t offset, uint32_t value) {
    if (offset == kLedsOffset) LEDS.setValue(value);
}

pv::Tx_Result Component__TQB2_VGA::read(pv::ReadTransaction t) {
    // Rounding down lets a narrow read inside a word find its register: 0x00E reads the switch
    // word at 0x00C. Addresses of 4 GiB and above read 0 instead of being cut to 32 bits and
    // aliasing a register.
    const uint64_t word = t.getAddress() & ~uint64_t(3);
    return t.completeWithValue32(word >> 32 ? 0 : registerRead(static_cast<uint32_t>(word)));
}

pv::Tx_Result Component__TQB2_VGA::write(pv::WriteTransaction t) {
    // Only the bytes written reach the LEDs: a narrow write is zero-extended.
    if (t.getAddress() == kLedsOffset) registerWrite(kLedsOffset, writtenWord(t));
    return pv::Tx_Result::OK;
}

pv::Tx_Result Component__TQB2_VGA::debugRead(pv::ReadTransaction) { return pv::Tx_Result::OK; }

pv::Tx_Result Component__TQB2_VGA::debugWrite(pv::WriteTransaction) { return pv::Tx_Result::OK; }

QN_DEFINE_GENERATED_COMPONENT(TQB2_VGA)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
