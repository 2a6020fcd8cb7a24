// Components for the life-cycle tests, declared with the generated-component mechanism: a tree
// t (LifeTop) > c (LifeMiddle, filtered) > b (LifeLeaf, filtered), each writing what it does to
// one log, and a recording child that is not generated (it shows what a child receives through
// its "$control" port) in a bound and an unbound form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/scaffold/GeneratedComponent.h"
#include "framework/tq/component/ComponentWithPorts.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/component/TQControlProtocol.h"
#include "tests/support/TestContexts.h"

namespace lifebench {

// Everything the bench components do, in order ("<path> <what>").
std::vector<std::string>& log();
// The entries of the log that start with `prefix`, with the prefix removed.
std::vector<std::string> logFor(const std::string& prefix);

using NullContext = qntest::NullContext;

// A child that records each control call it gets; with `bound` false its "$control" has no
// bindings at all, so a parent must skip it.
class RecordingChild : public tq::ComponentWithPorts {
  public:
    RecordingChild(const std::string& instanceName, bool bound);
    ~RecordingChild() override;
    tq::Params configured;  // the last configure's parameters
    int configureCalls = 0;
    // At configure: whether the parent and its first child had their debug interfaces.
    bool parentHadInterface = false;
    bool firstSiblingHadInterface = false;

  private:
    void onConfigure(const tq::Params& params);
    void onInit();
    void onReset(int level);
    void onTerminate();
    void onLoad(const std::string& file);
    void onStep();
    void onInterconnect();
    void onDisconnect();
    std::string path;
    tq::TQControlProtocol control;
};
tq::ComponentFactory* RecordingChild_GetFactory();
tq::ComponentFactory* SilentChild_GetFactory();

// What sits above a component: records its messages and can drive it.
class UpperPort {
  public:
    explicit UpperPort(tq::ComponentBase& component);
    tq::TQControlProtocol port;
    std::vector<std::pair<std::string, int>> messages;

  private:
    void onMessage(const std::string& text, int level);
};

}  // namespace lifebench

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(LifeLeaf)
class Component__LifeLeaf : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__LifeLeaf(const char* name, tq::SimulationContext* context, const tq::Params& params);
    uint32_t depth = 0;  // a parameter its parent takes over
    uint32_t value = 0;  // register VALUE, reset value 5
    void started();
    void logReset(int level);
    void stopped();
    void warn(const std::string& text) { message(text, Warning); }
};

class ParameterFilter_b_of_LifeLeaf_to_LifeMiddle : public GeneratedParameterFilter {
  public:
    ParameterFilter_b_of_LifeLeaf_to_LifeMiddle();
};

QN_DECLARE_GENERATED_COMPONENT(LifeMiddle)
class Component__LifeMiddle : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__LifeMiddle(const char* name, tq::SimulationContext* context,
                          const tq::Params& params);
    void beforeChildren();
    void afterChildren();
    void resetBefore(int level);
    void disconnecting();
};

class ParameterFilter_c_of_LifeMiddle_to_LifeTop : public GeneratedParameterFilter {
  public:
    ParameterFilter_c_of_LifeMiddle_to_LifeTop();
};

// t: c (filtered), then the recording children busslave, clk_divider and mute (unbound).
QN_DECLARE_GENERATED_COMPONENT(LifeTop)
class Component__LifeTop : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__LifeTop(const char* name, tq::SimulationContext* context, const tq::Params& params);
    Component__LifeMiddle* middle() const;
    lifebench::RecordingChild* recorder(size_t index) const;  // 1 busslave, 2 clk_divider, 3 mute
};

namespace life_ids {
constexpr uint32_t kDepthId = 0x100000A0;
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
