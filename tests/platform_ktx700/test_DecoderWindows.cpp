// Window rows of a composite's wiring, driven through real bus accesses: a bus master on the
// composite's "pvbus_s", a bus decoder child whose windows lead to two RAM children and out
// through the composite's own master port to a recording memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedComponentFactory.h"
#include "framework/scaffold/GeneratedPorts.h"
#include "models/memory/RAMDevice.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/clocks/ClockBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(WindowRig)
class Component__WindowRig : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__WindowRig(const char* name, tq::SimulationContext* context, const tq::Params& params)
        : GeneratedComponent(name, context, params, description) {
        construct();
    }

    PVBus_EA pvbus_s;
    PVBus_EA out;

  private:
    QN_GENERATED_MEMBERS_END
};

namespace {
using W = Component__WindowRig;
constexpr ChildSpec kRigChildren[] = {
    child("decoder", &factoryOf<&pv::BusDecoder_GetFactory>),
    child("ram_a", &factoryOf<&RAMDevice_GetFactory>),
    child("ram_b", &factoryOf<&RAMDevice_GetFactory>),
};
constexpr PortSpec kRigPorts[] = {
    port<&W::pvbus_s>("pvbus_s", Slave),
    port<&W::out>("out", Master),
};
constexpr ConnectionSpec kRigWiring[] = {
    connection(own<&W::pvbus_s>(), at("decoder", "pvbus_s")),
    window("decoder", 0x0, 0xFFFFFFFF, 0x0, 0xFFFFFFFF, own<&W::out>()),
    window("decoder", 0x10000, 0x13FFF, 0x0000, 0x3FFF, at("ram_a", "pvbus")),
    // Made later, so it wins over the middle of the window before.
    window("decoder", 0x11000, 0x11FFF, 0x7000, 0x7FFF, at("ram_b", "pvbus")),
    // A child that is no decoder, then a target port that is not there: neither is made.
    window("ram_a", 0x20000, 0x20FFF, 0x000, 0xFFF, at("ram_b", "pvbus")),
    window("decoder", 0x30000, 0x30FFF, 0x000, 0xFFF, at("ram_a", "missing")),
    // Rows after the refused ones are still made; an identity remap keeps the address.
    window("decoder", 0x50000, 0x50FFF, 0x50000, 0x50FFF, at("ram_b", "pvbus")),
    // A plain row with an end that is not there: not made either.
    connection(at("ram_a", "pvbus"), at("ram_b", "missing", 3)).times(2),
};
}  // namespace

const ComponentDescription Component__WindowRig::description =
    QN_DESCRIPTION(WindowRig)
        .record("11.8.59", "Window rig", "Bus")
        .children(kRigChildren)
        .ports(kRigPorts)
        .connections(kRigWiring);

QN_DEFINE_GENERATED_COMPONENT(WindowRig)

namespace {

struct FactoryDeleter {
    void operator()(tq::ComponentFactory* f) const { f->release(); }
};

clocktest::Simulation& simulation() {
    static clocktest::Simulation s;
    return s;
}

struct Rig {
    Rig() {
        testing::internal::CaptureStdout();
        std::unique_ptr<tq::ComponentFactory, FactoryDeleter> factory(WindowRig_GetFactory());
        made.reset(static_cast<Component__WindowRig*>(
            factory->instantiate("top.rig", &simulation(), tq::Params())));
        messages = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(made->out.connectTo(&outside));
        std::unique_ptr<tq::ComponentFactory, FactoryDeleter> masters(pv::BusMaster_GetFactory());
        cpu.reset(static_cast<pv::BusMaster*>(masters->instantiate("top.cpu", &simulation(), {})));
        EXPECT_TRUE(cpu->pvbus_m().connectTo(&made->pvbus_s));
        generator = cpu->control().createTransactionGenerator();
        made->init();
    }
    ~Rig() {
        cpu.reset();  // the master's channels before the hops they run through
        made.reset();
    }
    Component__RAMDevice& ram(size_t i) {
        return *dynamic_cast<Component__RAMDevice*>(made->getChildren().at(i));
    }

    busbench::RecordingMemory outside{0x10000};
    std::unique_ptr<Component__WindowRig> made;
    std::unique_ptr<pv::BusMaster> cpu;
    pv::TransactionGenerator* generator = nullptr;
    std::string messages;
};

TEST(DecoderWindows, AccessesReachTheTargetOfTheNewestWindowAtItsRemappedOffset) {
    Rig rig;
    enum Where { RamA, RamB, Outside };
    struct Case {
        uint64_t address;
        Where where;
        uint64_t offset;
    };
    const Case cases[] = {
        {0x10000, RamA, 0x0000},     {0x10FFC, RamA, 0x0FFC},     {0x11000, RamB, 0x7000},
        {0x11FFC, RamB, 0x7FFC},     {0x12000, RamA, 0x2000},     {0x13FFC, RamA, 0x3FFC},
        {0x20000, Outside, 0x20000}, {0x30000, Outside, 0x30000}, {0x50004, RamB, 0x50004},
        {0x0FFFC, Outside, 0x0FFFC}, {0x14000, Outside, 0x14000},
    };
    uint32_t value = 0xA5000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << c.address);
        ++value;
        const size_t before = rig.outside.seen.size();
        ASSERT_TRUE(rig.generator->write(c.address, 2, &value, false, nullptr));
        if (c.where == Outside) {
            ASSERT_EQ(rig.outside.seen.size(), before + 1);
            EXPECT_EQ(rig.outside.seen.back().address, c.offset);
            continue;
        }
        EXPECT_EQ(rig.outside.seen.size(), before);
        uint32_t stored = 0;
        ASSERT_TRUE(rig.ram(c.where == RamA ? 1 : 2)
                        .readBytes(c.offset, reinterpret_cast<uint8_t*>(&stored), 4));
        EXPECT_EQ(stored, value);
        uint32_t back = 0;
        ASSERT_TRUE(rig.generator->read(c.address, 2, &back, false, nullptr));
        EXPECT_EQ(back, value);
    }
}

TEST(DecoderWindows, RefusedRowsAreReportedWithTheirNamesAndCountedAmongTheRows) {
    Rig rig;
    EXPECT_NE(rig.messages.find("top.rig: address window 0x20000..0x20fff of ram_a to ram_b.pvbus "
                                "not made: no bus decoder of that name"),
              std::string::npos)
        << rig.messages;
    EXPECT_NE(rig.messages.find("top.rig: address window 0x30000..0x30fff of decoder to "
                                "ram_a.missing not made: no such target port"),
              std::string::npos)
        << rig.messages;
    for (const char* element : {"[3]", "[4]"})
        EXPECT_NE(rig.messages.find(std::string("top.rig: connection ram_a.pvbus to "
                                                "ram_b.missing[3] not made: no port "
                                                "ram_b.missing") +
                                    element),
                  std::string::npos)
            << rig.messages;
    EXPECT_EQ(describedConnectionCount(Component__WindowRig::description), 9u);  // a loop of 2
    // The decoder holds the four windows that were made, and nothing else.
    auto* decoder = dynamic_cast<pv::BusDecoder*>(rig.made->getChildren().at(0));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->rangeCount(), 4u);
    EXPECT_EQ(decoder->defaultRange(), nullptr);
}

}  // namespace
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
