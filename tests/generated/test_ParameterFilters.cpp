// The platform's filter classes and the filters at work in front of a child's debug interface.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/scaffold/ParameterFilters.h"
#include "framework/scaffold/ParameterIds.h"
#include "tests/generated/TestComponents.h"

using namespace KDR_TQB2_QXEv8M_QKT_NMS;
using namespace KDR_TQB2_QXEv8M_QKT_NMS::test_components;

namespace parameter_filters_test {

std::vector<std::string> namesOf(ksnapi::SKIV& skiv) {
    ksnapi::SKIVParameterInfo_t listed[8];
    uint32_t count = 0;
    EXPECT_EQ(skiv.SKIVGetParameters(0, 8, &count, listed), ksnapi::SKIV_STATUS_OK);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.push_back(ksnapi::recordText(listed[i].name));
    return names;
}

TEST(PlatformParameterFilters, EveryClassOfTheTable) {
    ASSERT_EQ(parameterFilterClassCount, 104u);
    std::set<std::string> names;
    for (size_t i = 0; i < parameterFilterClassCount; ++i) {
        names.insert(parameterFilterClasses[i].name);
        std::unique_ptr<GeneratedParameterFilter> filter(parameterFilterClasses[i].make());
        ASSERT_NE(filter, nullptr);
    }
    EXPECT_EQ(names.size(), 104u) << "class names are unique";
    for (const char* name : {"ParameterFilter_busslave_of_PVBusSlave_to_NUBRA_GPIO",
                             "ParameterFilter_kdr_tqb2_of_KDR_TQB2_to_KDR_TQB2_QXEv8M_QKT",
                             "ParameterFilter_qubis_systemcontrol_of_QUBIS_SystemControl_to_KTX700",
                             "ParameterFilter_bus_slave_of_PVBusSlave_to_RAMDevice",
                             "ParameterFilter_idler_of_GUIPoll_to_TQB2_Visualisation"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

TEST(PlatformParameterFilters, GpioConnectionTestTakesOverTheTestEnable) {
    const ParameterFilter_GPIO0_port_trans_of_GPIO_Port_Transfer_to_GPIO_Connection_Test f0;
    const ParameterFilter_GPIO1_port_test_of_GPIO1_Connection_Test_to_GPIO_Connection_Test f1;
    const GeneratedParameterFilter* const filters[] = {&f0, &f1};
    for (const GeneratedParameterFilter* filter : filters) {
        ASSERT_EQ(filter->size(), 1u);
        const ksnapi::SKIVParameterInfo_t* e = filter->findEntry("GPIO_test_enable");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id, 0x50000069u);
        EXPECT_EQ(e->id & 0x3FFFFFFFu, parameter_ids::GPIO_test_enable & 0x3FFFFFFFu);
        EXPECT_EQ(parameter_ids::GPIO_test_enable, 0x10000069u);
        EXPECT_EQ(ksnapi::recordText(e->name), "GPIO_test_enable");
        EXPECT_EQ(e->dataType, ksnapi::SKIV_PARAM_BOOL);
        EXPECT_EQ(ksnapi::recordText(e->description), "Enable GPIO connection test");
        EXPECT_EQ(e->isRunTime, 0u);
        EXPECT_EQ(static_cast<uint64_t>(e->minValue), 0x8000000000000000ull);
        EXPECT_EQ(static_cast<uint64_t>(e->maxValue), 0x7FFFFFFFFFFFFFFFull);
        EXPECT_EQ(e->defaultValue, 0);
        EXPECT_EQ(ksnapi::recordText(e->defaultString), "false");
    }
    // The child's own definition disappears from the parent's view.
    ParameterDebugDouble child(leafParameterDefinitions(), "");
    GeneratedParameterProxy proxy(&child, &f0);
    EXPECT_EQ(namesOf(child), (std::vector<std::string>{"GPIO_test_enable", "size", "label"}));
    EXPECT_EQ(namesOf(proxy), (std::vector<std::string>{"size", "label"}));
}

TEST(ParameterProxy, ListsRedescribesAndHides) {
    ParameterDebugDouble child(leafParameterDefinitions(), "");
    const ParameterFilter_leaf0_of_TestLeaf_to_TestComposite filter;
    GeneratedParameterProxy proxy(&child, &filter);
    ksnapi::SKIVParameterInfo_t listed[8];
    uint32_t count = 0;
    ASSERT_EQ(proxy.SKIVGetParameters(0, 8, &count, listed), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(count, 1u) << "taken over and fixed parameters are hidden";
    EXPECT_EQ(listed[0].id, kSizeId);
    EXPECT_EQ(ksnapi::recordText(listed[0].name), "size");
    EXPECT_EQ(ksnapi::recordText(listed[0].description), "Window size");
    EXPECT_EQ(listed[0].minValue, 16);
    EXPECT_EQ(listed[0].maxValue, 4096);
    EXPECT_EQ(listed[0].defaultValue, 256);
}

TEST(ParameterProxy, SetsAreClampedAndFixedParametersRefused) {
    ParameterDebugDouble child(leafParameterDefinitions(), "");
    const ParameterFilter_leaf0_of_TestLeaf_to_TestComposite filter;
    GeneratedParameterProxy proxy(&child, &filter);
    struct Case {
        ksnapi::SKIVParameterValue_t value;
        ksnapi::SKIVReturn_t status;
        int64_t arrives;  // -1: nothing arrives
    };
    const Case cases[] = {
        {ksnapi::SKIVParameterValue_t(kSizeId, ksnapi::SKIV_PARAM_INT, 100000),
         ksnapi::SKIV_STATUS_OK, 4096},
        {ksnapi::SKIVParameterValue_t(kSizeId, ksnapi::SKIV_PARAM_INT, 3), ksnapi::SKIV_STATUS_OK,
         16},
        {ksnapi::SKIVParameterValue_t(kSizeId, ksnapi::SKIV_PARAM_INT, 1000),
         ksnapi::SKIV_STATUS_OK, 1000},
        // Booleans are never clamped, even by an entry with their id.
        {ksnapi::SKIVParameterValue_t(parameter_ids::GPIO_test_enable, ksnapi::SKIV_PARAM_BOOL, 7),
         ksnapi::SKIV_STATUS_OK, 7},
        {ksnapi::SKIVParameterValue_t(kLabelId, ksnapi::SKIV_PARAM_STRING, 0, "mine"),
         ksnapi::SKIV_STATUS_IllegalArgument, -1},
    };
    for (const Case& c : cases) {
        child.received.clear();
        ksnapi::SKIVParameterValue_t value = c.value;
        ksnapi::SKIVFactoryErrorMessage_t error;
        EXPECT_EQ(proxy.SKIVSetParameters(1, &value, &error), c.status) << c.value.parameterID;
        if (c.arrives < 0) {
            EXPECT_TRUE(child.received.empty());
            EXPECT_EQ(error.erroneousParameterId, kLabelId);
            EXPECT_EQ(ksnapi::recordText(error.message),
                      std::string(GeneratedParameterProxy::kFixedParameterMessage) + "label");
            EXPECT_EQ(error.severity, ksnapi::SKIVFACT_SEVERITY_ERROR);
        } else {
            ASSERT_EQ(child.received.size(), 1u);
            EXPECT_EQ(child.received[0].intValue, c.arrives);
        }
    }
    // A refused parameter refuses the whole call; nothing of it reaches the child.
    child.received.clear();
    ksnapi::SKIVParameterValue_t both[2] = {
        ksnapi::SKIVParameterValue_t(kSizeId, ksnapi::SKIV_PARAM_INT, 20),
        ksnapi::SKIVParameterValue_t(kLabelId, ksnapi::SKIV_PARAM_STRING, 0, "mine")};
    EXPECT_EQ(proxy.SKIVSetParameters(2, both, nullptr), ksnapi::SKIV_STATUS_IllegalArgument);
    EXPECT_TRUE(child.received.empty());
}

constexpr FilterEntrySpec invertedEntries[] = {
    intFilterEntry("size", filterEntryId(kSizeId, FilterOverride), "d", 10, 5, 7)};
struct InvertedRangeFilter : GeneratedParameterFilter {
    InvertedRangeFilter() : GeneratedParameterFilter(filterEntries(invertedEntries)) {}
};

struct EmptyFilter : GeneratedParameterFilter {
    EmptyFilter() : GeneratedParameterFilter(kNoFilterEntries) {}
};

TEST(ParameterProxy, EmptyTableAndInvertedRangeChangeNothing) {
    ParameterDebugDouble child(leafParameterDefinitions(), "");
    const EmptyFilter empty;
    GeneratedParameterProxy proxy(&child, &empty);
    EXPECT_EQ(namesOf(proxy), namesOf(child));
    ksnapi::SKIVParameterValue_t value(kSizeId, ksnapi::SKIV_PARAM_INT, -5);
    EXPECT_EQ(proxy.SKIVSetParameters(1, &value, nullptr), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(child.received.size(), 1u);
    EXPECT_EQ(child.received[0].intValue, -5);

    const InvertedRangeFilter inverted;
    GeneratedParameterProxy invertedProxy(&child, &inverted);
    child.received.clear();
    value.intValue = 1000;
    EXPECT_EQ(invertedProxy.SKIVSetParameters(1, &value, nullptr), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(child.received.size(), 1u);
    EXPECT_EQ(child.received[0].intValue, 1000);
}

constexpr FilterEntrySpec otherIdEntries[] = {
    intFilterEntry("size", filterEntryId(0x10000077, FilterOverride), "Other", 1, 2, 1)};
struct OtherIdFilter : GeneratedParameterFilter {
    OtherIdFilter() : GeneratedParameterFilter(filterEntries(otherIdEntries)) {}
};

TEST(ParameterProxy, RedescribedDefinitionKeepsTheChildsIdAndName) {
    ParameterDebugDouble child(leafParameterDefinitions(), "");
    const OtherIdFilter filter;
    GeneratedParameterProxy proxy(&child, &filter);
    ksnapi::SKIVParameterInfo_t listed[8];
    uint32_t count = 0;
    ASSERT_EQ(proxy.SKIVGetParameters(0, 8, &count, listed), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(listed[1].id, kSizeId);
    EXPECT_EQ(ksnapi::recordText(listed[1].name), "size");
    EXPECT_EQ(ksnapi::recordText(listed[1].description), "Other");
}

TEST(ParameterProxy, DeletingTheProxyLeavesChildAndFilterUsable) {
    ParameterDebugDouble child(leafParameterDefinitions(), "");
    const ParameterFilter_leaf0_of_TestLeaf_to_TestComposite filter;
    delete new GeneratedParameterProxy(&child, &filter);
    EXPECT_EQ(namesOf(child).size(), 3u);
    EXPECT_EQ(filter.size(), 3u);
    GeneratedParameterProxy again(&child, &filter);
    EXPECT_EQ(namesOf(again), std::vector<std::string>{"size"});
}

}  // namespace parameter_filters_test
