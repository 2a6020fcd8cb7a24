// The four components against the platform's port lists, and each one's whole life cycle made
// through its factory (configure, init with the RAM checkpoint, reset, terminate).
#include <gtest/gtest.h>

#include <algorithm>

#include "models/gpio/NUBRA_GPIO.h"
#include "models/memory/RAMDevice.h"
#include "models/memory/WarningMemory.h"
#include "models/system/NUBRA_SysCtrl.h"
#include "tests/generated_ports/PortLists.h"
#include "tests/platform_memory/MemoryBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace descriptions {

const ComponentDescription* const kComponents[] = {
    &Component__WarningMemory::description,
    &Component__RAMDevice::description,
    &Component__NUBRA_SysCtrl::description,
    &Component__NUBRA_GPIO::description,
};

TEST(PlatformMemoryDescriptions, PortListsAndFactories) {
    busbench::NullContext context;
    for (const ComponentDescription* d : kComponents) {
        SCOPED_TRACE(d->name);
        EXPECT_EQ(findDescribedComponent(d->name), d);
        const port_lists::ExpectedComponent* expected = port_lists::findPortList(d->name);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(port_lists::compareDescription(*d, *expected), "");

        tq::ComponentFactory* factory = d->getFactory();
        ASSERT_NE(factory, nullptr);
        std::unique_ptr<tq::ComponentBase> made(
            factory->instantiate(std::string("top:") + d->name, &context, tq::Params()));
        factory->release();
        auto* g = dynamic_cast<GeneratedComponent*>(made.get());
        ASSERT_NE(g, nullptr);
        std::vector<std::string> names = port_lists::publishedNames(*expected);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(port_lists::tableNames(*g), names);
        g->configure(tq::Params());
        ASSERT_NE(g->debugInterface(), nullptr);
        g->init();
        g->reset(0);
        g->terminate();
        EXPECT_EQ(g->debugInterface(), nullptr);
    }
}

// The RAM device's checkpoint is answered through its debug interface from init on, and no
// longer once terminate has released it.
TEST(PlatformMemoryDescriptions, RamCheckpointFollowsTheDebugInterface) {
    busbench::NullContext context;
    Component__RAMDevice ram("top.ram", &context, tq::Params());
    ram.configure(tq::Params());
    tq::SKIVBase* skiv = ram.debugInterface();
    ASSERT_NE(skiv, nullptr);
    EXPECT_EQ(skiv->ObtainInterface("CheckpointInterface0", 0, nullptr), nullptr);
    ram.init();
    EXPECT_EQ(skiv->ObtainInterface("CheckpointInterface0", 0, nullptr),
              static_cast<cp::CheckpointInterface*>(ram.checkpoint()));
    ram.terminate();
    EXPECT_EQ(ram.checkpoint(), nullptr);
}

// A part of the memory whose storage cannot be reached fails a debugger access instead of
// answering success with nothing copied.
TEST(PlatformMemoryDescriptions, RamDebugAccessWithoutStorageFails) {
    busbench::NullContext context;
    tq::Params p;
    p["size"] = 0x1000;
    Component__RAMDevice ram("top.ram", &context, p);
    ram.init();
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(ram.writeBytes(0xFFE, bytes, 4));
    uint8_t back[4] = {};
    EXPECT_TRUE(ram.readBytes(0xFFE, back, 4));
    EXPECT_EQ(back[3], 4);
    ASSERT_TRUE(ram.slaveControl.disconnectFrom(ram.getChildren()[0]->findPort("control")));
    EXPECT_FALSE(ram.readBytes(0, back, 4));
    EXPECT_FALSE(ram.writeBytes(0, bytes, 4));
    uint64_t values[4] = {};
    EXPECT_NE(ram.debugRead(0, 0, 0, 4, values, false, {}), 0u);
}

}  // namespace descriptions
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
