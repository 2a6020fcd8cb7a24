#include "models/memory/WarningMemory.h"

#include "framework/pv/slave/BusSlave.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using W = Component__WarningMemory;

constexpr ParameterSpec kParameters[] = {
    parameter<&W::warn_on_reads>(0x10000056, "warn_on_reads", "true", "Warn on reads"),
    parameter<&W::warn_on_writes>(0x10000057, "warn_on_writes", "true", "Warn on writes"),
    parameter<&W::abort_on_reads>(0x10000054, "abort_on_reads", "false",
                                  "Abort on reads (read 0 if false)"),
    parameter<&W::abort_on_writes>(0x10000055, "abort_on_writes", "false",
                                   "Abort on writes (ignore if false)"),
    parameter<&W::read_data>(0x10000059, "read_data", "0",
                             "Data to return on reads, if not aborting"),
    parameter<&W::warning>(0x10000058, "warning", "Invalid access", "Warning string"),
};
constexpr ChildSpec kChildren[] = {child("busslave", &factoryOf<&pv::BusSlave_GetFactory>)};
constexpr PortSpec kPorts[] = {port<&W::pvbus>("pvbus", Slave)};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&W::pvbus>(), at("busslave", "pvbus_s")),
    connection(at("busslave", "device"), own<&W::device>()),
};

// The byte count of an access as its messages give it: 0 for an access without data.
int byteCount(int32_t log2Width) { return log2Width < 0 ? 0 : 1 << log2Width; }

// The written value, little-endian, at the access width (8 bytes for anything wider). An access
// without data writes 0; nothing past the access is read.
uint64_t writtenValue(const pv::WriteTransaction& t) {
    const uint8_t* data = t.data();
    const int32_t w = t.log2Width();
    if (w < 0 || !data) return 0;
    const int n = w <= 2 ? 1 << w : 8;
    uint64_t value = 0;
    for (int i = n - 1; i >= 0; --i) value = (value << 8) | data[i];
    return value;
}
}  // namespace

const ComponentDescription Component__WarningMemory::description =
    QN_DESCRIPTION(WarningMemory)
        .record("11.8.59", "Memory that prints warnings, and RAZ/WIs or aborts", "Peripheral")
        .debugTargetVersion("1.0")
        .parameters(kParameters)
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring);

Component__WarningMemory::Component__WarningMemory(const char* name, tq::SimulationContext* context,
                                                   const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__WarningMemory::bindBehaviours() {
    device.read.bindMember<&W::read>(this);
    device.write.bindMember<&W::write>(this);
    device.debugRead.bindMember<&W::debugRead>(this);
    device.debugWrite.bindMember<&W::debugWrite>(this);
}

pv::Tx_Result Component__WarningMemory::read(pv::ReadTransaction t) {
    if (warn_on_reads)
        messagef(Warning, "%s: Read %d bytes from 0x%llx%s.\n", warning.c_str(),
                 byteCount(t.log2Width()), static_cast<unsigned long long>(t.getAddress()),
                 abort_on_reads ? ". Aborting" : "");
    return debugRead(t);
}

pv::Tx_Result Component__WarningMemory::write(pv::WriteTransaction t) {
    if (warn_on_writes)
        messagef(Warning, "%s: Write %d bytes 0x%llx to 0x%llx. %s.\n", warning.c_str(),
                 byteCount(t.log2Width()), static_cast<unsigned long long>(writtenValue(t)),
                 static_cast<unsigned long long>(t.getAddress()),
                 abort_on_writes ? "Aborting" : "Ignoring");
    return debugWrite(t);
}

pv::Tx_Result Component__WarningMemory::debugRead(pv::ReadTransaction t) {
    if (abort_on_reads) return pv::Tx_Result::ABORT;
    return t.completeWithValue64(static_cast<uint64_t>(read_data));
}

pv::Tx_Result Component__WarningMemory::debugWrite(pv::WriteTransaction) {
    return abort_on_writes ? pv::Tx_Result::ABORT : pv::Tx_Result::OK;
}

QN_DEFINE_GENERATED_COMPONENT(WarningMemory)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
