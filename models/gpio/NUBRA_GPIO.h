// The 16-pin general-purpose input/output block: output data written by software and sent on
// "GPIO_Out", the pins sampled from "GPIO_In", byte-wide masked access windows and a combined
// level- or edge-triggered interrupt on "GPIO_Intr".
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(NUBRA_GPIO)

class Component__NUBRA_GPIO : public GeneratedComponent {
  public:
    static constexpr uint32_t kPinMask = 0xFFFF;
    static constexpr uint32_t kMaskLowByte = 0x7FC;
    static constexpr uint32_t kMaskHighByte = 0xBFC;

    static const ComponentDescription description;
    Component__NUBRA_GPIO(const char* name, tq::SimulationContext* context,
                          const tq::Params& params);

    // State; all zero at construction.
    uint32_t data = 0;      // last value written at DATA
    uint32_t dataOut = 0;   // the output-data value
    uint32_t input = 0;     // the pins as register reads see them (16 bits)
    uint32_t inputIrq = 0;  // the pins as the interrupt logic sees them (16 bits)
    uint32_t previousInput = 0;
    uint32_t outputEnable = 0;
    uint32_t altFunction = 0;
    uint32_t intEnable = 0;
    uint32_t intType = 0;  // 1: edge, 0: level
    uint32_t intPolarity = 0;
    uint32_t intStatus = 0;

    Value_EA GPIO_In;
    PVBus_EA pvbus;
    Value_EA GPIO_Out;
    Signal_EA GPIO_Intr;
    Value_EA GPIO_MIS;  // published, never driven

    void writeData(uint32_t value);
    void writeDataOut(uint32_t value);
    void setOutputEnable(uint32_t value) { outputEnable |= value; }
    void clearOutputEnable(uint32_t value) { outputEnable &= ~value; }
    void setAltFunction(uint32_t value) { altFunction |= value; }
    void clearAltFunction(uint32_t value) { altFunction &= ~value; }
    void setIntEnable(uint32_t value) { intEnable |= value; }
    void clearIntEnable(uint32_t value) { intEnable &= ~value; }
    void setIntType(uint32_t value) { intType |= value; }
    void clearIntType(uint32_t value) { intType &= ~value; }
    void setIntPolarity(uint32_t value) { intPolarity |= value; }
    void clearIntPolarity(uint32_t value) { intPolarity &= ~value; }
    void ignore(uint32_t) {}

    // The masked windows, the identification words and everything else outside the table.
    uint32_t readOther(uint32_t offset);
    void writeOther(uint32_t offset, uint32_t value);
    uint32_t readMaskLowByte() { return readOther(kMaskLowByte); }
    uint32_t readMaskHighByte() { return readOther(kMaskHighByte); }
    void writeMaskLowByte(uint32_t value) { writeOther(kMaskLowByte, value); }
    void writeMaskHighByte(uint32_t value) { writeOther(kMaskHighByte, value); }

    // (input AND NOT output enable) OR (data AND output enable).
    uint32_t pinView() const { return (input & ~outputEnable) | (data & outputEnable); }

    // "GPIO_In": takes the pins and evaluates the interrupt.
    void setInput(uint32_t value);

    void initInputs();
    void resetState();

  protected:
    void bindBehaviours() override;

  private:
    void evaluateInterrupt();
};
QN_DECLARE_PORT_HOLDER(NUBRA_GPIO)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
