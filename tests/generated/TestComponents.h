// Small generated-style components for the scaffolding tests: a leaf with three parameters and
// a debug interface of its own, a composite that filters one leaf and not the other, and a board
// that filters the composite (keys into the composite's subcomponents). Every destructor writes
// to one log, so a test sees the teardown order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponentFactory.h"
#include "framework/scaffold/GeneratedParameterFilter.h"
#include "framework/scaffold/TerminateCleanup.h"
#include "framework/skiv/DebugProxies.h"
#include "framework/tq/component/ComponentWithPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace test_components {

// Destruction events in order ("filter f1", "port p0", "child leaf0", ...).
std::vector<std::string>& teardownLog();

constexpr uint32_t kSizeId = 0x10000070;
constexpr uint32_t kLabelId = 0x10000071;

// A debug interface that lists fixed parameter definitions and records the values set on it.
class ParameterDebugDouble : public ksnapi::SKIV2Proxy {
  public:
    ParameterDebugDouble(std::vector<ksnapi::SKIVParameterInfo_t> definitions, std::string logName);
    ~ParameterDebugDouble() override;

    ksnapi::SKIVReturn_t SKIVGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams,
                                           ksnapi::SKIVParameterInfo_t* params) override;
    ksnapi::SKIVReturn_t SKIVSetParameters(uint32_t parameterCount,
                                           ksnapi::SKIVParameterValue_t* parameters,
                                           ksnapi::SKIVFactoryErrorMessage_t* error) override;

    std::vector<ksnapi::SKIVParameterValue_t> received;

  private:
    std::vector<ksnapi::SKIVParameterInfo_t> definitions;
    std::string logName;
};

// The leaf's definitions: GPIO_test_enable (bool), size (integer), label (string).
std::vector<ksnapi::SKIVParameterInfo_t> leafParameterDefinitions();

class Component__TestLeaf : public tq::ComponentWithPorts {
  public:
    Component__TestLeaf(const std::string& name, const tq::Params& params);
    ~Component__TestLeaf() override;
    ParameterDebugDouble skiv;
    tq::Params params;
};

// Re-describes "size" (kind 0, 16..4096, its own id), takes over "GPIO_test_enable" (kind 1),
// fixes "label" (kind 2).
class ParameterFilter_leaf0_of_TestLeaf_to_TestComposite : public GeneratedParameterFilter {
  public:
    ParameterFilter_leaf0_of_TestLeaf_to_TestComposite();
};
// The board's view of the composite: hides "leaf1.size" and re-describes "leaf0.size".
class ParameterFilter_composite_of_TestComposite_to_TestBoard : public GeneratedParameterFilter {
  public:
    ParameterFilter_composite_of_TestComposite_to_TestBoard();
};

// A port or filter member that logs its destruction.
class LoggedSignal : public Signal_EA {
  public:
    explicit LoggedSignal(std::string name) : logName(std::move(name)) {}
    ~LoggedSignal() override;

  private:
    std::string logName;
};
class LoggedLeafFilter : public ParameterFilter_leaf0_of_TestLeaf_to_TestComposite {
  public:
    explicit LoggedLeafFilter(std::string name) : logName(std::move(name)) {}
    ~LoggedLeafFilter() override;

  private:
    std::string logName;
};

// Members in construction order: ports, then filters; children leaf0 and leaf1.
class Component__TestComposite : public tq::ComponentWithPorts {
  public:
    Component__TestComposite(const std::string& name, const tq::Params& params);
    ~Component__TestComposite() override;

    // The terminate behaviour's release: proxies made for filtered children, then the own
    // debug interface.
    void terminate() { cleanup.run(); }
    // What populateSKIVMap makes: a proxy of leaf0's debug interface through filter f0.
    GeneratedParameterProxy* makeLeafProxy();
    void adoptOwnDebugInterface(ksnapi::SKIV* skiv) { cleanup.adoptDebugInterface(skiv); }

    Component__TestLeaf* leaf0 = nullptr;
    Component__TestLeaf* leaf1 = nullptr;

    LoggedSignal p0{"port p0"};
    LoggedSignal p1{"port p1"};
    LoggedLeafFilter f0{"filter f0"};
    LoggedLeafFilter f1{"filter f1"};
    TerminateCleanup cleanup;
};

QN_DECLARE_COMPONENT_FACTORY(TestLeaf)
QN_DECLARE_COMPONENT_FACTORY(TestComposite)
QN_DECLARE_COMPONENT_FACTORY(TestBoard)

// How often each factory type built its list.
extern int leafInfoBuilds;
extern int compositeInfoBuilds;
extern int boardInfoBuilds;

}  // namespace test_components
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
