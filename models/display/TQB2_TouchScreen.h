// The touch-screen controller as software sees it: two registers through which software drives
// the clock (SCL) and data (SDA) lines of a serial bus by hand, and behind them a touch
// controller at bus address 0x41 with its register map. The touch position is read from
// "TouchX", "TouchY" and "TouchPenDown" whenever a touch register is read. No interrupt, no
// timer: every change comes from a register access.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(TQB2_TouchScreen)

class Component__TQB2_TouchScreen : public GeneratedComponent {
  public:
    static constexpr uint32_t kCtrlStatus = 0x0;  // write: set lines; read: SDA from the device
    static constexpr uint32_t kCtrlClear = 0x4;   // write: clear lines; read: last value written
    static constexpr uint32_t kScl = 1u << 0;
    static constexpr uint32_t kSda = 1u << 1;
    static constexpr uint8_t kWriteAddress = 0x82;  // device 0x41, write
    static constexpr uint8_t kReadAddress = 0x83;   // device 0x41, read
    static constexpr uint32_t kPenDownZ = 100;

    enum ByteState : uint32_t {
        Idle = 0,
        AddressedForWrite = 1,
        RegisterSelected = 2,
        Reading = 3,
        Writing = 4
    };

    static const ComponentDescription description;
    Component__TQB2_TouchScreen(const char* name, tq::SimulationContext* context,
                                const tq::Params& params);

    // The two remembered register values (cleared at construction and reset).
    uint32_t lastSet = 0;
    uint32_t lastClear = 0;
    // Lines and bit level; set by init, kept by reset.
    bool scl = true;
    bool sda = true;
    uint32_t shiftRegister = 0;
    uint32_t receivedBits = 0;  // 0..8
    uint32_t transmitByte = 0;  // low 8 bits used
    uint32_t transmitBit = 0;   // 0..7
    bool acknowledge = false;
    // Byte level.
    uint32_t byteState = Idle;
    uint8_t selectedRegister = 0;
    uint32_t readValue = 0;
    uint8_t bytesToSend = 0;
    // Touch controller registers.
    uint8_t touchControl = 0x90;
    uint8_t touchConfiguration = 0x00;
    uint8_t interruptControl = 0x00;
    uint8_t interruptEnable = 0x00;
    uint8_t interruptStatus = 0x10;

    PVBus_EA pvbus;
    PVDevice_EA device;
    ValueState_EA TouchX;
    ValueState_EA TouchY;
    ValueState_EA TouchPenDown;

    // The register behaviours; offsets are compared exactly.
    void i2cLineWrite(uint64_t offset, uint32_t value);
    uint32_t i2cStatusRead(uint64_t offset);
    void i2cByteReceived(uint8_t b);
    void initController();

    struct TouchValue {
        uint32_t value;
        uint8_t length;  // bytes, sent most significant first
    };
    TouchValue touchRegisterRead(uint8_t reg);
    void touchRegisterWrite(uint8_t reg, uint8_t value);

    // Debug registers.
    uint32_t readCtrlStatus() { return i2cStatusRead(kCtrlStatus); }
    uint32_t readCtrlClear() { return i2cStatusRead(kCtrlClear); }
    void writeCtrlStatus(uint32_t value) { i2cLineWrite(kCtrlStatus, value); }
    void writeCtrlClear(uint32_t value) { i2cLineWrite(kCtrlClear, value); }

    pv::Tx_Result read(pv::ReadTransaction t);
    pv::Tx_Result write(pv::WriteTransaction t);
    pv::Tx_Result debugRead(pv::ReadTransaction t);
    pv::Tx_Result debugWrite(pv::WriteTransaction t);

  protected:
    void bindBehaviours() override;

  private:
    void restartByte();
    void sendNextByte();
};
QN_DECLARE_PORT_HOLDER(TQB2_TouchScreen)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
