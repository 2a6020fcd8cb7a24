#include "tests/generated_desc/TestPeripheral.h"

#include "framework/pv/slave/BusSlave.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {

using P = Component__TestPeripheral;
using namespace test_peripheral;

// Declaration order, not id order.
constexpr ParameterSpec kParameters[] = {
    parameter<&P::enable>(kEnableId, "enable", "true", "Enable the device"),
    parameter<&P::divider>(kDividerId, "divider", "0x10", "Clock divider").range(1, 0x100),
    parameter<&P::offset>(kOffsetId, "offset", "-2", "Signed offset").range(-8, 8),
    parameter<&P::size>(kSizeId, "size", "0x100000000", "Window size"),
    parameter<&P::label>(kLabelId, "label", "dev", "Label"),
};

constexpr RegisterSpec kRegisters[] = {
    reg<&P::ctrl>("CTRL", 0x0, 0x0, "Control").onWrite<&P::writeCtrl>(),
    reg<&P::status>("STATUS", 0x4, 0x0, "Status").readOnly(),
    reg<&P::data>("DATA", 0x8, 0x0, "Data, counts its reads").onRead<&P::readData>(),
    reg<&P::id>("ID", 0xC, kIdValue, "Identification").readOnly(),
};

constexpr ForcedValue kBusSlave[] = {{"size", "0x1000"}};
constexpr ChildSpec kChildren[] = {
    child("busslave", &factoryOf<&pv::BusSlave_GetFactory>, kBusSlave),
};

constexpr PropertyValue kProperties[] = {{"has_implicit_clk_in", "0"}};

constexpr ComponentDescription kAligned =
    QN_DESCRIPTION(TestPeripheral)
        .record("11.8.59", "Register test peripheral", "Peripheral")
        .debugTargetVersion("1.0")
        .parameters(kParameters)
        .registers(kRegisters, ReadAligned, WriteAligned, "busslave")
        .unmappedRegisters(unmapped<&P::readUnmapped, &P::writeUnmapped>())
        .children(kChildren)
        .properties(kProperties);

}  // namespace

const ComponentDescription Component__TestPeripheral::description = kAligned;
const ComponentDescription Component__TestPeripheral::wordAccessDescription =
    kAligned.registers(kRegisters, ReadWord, WriteWord, "busslave");
const ComponentDescription Component__TestPeripheral::openAccessDescription =
    kAligned.registers(kRegisters, ReadOpen, WriteOpen, "busslave");

Component__TestPeripheral::Component__TestPeripheral(const char* name,
                                                     tq::SimulationContext* context,
                                                     const tq::Params& params,
                                                     const ComponentDescription& variant)
    : GeneratedComponent(name, context, params, variant) {
    construct();
}

uint32_t Component__TestPeripheral::readData() { return data + ++dataReads; }

void Component__TestPeripheral::writeCtrl(uint32_t value) {
    ctrl = value & 0xFF;
    status = ctrl ? 1 : 0;
}

uint32_t Component__TestPeripheral::readUnmapped(uint32_t at) {
    ++unmappedReads;
    lastUnmappedOffset = at;
    return 0xDEAD0000 | at;
}

void Component__TestPeripheral::writeUnmapped(uint32_t at, uint32_t) {
    ++unmappedWrites;
    lastUnmappedOffset = at;
}

QN_DEFINE_GENERATED_COMPONENT(TestPeripheral)

const ComponentDescription Component__TestBare::description =
    QN_DESCRIPTION(TestBare).record("11.8.59", "Or Gate", "Signals");

Component__TestBare::Component__TestBare(const char* name, tq::SimulationContext* context,
                                         const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

QN_DEFINE_GENERATED_COMPONENT(TestBare)

namespace {
constexpr FilterEntrySpec kPerFilter[] = {
    boolFilterEntry("enable", filterEntryId(test_peripheral::kEnableId, FilterTakenOver),
                    "Enable the device", false),
    stringFilterEntry("label", filterEntryId(test_peripheral::kLabelId, FilterFixed), "Label",
                      "fixed"),
    intFilterEntry("divider", filterEntryId(test_peripheral::kDividerId, FilterOverride),
                   "Divider of the holder", 2, 4, 3),
};
constexpr ParameterSpec kHolderParameters[] = {
    parameter<&Component__TestHolder::enable>(test_peripheral::kEnableId, "enable", "false",
                                              "Enable the device"),
};
tq::ComponentFactory* countedPeripheralFactory() {
    ++test_peripheral::holderChildFactoriesMade;
    return TestPeripheral_GetFactory();
}
constexpr ChildSpec kHolderChildren[] = {
    filteredChild<ParameterFilter_per_of_TestPeripheral_to_TestHolder>("per",
                                                                       &countedPeripheralFactory),
};
}  // namespace

int test_peripheral::holderChildFactoriesMade = 0;

ParameterFilter_per_of_TestPeripheral_to_TestHolder::
    ParameterFilter_per_of_TestPeripheral_to_TestHolder()
    : GeneratedParameterFilter(filterEntries(kPerFilter)) {}

const ComponentDescription Component__TestHolder::description =
    QN_DESCRIPTION(TestHolder)
        .record("11.8.59", "Holds a peripheral", "Other")
        .parameters(kHolderParameters)
        .children(kHolderChildren);

Component__TestHolder::Component__TestHolder(const char* name, tq::SimulationContext* context,
                                             const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

QN_DEFINE_GENERATED_COMPONENT(TestHolder)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
