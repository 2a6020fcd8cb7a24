// The platform's interrupt router: 65 peripheral interrupt inputs onto the two processors'
// arrays of 128 lines, by platform type ("0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA"). It keeps
// no signal state: every state an input receives goes on, as it is, to the lines its row names
// for the platform type of that moment.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(SignalRouter)
class Component__SignalRouter : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    static constexpr uint32_t kLines = 128;
    static constexpr uint32_t kInputCount = 65;
    static constexpr int16_t kNone = -1;

    // When the line of the other platform types is driven.
    enum class When : uint8_t { NotZero, AtLeastTwo, Three };
    // The arrays a row drives (the type-0 line always goes to both).
    enum Arrays : uint8_t { Irq0Only = 1, Irq1Only = 2, Both = 3 };

    // One input: its line for platform type 0 and its line for the other types (kNone: the
    // input is ignored there), and when and where the second one applies.
    struct Route {
        const char* input;
        int16_t typeZeroLine;
        int16_t otherLine;
        When when;
        uint8_t arrays;
    };
    static const Route kRoutes[kInputCount];

    Component__SignalRouter(const char* name, tq::SimulationContext* context,
                            const tq::Params& params);

    // Read afresh on every input call; a run-time write may leave the 0..3 range.
    int32_t platform_type = 0;

    Signal_EA IRQ0[kLines];
    Signal_EA IRQ1[kLines];
    Signal_EA inputs[kInputCount];  // in the order of kRoutes

    void route(uint32_t input, tq::Signal::State state);

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(SignalRouter)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
