// Parameter objects and target descriptions of factories, and the register layer of
// hand-written components.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/skiv/BasicTargetInfo.h"
#include "framework/skiv/SKIVInterface.h"
#include "framework/tq/trace/ComponentTrace.h"

namespace {

using namespace tq;
using namespace ksnapi;

struct Divider : BasicTargetInfo {
    int populations = 0;
    void populate() override {
        ++populations;
        setPeripheral("ClockDivider", "Divides a clock", nullptr);
        addIntegerParameter("mul", 0, -1, 1, "Multiplier");
        addStringParameter("9lives-x", "a\"b", 1, "say \"hi\"\n");
        addBoolParameter("on", true, 0, "");
    }
};

TEST(BasicTargetInfo, RecordsAreBuiltOnceOnFirstUse) {
    Divider d;
    EXPECT_EQ(d.dumpParameterDescriptions(), "");  // does not populate
    const SKIVTargetInfo_t* t = d.getTargetInfo();
    EXPECT_EQ(d.populations, 1);
    EXPECT_STREQ(t->targetName, "ClockDivider");
    EXPECT_STREQ(t->version, "11.8.59");
    EXPECT_STREQ(t->componentType, "Peripheral");
    EXPECT_EQ(t->numberOfParameters, 3u);
    const SKIVParameterInfo_t* p = d.getParameterInfos();
    EXPECT_EQ(p, d.getParameterInfos());
    EXPECT_EQ(p[1].id, 1u);
    EXPECT_STREQ(p[3].name, "");  // the closing cleared record
    auto prefixed = d.getParameterInfosWithPrefix("cpu0.");
    EXPECT_STREQ(prefixed[0].name, "cpu0.mul");
    EXPECT_NE(prefixed.get(), d.getParameterInfosWithPrefix("cpu0.").get());
    const TargetInfoEntry& cpu = d.addCpuTarget(2);
    EXPECT_STREQ(cpu.targetInfo->instanceName, "cpu2");
    EXPECT_EQ(cpu.parameters, p);
    EXPECT_EQ(d.populations, 1);
}

TEST(BasicTargetInfo, DescriptionText) {
    Divider d;
    d.getParameterCount();
    EXPECT_EQ(d.dumpParameterDescriptions(),
              "PARAMETER {\n"
              "        name( \"mul\" ),\n"
              "        description( \"Multiplier\" ),\n"
              "        type( uint64_t ),\n"
              "        default( 0x0000000000000001 ),    min( 0x0000000000000000),    max( "
              "0xffffffffffffffff)\n"
              "        } mul;\n"
              "PARAMETER {\n"
              "        name( \"9lives-x\" ),\n"
              "        description( \"say \\\"hi\\\"\\n\" ),\n"
              "        type( string ),\n"
              "        default( \"a\\\"b\" )\n"
              "        } _9lives_x;\n"
              "PARAMETER {\n"
              "        name( \"on\" ),\n"
              "        description( \"\" ),\n"
              "        type( bool ),\n"
              "        default( true )\n"
              "        } on;\n");
}

TEST(SKIVParameter, Rot13AndEnabling) {
    ROT13SKIVParameter p("Frperg-Anzr", SKIV_PARAM_INT, "Uvqqra 42", 0, 0, 1, 0, "");
    EXPECT_STREQ(p.info().name, "Secret-Name");
    EXPECT_STREQ(p.info().description, "Hidden 42");
    std::unique_ptr<SKIVParameter> copy(p.clone());
    EXPECT_STREQ(copy->info().name, "Secret-Name");
    EXPECT_EQ(dynamic_cast<ROT13SKIVParameter*>(copy.get()), nullptr);
    EXPECT_TRUE(BasicSKIVParameter("a", 1, "", 0, 0, 0, 0, "").isEnabled());
    EXPECT_FALSE(BasicSKIVParameter("a", 1, "", 0, 0, 0, 0, "", "QN_SKIV_TEST_UNSET").isEnabled());
}

// A power-policy-like component: registers read by their number into a 32-bit word.
struct Unit : tv::SKIVInterface {
    std::vector<uint32_t> reads;
    Unit() : tv::SKIVInterface("PPUBase", nullptr) {}
    uint32_t readRegister(uint32_t value, void* data, uint64_t) override {
        reads.push_back(value);
        std::memcpy(data, &value, 4);
        return 0;
    }
};

uint32_t otherWrite(void*, uint32_t, void*, uint64_t) { return 0; }

TEST(SKIVInterface, RegistersFieldsAndDelegates) {
    Unit unit;
    tv::RegisterAccessDelegate write{&unit, &otherWrite};
    unit.setRegisterGroup("Control", {}, write, false);
    unit.setRegisterGroup("Control", {}, {}, false);  // an empty write keeps the previous one
    const uint32_t a = unit.addRegister("PWPR", 0x10, 32, "policy", 0, false);
    const uint32_t b = unit.addRegister("PWCR", 0x14, 32, "control", 0, false);
    const uint32_t f = unit.addField("EN", 0, 1, "enable", false);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(f, b + 1);
    EXPECT_EQ(unit.getBinding(f)->value, 0x14u);
    EXPECT_EQ(unit.getBinding(b)->write.function, &otherWrite);
    EXPECT_EQ(unit.getRegisterName(f), "EN");
    EXPECT_EQ(unit.getRegisterName(99), "");
    EXPECT_EQ(tv::SKIVInterface::splitSymbols("ON,OFF,").size(), 3u);
    EXPECT_TRUE(tv::SKIVInterface::splitSymbols("").empty());
    // A read through the base ends in readRegister with the register's value.
    const SKIVBase::RegisterEntry& e = unit.registerTable()[a];
    uint8_t bytes[4] = {};
    EXPECT_EQ(e.readFunc.function(e.readFunc.object, e.storage, bytes, false), 0u);
    EXPECT_EQ(unit.reads, std::vector<uint32_t>{0x10});
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(unit.registerInfos()[b].details.count, 1u);  // the field made it compound
}

TEST(SKIVInterface, ComponentTraceAndDefaultHooks) {
    SKIVBase base("top.cpu", nullptr);
    EXPECT_EQ(base.ObtainInterface("ComponentTraceInterface1", 2, nullptr),
              &base.getComponentTrace());
    EXPECT_EQ(base.ObtainInterface("tq.ComponentTrace", 0, nullptr), &base.getComponentTrace());
    EXPECT_STREQ(base.getComponentTrace().GetTargetName(), "SKIV");
    testing::internal::CaptureStderr();
    EXPECT_EQ(base.ObtainInterface("ComponentTraceInterface1", 3, nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("available (2)"), std::string::npos);
    testing::internal::CaptureStdout();
    uint64_t v = 0;
    EXPECT_EQ(base.RegisterRead(0, &v, 0), SKIV_STATUS_CmdNotSupported);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SKIVBase::RegisterRead not implemented for component 'top.cpu'\n");
}

}  // namespace
