/*
 * Gives the life-cycle tests a small component tree whose hooks all append lines to one shared
 * log, so the order of calls can be read back as text. The generated components are driven by
 * constexpr tables: each description ties parameters, registers, children and life-cycle hooks
 * together, and construct() is called once the object's own members exist. Children made by
 * RecordingFactory take part only through their "$control" port and log what arrives there. The
 * log outlives each tree, so a test that reads it has to clear it first.
 */
#include "tests/generated_life/LifeBench.h"

#include <algorithm>

#include "framework/tq/component/ComponentFactory.h"

namespace lifebench {

std::vector<std::string>& log() {
    static std::vector<std::string> entries;
    return entries;
}

// The prefix should end with the space after the path: "t.c " turns "t.c own init before" into
// "own init before" and leaves out "t.c.b own init", which a bare "t.c" would also match. An entry
// shorter than the prefix compares unequal, and an empty prefix returns the whole log.
std::vector<std::string> logFor(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : log())
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e.substr(prefix.size()));
    return out;
}

namespace {
// Puts recorder paths in the dotted form used for log entries: "t:busslave" becomes "t.busslave".
std::string pathOf(const std::string& instanceName) {
    std::string p = instanceName;
    std::replace(p.begin(), p.end(), ':', '.');
    return p;
}

class RecordingFactory : public tq::BasicComponentFactory {
  public:
    explicit RecordingFactory(bool bound) : bound(bound) {}
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext*,
                                   const tq::Params&) override {
        return new RecordingChild(instanceName, bound);
    }

  private:
    bool bound;
};
}  // namespace

// Each call makes a new factory, which the caller gives up through release() after instantiating.
tq::ComponentFactory* RecordingChild_GetFactory() { return new RecordingFactory(true); }
tq::ComponentFactory* SilentChild_GetFactory() { return new RecordingFactory(false); }

// The base gets only the last part of the name, while path keeps all of it: "t:busslave" gives
// "busslave" and "t.busslave". Without a colon rfind returns npos, and npos + 1 wraps to 0, so the
// whole name is used.
RecordingChild::RecordingChild(const std::string& instanceName, bool bound)
    : tq::ComponentWithPorts(instanceName.substr(instanceName.rfind(':') + 1)),
      path(pathOf(instanceName)) {
    if (bound) {
        control.configure.bindMember<&RecordingChild::onConfigure>(this);
        control.init.bindMember<&RecordingChild::onInit>(this);
        control.reset.bindMember<&RecordingChild::onReset>(this);
        control.terminate.bindMember<&RecordingChild::onTerminate>(this);
        control.loadApplicationFile.bindMember<&RecordingChild::onLoad>(this);
        control.step.bindMember<&RecordingChild::onStep>(this);
        control.interconnect.bindMember<&RecordingChild::onInterconnect>(this);
        control.disconnect.bindMember<&RecordingChild::onDisconnect>(this);
    }
    // Published in the unbound form too, so a parent finds the port but no handlers behind it.
    publishSlavePort("$control", &control);
}

RecordingChild::~RecordingChild() = default;

void RecordingChild::onConfigure(const tq::Params& params) {
    configured = params;
    ++configureCalls;
    using KDR_TQB2_QXEv8M_QKT_NMS::GeneratedComponent;
    // The flags capture the moment of this call, and a later configure overwrites them. Under a
    // parent that is not a GeneratedComponent they keep their previous values.
    if (auto* parent = dynamic_cast<GeneratedComponent*>(getParent())) {
        parentHadInterface = parent->debugInterface() != nullptr;
        auto* first = dynamic_cast<GeneratedComponent*>(parent->getChildren().at(0));
        firstSiblingHadInterface = first && first->debugInterface();
    }
    log().push_back(path + " configure");
}
void RecordingChild::onInit() { log().push_back(path + " init"); }
void RecordingChild::onReset(int level) {
    log().push_back(path + " reset " + std::to_string(level));
}
void RecordingChild::onTerminate() { log().push_back(path + " terminate"); }
void RecordingChild::onLoad(const std::string& file) { log().push_back(path + " load " + file); }
void RecordingChild::onStep() { log().push_back(path + " step"); }
void RecordingChild::onInterconnect() { log().push_back(path + " interconnect"); }
void RecordingChild::onDisconnect() { log().push_back(path + " disconnect"); }

UpperPort::UpperPort(tq::ComponentBase& component) {
    // Bound before connecting, so the handler is in place once the component can reach this port.
    port.message.bindMember<&UpperPort::onMessage>(this);
    port.connectTo(component.findPort("$control"));
}

void UpperPort::onMessage(const std::string& text, int level) {
    // The level is kept only here; the log line carries just the text.
    messages.emplace_back(text, level);
    log().push_back("upper message " + text);
}

}  // namespace lifebench

namespace KDR_TQB2_QXEv8M_QKT_NMS {

using lifebench::log;

// ---- b ----
namespace {
using L = Component__LifeLeaf;
// The leaf's own default is 1 with range 0 to 9; the parent's filter entry narrows this to 2 to 3
// with default 2.
constexpr ParameterSpec kLeafParameters[] = {
    parameter<&L::depth>(life_ids::kDepthId, "depth", "1", "Depth").range(0, 9),
};
constexpr RegisterSpec kLeafRegisters[] = {reg<&L::value>("VALUE", 0x0, 5, "A value")};
constexpr LifeCycleAction kLeafLifeCycle[] = {
    onInit<&L::started>(),
    onReset<&L::logReset>(AfterChildren),
    onTerminate<&L::stopped>(),
};
}  // namespace

const ComponentDescription Component__LifeLeaf::description =
    QN_DESCRIPTION(LifeLeaf)
        .record("11.8.59", "Leaf", "Other")
        .parameters(kLeafParameters)
        .registers(kLeafRegisters)
        .lifeCycle(kLeafLifeCycle);

Component__LifeLeaf::Component__LifeLeaf(const char* name, tq::SimulationContext* context,
                                         const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    // Called here and not from the base constructor, because depth and value get their
    // initialisers after the base is built and would overwrite anything stored in them earlier.
    construct();
}
// The word "own" separates a component's hook from a control call logged by a recording child,
// which writes plain "init".
void Component__LifeLeaf::started() { log().push_back(getHierarchicalName() + " own init"); }
void Component__LifeLeaf::logReset(int level) {
    log().push_back(getHierarchicalName() + " own reset " + std::to_string(level));
}
void Component__LifeLeaf::stopped() { log().push_back(getHierarchicalName() + " own terminate"); }

QN_DEFINE_GENERATED_COMPONENT(LifeLeaf)

// ---- c ----
namespace {
using M = Component__LifeMiddle;
constexpr FilterEntrySpec kLeafFilter[] = {
    intFilterEntry("depth", filterEntryId(life_ids::kDepthId, FilterOverride), "Depth of b", 2, 3,
                   2),
};
constexpr ChildSpec kMiddleChildren[] = {
    filteredChild<ParameterFilter_b_of_LifeLeaf_to_LifeMiddle>("b", &LifeLeaf_GetFactory),
};
// The two init hooks bracket the child: "own init before", then b's "own init", then "own init
// after". With no terminate hook here, c logs nothing of its own at that stage.
constexpr LifeCycleAction kMiddleLifeCycle[] = {
    onInit<&M::beforeChildren>(BeforeChildren),
    onInit<&M::afterChildren>(AfterChildren),
    onReset<&M::resetBefore>(BeforeChildren),
    onDisconnect<&M::disconnecting>(BeforeChildren),
};
}  // namespace

ParameterFilter_b_of_LifeLeaf_to_LifeMiddle::ParameterFilter_b_of_LifeLeaf_to_LifeMiddle()
    : GeneratedParameterFilter(filterEntries(kLeafFilter)) {}

const ComponentDescription Component__LifeMiddle::description =
    QN_DESCRIPTION(LifeMiddle)
        .record("11.8.59", "Middle", "Other")
        .children(kMiddleChildren)
        .lifeCycle(kMiddleLifeCycle);

Component__LifeMiddle::Component__LifeMiddle(const char* name, tq::SimulationContext* context,
                                             const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}
void Component__LifeMiddle::beforeChildren() {
    log().push_back(getHierarchicalName() + " own init before");
}
void Component__LifeMiddle::afterChildren() {
    log().push_back(getHierarchicalName() + " own init after");
}
void Component__LifeMiddle::resetBefore(int level) {
    log().push_back(getHierarchicalName() + " own reset " + std::to_string(level));
}
void Component__LifeMiddle::disconnecting() {
    log().push_back(getHierarchicalName() + " own disconnect");
}

QN_DEFINE_GENERATED_COMPONENT(LifeMiddle)

// ---- t ----
namespace {
// Reaches the same parameter one level further up, hence the "b." in the name. The range matches
// kLeafFilter but the default is 3 instead of 2, which tells the two filters apart.
constexpr FilterEntrySpec kMiddleFilter[] = {
    intFilterEntry("b.depth", filterEntryId(life_ids::kDepthId, FilterOverride), "Depth", 2, 3, 3),
};
// The order is relied on by index: middle() reads entry 0, recorder() is used with 1 to 3, and
// RecordingChild::onConfigure inspects entry 0 as the first sibling.
constexpr ChildSpec kTopChildren[] = {
    filteredChild<ParameterFilter_c_of_LifeMiddle_to_LifeTop>("c", &LifeMiddle_GetFactory),
    child("busslave", &lifebench::RecordingChild_GetFactory),
    child("clk_divider", &lifebench::RecordingChild_GetFactory),
    child("mute", &lifebench::SilentChild_GetFactory),
};
}  // namespace

ParameterFilter_c_of_LifeMiddle_to_LifeTop::ParameterFilter_c_of_LifeMiddle_to_LifeTop()
    : GeneratedParameterFilter(filterEntries(kMiddleFilter)) {}

const ComponentDescription Component__LifeTop::description =
    QN_DESCRIPTION(LifeTop).record("11.8.59", "Top", "System").children(kTopChildren);

Component__LifeTop::Component__LifeTop(const char* name, tq::SimulationContext* context,
                                       const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

Component__LifeMiddle* Component__LifeTop::middle() const {
    return dynamic_cast<Component__LifeMiddle*>(getChildren().at(0));
}

// An index that names another kind of child gives null, as recorder(0) does for c.
lifebench::RecordingChild* Component__LifeTop::recorder(size_t index) const {
    return dynamic_cast<lifebench::RecordingChild*>(getChildren().at(index));
}

QN_DEFINE_GENERATED_COMPONENT(LifeTop)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
