/*
 * Supplies the leaf, composite and board that the factory tests query and instantiate. Each
 * factory is driven by a description struct: initializeInfo lists the type's own static records
 * and then its children, and instantiate creates the component. Filters act in two places, on
 * child entries when a parent's list is built and on leaf0's parameters in the composite's
 * constructor. Destructors append to one shared log and list builds raise global counters; neither
 * is reset here, so a test has to clear them or compare with an earlier value.
 */
#include "tests/generated/TestComponents.h"

#include <algorithm>

#include "framework/scaffold/ParameterIds.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace test_components {

std::vector<std::string>& teardownLog() {
    static std::vector<std::string> log;
    return log;
}

int leafInfoBuilds = 0;
int compositeInfoBuilds = 0;
int boardInfoBuilds = 0;

ParameterDebugDouble::ParameterDebugDouble(std::vector<ksnapi::SKIVParameterInfo_t> definitions,
                                           std::string logName)
    : SKIV2Proxy(nullptr), definitions(std::move(definitions)), logName(std::move(logName)) {}

ParameterDebugDouble::~ParameterDebugDouble() {
    // An empty name writes nothing, so a double can go unlogged.
    if (!logName.empty()) teardownLog().push_back(logName);
}

ksnapi::SKIVReturn_t ParameterDebugDouble::SKIVGetParameters(uint32_t startIndex,
                                                             uint32_t desiredNumOfParams,
                                                             uint32_t* actualNumOfParams,
                                                             ksnapi::SKIVParameterInfo_t* params) {
    if (!actualNumOfParams || !params) return ksnapi::SKIV_STATUS_IllegalArgument;
    uint32_t n = 0;
    // A start index at or past the end is not an error: with three definitions, start 1 and room
    // for 5 writes two records and reports 2, while start 3 reports 0, both with OK.
    for (size_t i = startIndex; i < definitions.size() && n < desiredNumOfParams; ++i)
        params[n++] = definitions[i];
    *actualNumOfParams = n;
    return ksnapi::SKIV_STATUS_OK;
}

ksnapi::SKIVReturn_t ParameterDebugDouble::SKIVSetParameters(
    uint32_t parameterCount, ksnapi::SKIVParameterValue_t* parameters,
    ksnapi::SKIVFactoryErrorMessage_t*) {
    // Values are appended in call order without checking ids against definitions, so repeated sets
    // of one parameter all stay in received.
    for (uint32_t i = 0; i < parameterCount; ++i) received.push_back(parameters[i]);
    return ksnapi::SKIV_STATUS_OK;
}

// The order here is the one the tests expect when no filter applies. The size default of 0x1000
// (4096) is the leaf's own; leaf0 gets 256 from the composite's filter instead.
std::vector<ksnapi::SKIVParameterInfo_t> leafParameterDefinitions() {
    return {
        ksnapi::SKIVParameterInfo_t(parameter_ids::GPIO_test_enable, "GPIO_test_enable",
                                    ksnapi::SKIV_PARAM_BOOL, "Enable the test", 0, INT64_MIN,
                                    INT64_MAX, 0, "false"),
        ksnapi::SKIVParameterInfo_t(kSizeId, "size", ksnapi::SKIV_PARAM_INT, "Size in bytes", 0, 0,
                                    0xFFFFFFFF, 0x1000, ""),
        ksnapi::SKIVParameterInfo_t(kLabelId, "label", ksnapi::SKIV_PARAM_STRING, "A label", 0, 0,
                                    0, 0, "leaf"),
    };
}

namespace {

// A taken-over or fixed entry drops the parameter from the child's listed entry, while an override
// entry stays visible with the new description and bounds. The integers are minimum, maximum and
// default: 16, 4096, 256.
constexpr FilterEntrySpec leafFilterEntries[] = {
    boolFilterEntry("GPIO_test_enable",
                    filterEntryId(parameter_ids::GPIO_test_enable, FilterTakenOver),
                    "Enable GPIO connection test", false),
    stringFilterEntry("label", filterEntryId(kLabelId, FilterFixed), "A label", "fixed"),
    intFilterEntry("size", filterEntryId(kSizeId, FilterOverride), "Window size", 16, 4096, 256),
};

// Keys are relative to the composite, so their prefix must match the instance names given to
// addChild below. The range 32 to 64 replaces the 16 to 4096 that the composite's own filter
// already put on leaf0.
constexpr FilterEntrySpec compositeFilterEntries[] = {
    intFilterEntry("leaf0.size", filterEntryId(kSizeId, FilterOverride), "Leaf window", 32, 64, 48),
    intFilterEntry("leaf1.size", filterEntryId(kSizeId, FilterFixed), "Leaf window", 0, 0, 0),
};

// Shared records of each type, built once per process.
struct TypeRecords {
    ksnapi::SKIVTargetInfo_t target;
    std::vector<ksnapi::SKIVParameterInfo_t> parameters;
};

const TypeRecords& leafRecords() {
    static const TypeRecords records{ksnapi::SKIVTargetInfo_t(0, "TestLeaf"),
                                     leafParameterDefinitions()};
    return records;
}

const TypeRecords& compositeRecords() {
    static const TypeRecords records{
        ksnapi::SKIVTargetInfo_t(0, "TestComposite"),
        {ksnapi::SKIVParameterInfo_t(parameter_ids::GPIO_test_enable, "GPIO_test_enable",
                                     ksnapi::SKIV_PARAM_BOOL, "Enable GPIO connection test", 0,
                                     INT64_MIN, INT64_MAX, 0, "false")}};
    return records;
}

const TypeRecords& boardRecords() {
    static const TypeRecords records{ksnapi::SKIVTargetInfo_t(0, "TestBoard"), {}};
    return records;
}

// The factory gets pointers into r, so r must outlive it; the function-local statics above do.
void addOwn(ComponentFactoryBase& factory, const TypeRecords& r) {
    factory.addOwnTargetInfo(&r.target, static_cast<uint32_t>(r.parameters.size()),
                             r.parameters.data());
}

struct LeafDescription {
    static void initializeInfo(ComponentFactoryBase& factory) {
        ++leafInfoBuilds;
        addOwn(factory, leafRecords());
    }
    static tq::ComponentBase* instantiate(const std::string& name, tq::SimulationContext*,
                                          const tq::Params& params) {
        return new Component__TestLeaf(name, params);
    }
};

struct CompositeDescription {
    static void initializeInfo(ComponentFactoryBase& factory) {
        ++compositeInfoBuilds;
        // The own entry goes first and takes index 0, followed by leaf0 and leaf1 in the order
        // added.
        addOwn(factory, compositeRecords());
        factory.addChild<ParameterFilter_leaf0_of_TestLeaf_to_TestComposite>(&TestLeaf_GetFactory,
                                                                             "leaf0");
        factory.addChild(&TestLeaf_GetFactory, "leaf1");
    }
    static tq::ComponentBase* instantiate(const std::string& name, tq::SimulationContext*,
                                          const tq::Params& params) {
        return new Component__TestComposite(name, params);
    }
};

struct BoardDescription {
    static void initializeInfo(ComponentFactoryBase& factory) {
        ++boardInfoBuilds;
        addOwn(factory, boardRecords());
        factory.addChild<ParameterFilter_composite_of_TestComposite_to_TestBoard>(
            &TestComposite_GetFactory, "composite");
    }
    static tq::ComponentBase* instantiate(const std::string&, tq::SimulationContext*,
                                          const tq::Params&) {
        // The board serves for its parameter list only; instantiating it gives null, which callers
        // must expect.
        return nullptr;
    }
};

}  // namespace

ParameterFilter_leaf0_of_TestLeaf_to_TestComposite::
    ParameterFilter_leaf0_of_TestLeaf_to_TestComposite()
    : GeneratedParameterFilter(filterEntries(leafFilterEntries)) {}

ParameterFilter_composite_of_TestComposite_to_TestBoard::
    ParameterFilter_composite_of_TestComposite_to_TestBoard()
    : GeneratedParameterFilter(filterEntries(compositeFilterEntries)) {}

LoggedSignal::~LoggedSignal() { teardownLog().push_back(logName); }
LoggedLeafFilter::~LoggedLeafFilter() { teardownLog().push_back(logName); }

Component__TestLeaf::Component__TestLeaf(const std::string& name, const tq::Params& params)
    : ComponentWithPorts(name), skiv(leafParameterDefinitions(), ""), params(params) {}

Component__TestLeaf::~Component__TestLeaf() { teardownLog().push_back("child " + getName()); }

Component__TestComposite::Component__TestComposite(const std::string& name,
                                                   const tq::Params& params)
    : ComponentWithPorts(name) {
    // leaf0 through its filter: the own "GPIO_test_enable" handed on (kind 1), "label" fixed
    // (kind 2), the default of "size" when the user left it unset (kind 0), bounded.
    tq::Params leaf0Params;
    bool enable = false;
    params["GPIO_test_enable"].get(enable);
    leaf0Params["GPIO_test_enable"] = enable;
    leaf0Params["label"] = "fixed";
    if (params["leaf0.size"].exists())
        leaf0Params["size"] = params["leaf0.size"];
    else
        f0.applyDefault(leaf0Params["size"], "size");
    // Clamping follows both branches: a user value of 99999 becomes 4096, and the default of 256
    // lies in range and stays. f0 is usable here because member initialisers run before the
    // constructor body.
    f0.clampEntry(leaf0Params["size"], "size");

    tq::ComponentFactory* factory = TestLeaf_GetFactory();
    // The unchecked cast relies on LeafDescription::instantiate creating this type. leaf1 has no
    // filter and starts from an empty parameter set.
    leaf0 = static_cast<Component__TestLeaf*>(factory->instantiate("leaf0", nullptr, leaf0Params));
    leaf1 = static_cast<Component__TestLeaf*>(factory->instantiate("leaf1", nullptr, tq::Params()));
    factory->release();
    addChild(leaf0);
    addChild(leaf1);
}

// The body runs before the members are destroyed, so this entry comes ahead of the filters (f1,
// f0) and then the ports (p1, p0).
Component__TestComposite::~Component__TestComposite() { teardownLog().push_back("composite body"); }

// The proxy is handed to cleanup and the caller only borrows it, until terminate() at the latest.
// cleanup is declared after f0 and so is destroyed before the filter the proxy points to.
GeneratedParameterProxy* Component__TestComposite::makeLeafProxy() {
    auto* proxy = new GeneratedParameterProxy(&leaf0->skiv, &f0);
    cleanup.adoptProxy(proxy);
    return proxy;
}

QN_COMPONENT_FACTORY(TestLeaf, LeafDescription)
QN_COMPONENT_FACTORY(TestComposite, CompositeDescription)
QN_COMPONENT_FACTORY(TestBoard, BoardDescription)

}  // namespace test_components
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
