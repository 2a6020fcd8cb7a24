// Registers and parameters described through the services holder, on the real resource and
// event add-ons, read by a client over the in-process hub.
#include <gtest/gtest.h>

#include "OrviTestHub.h"
#include "debug/orvi/services/OrviInstanceEvent.h"
#include "debug/orvi/services/OrviInstanceResource.h"
#include "debug/orvi/services/OrviRegisterEvents.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "protocol/orvi/OrviRequest.h"

using namespace orvitest;

namespace {

struct Registers {
    OrviErrorCode read(const ResourceInfo& info, ResourceReadResult& result) {
        readIds.push_back(info.rscId);
        result.data.push_back(0x1000 + info.rscId);
        return E_ok;
    }
    std::vector<uint64_t> readIds;
};

TEST(OrviServicesRegisters, RegistersFieldsAndParameters) {
    installOrviServiceAddOnCreators();
    TestHub hub;
    testing::internal::CaptureStdout();
    OrviInstance component(&hub, "component.uart", 2);
    OrviInstance client(&hub, "client", 2);
    testing::internal::GetCapturedStdout();
    OrviInstanceServices& s = component.getServices();
    EXPECT_NE(s.findAddOn(OrviInstanceServices::kEvent), nullptr);  // came with the holder
    EXPECT_EQ(s.findAddOn(OrviInstanceServices::kResource), nullptr);

    // Without a group the resource add-on refuses.
    try {
        s.addParameter("p", 32, "");
        ADD_FAILURE();
    } catch (OrviInternalError& e) {
        EXPECT_EQ(e.getMessage(), OrviInstanceResource::kNoGroup);
    }
    Registers regs;
    s.setDefaultRegisterReadDelegate(
        ResourceReadDelegate::bind<Registers, &Registers::read>(&regs));
    s.beginResourceGroup("Core", "Core registers");
    OrviRegisterHandle ctrl = s.addRegister("CTRL", 32, "Control", 0x10, 7);
    OrviRegisterHandle data = s.addRegister("DATA", 8, "Data");
    OrviFieldHandle enable = ctrl.addField("EN", 0, 1, "Enable");
    OrviFieldHandle mode = ctrl.addField("MODE", 2, "Mode");
    ResourceInfo& param = s.addParameter("baud", 32, "Baud rate");
    ResourceInfo& name = s.addStringParameter("name", "Name");
    OrviRegisterHandle text = s.addStringRegister("ID", "Identity");
    OrviRegisterHandle none = s.addNoValueRegister("SEP", "Separator", "---");

    EXPECT_TRUE(ctrl.info().registerInfo.hasAddressOffset);
    EXPECT_EQ(ctrl.info().registerInfo.addressOffset, 0x10u);
    EXPECT_EQ(ctrl.info().registerInfo.canonicalRn, 7u);
    EXPECT_FALSE(data.info().registerInfo.hasAddressOffset);
    EXPECT_FALSE(data.info().registerInfo.hasCanonicalRn);
    EXPECT_EQ(enable.info().parentRscId, ctrl.rscId);
    EXPECT_EQ(enable.info().registerInfo.lsbOffset, 0u);
    EXPECT_EQ(mode.info().registerInfo.lsbOffset, ResourceInfo::kNone);
    EXPECT_TRUE(enable.info().isRegister);
    EXPECT_TRUE(param.isParameter);
    EXPECT_EQ(name.type, "string");
    EXPECT_EQ(text.info().type, "string");
    EXPECT_EQ(none.info().type, "noValue");
    EXPECT_EQ(none.info().format, "---");

    // A client reads the register and its field: both through the register's delegate.
    OrviRequest request;
    request.beginRequest("resource_read", component.getInstId());
    request.params().addMember(OrviU64JsonKey("rscIds"),
                               std::vector<uint64_t>{ctrl.rscId, enable.rscId});
    ASSERT_TRUE(client.sendRequestAndWait(request, false)) << client.getLastErrorMessage();
    EXPECT_EQ(regs.readIds, (std::vector<uint64_t>{ctrl.rscId, enable.rscId}));
}

TEST(OrviServicesRegisters, ValueFieldSizesFromBitWidths) {
    struct Case {
        uint64_t width;
        uint64_t size;
    } cases[] = {{0, 0}, {5, 1}, {12, 2}, {24, 4}, {32, 4}, {33, 8}, {64, 8}};
    for (const Case& c : cases) EXPECT_EQ(registerEventFieldSize(c.width), c.size) << c.width;
    EXPECT_STREQ(registerEventFieldType("numericSigned"), "int");
    EXPECT_STREQ(registerEventFieldType("noValue"), "uint");
}

// Finalised sources on the real event add-on: their value field types and sizes.
TEST(OrviServicesRegisters, RegisterEventSources) {
    installOrviServiceAddOnCreators();
    OrviInstance component(nullptr, "", 2);
    OrviInstanceServices& s = component.getServices();
    OrviRegisterEvents& records = *s.get<OrviRegisterEvents>();
    s.beginResourceGroup("Core", "Core registers");
    auto finalizedValueField = [&](const char* source,
                                   const char* fieldName) -> EventSourceFieldInfo {
        OrviInstanceEvent* events = s.find<OrviInstanceEvent>();
        if (const EventSourceInfo* info = events->findEventSource(source))
            for (const EventSourceFieldInfo& f : info->fields)
                if (f.name == fieldName) return f;
        ADD_FAILURE() << source;
        return EventSourceFieldInfo();
    };

    records.beginRegisterReadEvent("R32", "reads");
    s.addRegister("A", 32, "");
    s.addRegister("B", 12, "");
    records.finalizeRegisterReadEvents();
    EventSourceFieldInfo r32 = finalizedValueField("R32", "VALUE");
    EXPECT_EQ(r32.type, "uint");
    EXPECT_EQ(r32.size, 4u);

    records.beginRegisterUpdateEvent("WIDE", "updates");
    s.addRegister("C", 128, "");
    s.addRegister("D", 32, "");
    records.finalizeRegisterUpdateEvents();
    EXPECT_EQ(finalizedValueField("WIDE", "OLD_VALUE").type, "bytes");
    EXPECT_EQ(finalizedValueField("WIDE", "NEW_VALUE").type, "bytes");
    EXPECT_EQ(finalizedValueField("WIDE", "NEW_VALUE").size, 0u);
    EXPECT_EQ(finalizedValueField("WIDE", "REGISTER").enums.size(), 2u);

    records.beginRegisterReadEvent("MIXED", "");
    s.addStringRegister("S", "");
    s.addRegister("N", 32, "");
    try {
        records.finalizeRegisterReadEvents();
        ADD_FAILURE();
    } catch (OrviInternalError& e) {
        EXPECT_EQ(e.getMessage(), "Register event has mismatched resource types");
    }
    // The failed source stays pending; the sources finalised before it stay added.
    EXPECT_THROW(records.finalizeRegisterReadEvents(), OrviInternalError);
    EXPECT_NE(s.find<OrviInstanceEvent>()->findEventSource("R32"), nullptr);
}

}  // namespace
