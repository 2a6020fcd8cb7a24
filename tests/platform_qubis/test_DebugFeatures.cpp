// Every described component's debug target names its "ETFR" register by the number a
// debugger uses, its position in the register table: reading that number as a text register
// reaches ETFR, as the engine's debugger helper does.
#include <gtest/gtest.h>

#include "framework/scaffold/GeneratedComponent.h"
#include "framework/skiv/SKIVBase.h"
#include "runtime/engine/SKIVUtils.h"
#include "tests/clocks/ClockBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace debug_features {

TEST(DebugFeatures, EveryDescribedComponentNamesItsEtfr) {
    clocktest::Simulation context;
    size_t withOwnRegisters = 0;
    for (const ComponentDescription* d : describedComponents()) {
        SCOPED_TRACE(d->name);
        tq::ComponentFactory* factory = d->getFactory();
        ASSERT_NE(factory, nullptr);
        std::unique_ptr<tq::ComponentBase> made(
            factory->instantiate(std::string("top:") + d->name, &context, tq::Params()));
        factory->release();
        auto* g = dynamic_cast<GeneratedComponent*>(made.get());
        ASSERT_NE(g, nullptr);
        g->configure(tq::Params());
        tq::SKIVBase* skiv = g->debugInterface();
        ASSERT_NE(skiv, nullptr);
        ksnapi::SKIVTargetFeatures_t f;
        ASSERT_EQ(skiv->SKIVXfaceGetFeatures(&f), ksnapi::SKIV_STATUS_OK);
        ASSERT_TRUE(f.nExtendedTargetFeaturesRegNumValid);
        const auto& infos = skiv->registerInfos();
        ASSERT_LT(f.nExtendedTargetFeaturesRegNum, infos.size());
        EXPECT_STREQ(infos[f.nExtendedTargetFeaturesRegNum].name, "ETFR");
        EXPECT_EQ(infos[f.nExtendedTargetFeaturesRegNum].display,
                  uint32_t(ksnapi::SKIV_REGTYPE_STRING));
        vov::SKIVUtils utils;
        utils.assign(skiv);
        std::string text = "unread";
        EXPECT_TRUE(utils.regStringRead(f.nExtendedTargetFeaturesRegNum, text));
        EXPECT_EQ(text, "");
        withOwnRegisters += d->registerTable.size() > 1;
        g->terminate();
    }
    EXPECT_GT(withOwnRegisters, 4u);
}

}  // namespace debug_features
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
