/*
 * Folds sixteen input levels into one output level and passes on only the changes. clearAll gives
 * both sides a known clear state at initialisation, and from then on inputChanged compares each
 * new level with the stored ones.
 */
#include "models/signals/OrGate.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
constexpr uint32_t kAsserted = static_cast<uint32_t>(tq::Signal::Set);
constexpr uint32_t kClear = static_cast<uint32_t>(tq::Signal::Clear);
using G = Component__OrGate;
constexpr PortSpec kPorts[] = {
    port<&G::output>("output", Master),
    portArray<&G::input>("input", Slave),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&G::clearAll>(AfterChildren),
};
}  // namespace

const ComponentDescription Component__OrGate::description =
    QN_DESCRIPTION(OrGate)
        .record("11.8.59", "Or Gate", "Signals")
        .ports(kPorts)
        .lifeCycle(kLifeCycle);

Component__OrGate::Component__OrGate(const char* name, tq::SimulationContext* context,
                                     const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__OrGate::bindBehaviours() {
    for (uint32_t i = 0; i < kInputCount; ++i)
        input[i].setValue.bindMemberWithIndex<&Component__OrGate::inputChanged>(i, this);
}

// Nothing is sent: the lines start clear on both sides.
void Component__OrGate::clearAll() {
    // Needed because Set is the value 0: the zero initialisers of these members would read as
    // asserted.
    for (uint32_t& s : inputState) s = kClear;
    outputState = kClear;
}

void Component__OrGate::inputChanged(uint32_t index, tq::Signal::State state) {
    const uint32_t value = static_cast<uint32_t>(state);
    if (index >= kInputCount || inputState[index] == value) return;
    inputState[index] = value;
    uint32_t combined = kClear;
    for (uint32_t s : inputState)
        if (s == kAsserted) combined = kAsserted;
    // With inputs 0 and 1 asserted, clearing input 0 leaves combined asserted, so nothing is sent
    // until input 1 clears too.
    if (combined == outputState) return;
    // Stored before sending, so that a call back into inputChanged from the receiver compares with
    // the new level.
    outputState = combined;
    if (!output.setValue.isUnbound()) output.setValue(static_cast<tq::Signal::State>(combined));
}

QN_DEFINE_GENERATED_COMPONENT(OrGate)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
