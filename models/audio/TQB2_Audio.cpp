/*
 * Puts a placeholder audio peripheral on the bus: accesses arrive at pvbus, pass through the
 * busslave child and come back to the device port, where the members bound in bindBehaviours
 * answer them. No handler looks at the address or touches state, so accesses may come in any
 * order.
 */
#include "models/audio/TQB2_Audio.h"

#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using A = Component__TQB2_Audio;

// Replaces any "busslave.size" the user gave.
constexpr ForcedValue kWindow[] = {{"size", "4096"}};
constexpr ChildSpec kChildren[] = {
    ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
              &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_TQB2_Audio>},
};
constexpr PortSpec kPorts[] = {port<&A::pvbus>("pvbus", Slave)};
// The child sits between the two ports; without the second connection its accesses would have no
// route to the handlers below.
constexpr ConnectionSpec kWiring[] = {
    connection(own<&A::pvbus>(), at("busslave", "pvbus_s")),
    connection(at("busslave", "device"), own<&A::device>()),
};
}  // namespace

const ComponentDescription Component__TQB2_Audio::description =
    QN_DESCRIPTION(TQB2_Audio)
        .record("11.8.59", "TQB2 Audio.", "Peripheral")
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring);

Component__TQB2_Audio::Component__TQB2_Audio(const char* name, tq::SimulationContext* context,
                                             const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__TQB2_Audio::bindBehaviours() {
    device.read.bindMember<&A::read>(this);
    device.write.bindMember<&A::write>(this);
    device.debugRead.bindMember<&A::debugRead>(this);
    device.debugWrite.bindMember<&A::debugWrite>(this);
}

// A driver polling for a bit to clear gets through at once; one polling for a bit to set does not.
pv::Tx_Result Component__TQB2_Audio::read(pv::ReadTransaction t) {
    return t.completeWithValue32(0);
}

pv::Tx_Result Component__TQB2_Audio::write(pv::WriteTransaction) { return pv::Tx_Result::OK; }

// Forwarding has no side effects, because read changes no member.
pv::Tx_Result Component__TQB2_Audio::debugRead(pv::ReadTransaction t) { return read(t); }

pv::Tx_Result Component__TQB2_Audio::debugWrite(pv::WriteTransaction t) { return write(t); }

QN_DEFINE_GENERATED_COMPONENT(TQB2_Audio)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
