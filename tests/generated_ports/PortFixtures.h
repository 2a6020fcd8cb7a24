// Components declared with ports and wiring, for the tests of publication, wiring, the port
// holder, the factories and teardown. Their ports log their own destruction, so a test sees the
// order in which a component's parts go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedPorts.h"
#include "framework/tq/component/SimulationContext.h"
#include "tests/support/TestContexts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace port_fixtures {

// What was torn down, in order: "~<port name>", "~filter <child>", "~gate <instance>".
std::vector<std::string>& teardownLog();

using NullContext = qntest::NullContext;

class LoggedSignal_EA : public Signal_EA {
  public:
    ~LoggedSignal_EA() override;
};

// Records the levels a line was given.
struct LevelProbe {
    std::vector<tq::Signal::State> seen;
    void setValue(tq::Signal::State s) { seen.push_back(s); }
};

constexpr uint32_t kLevelId = 0x10000091;
constexpr uint32_t kFailId = 0x10000092;

}  // namespace port_fixtures

// The port list of a 16-input gate: each input passes its level on to the output. With the
// parameter "fail" its constructor throws after the base is built.
QN_DECLARE_GENERATED_COMPONENT(TestGate)
class Component__TestGate : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__TestGate(const char* name, tq::SimulationContext* context, const tq::Params& params);
    ~Component__TestGate() override;

    uint32_t level = 0;
    bool fail = false;
    port_fixtures::LoggedSignal_EA output;
    port_fixtures::LoggedSignal_EA input[16];

    void passOn(tq::Signal::State s) { output.setValue(s); }

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(TestGate)

// The port list of the DMA controller, with its internal device port unpublished.
QN_DECLARE_GENERATED_COMPONENT(TestDmaPorts)
class Component__TestDmaPorts : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__TestDmaPorts(const char* name, tq::SimulationContext* context,
                            const tq::Params& params);

    PVBus_EA pvbus_s;
    ClockSignal_EA clk_in;
    Signal_EA reset_in;
    PVDevice_EA device;  // internal
    PVBus_EA pvbus0_m, pvbus1_m;
    Signal_EA interr, intr, inttc;
    SQ558_DMAC_DmaPortProtocol_EA dma_port[16];
};

// Filters of the bank's children "right" and "spare": both fix "level".
class ParameterFilter_right_of_TestGate_to_TestGateBank : public GeneratedParameterFilter {
  public:
    ParameterFilter_right_of_TestGate_to_TestGateBank();
    ~ParameterFilter_right_of_TestGate_to_TestGateBank() override;
};
class ParameterFilter_spare_of_TestGate_to_TestGateBank : public GeneratedParameterFilter {
  public:
    ParameterFilter_spare_of_TestGate_to_TestGateBank();
    ~ParameterFilter_spare_of_TestGate_to_TestGateBank() override;
};

// A composite of three gates:
//   own in => left.input[0]; left.output => right.input[8]; left.output => internal tap;
//   own fan[k] => right.input[k] for k = 0..3; right.output => own out;
//   left.missing => internal tap (no such port: skipped).
QN_DECLARE_GENERATED_COMPONENT(TestGateBank)
class Component__TestGateBank : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__TestGateBank(const char* name, tq::SimulationContext* context,
                            const tq::Params& params);
    ~Component__TestGateBank() override;

    port_fixtures::LoggedSignal_EA in;
    port_fixtures::LoggedSignal_EA fan[4];
    port_fixtures::LoggedSignal_EA out;
    port_fixtures::LoggedSignal_EA tap;  // internal
    port_fixtures::LevelProbe tapped;

  protected:
    void bindBehaviours() override;

  private:
    QN_GENERATED_MEMBERS_END
};

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
