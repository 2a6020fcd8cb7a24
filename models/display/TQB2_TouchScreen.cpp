/*
 * Emulates a touch controller behind a bit-banged I2C port. Bus writes move the SCL and SDA lines;
 * i2cLineWrite turns the edges into bytes, i2cByteReceived steps a state machine over them, and
 * the register functions sample the touch inputs or store settings. Answers go back through
 * sendNextByte, and i2cStatusRead hands them out bit by bit. These steps share the line levels,
 * bit counters and byteState, so what an access does depends on the ones before it.
 */
#include "models/display/TQB2_TouchScreen.h"

#include "framework/pv/slave/BusSlave.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using T = Component__TQB2_TouchScreen;

constexpr RegisterSpec kRegisters[] = {
    reg<&T::lastSet>("CTRL_STATUS", T::kCtrlStatus, 0, "Control status")
        .onRead<&T::readCtrlStatus>()
        .onWrite<&T::writeCtrlStatus>(),
    reg<&T::lastClear>("CTRL_CLEAR", T::kCtrlClear, 0, "Control clear")
        .onRead<&T::readCtrlClear>()
        .onWrite<&T::writeCtrlClear>(),
};
constexpr ChildSpec kChildren[] = {child("pvbusslave", &factoryOf<&pv::BusSlave_GetFactory>)};
constexpr PortSpec kPorts[] = {
    port<&T::pvbus>("pvbus", Slave),
    port<&T::device>("device", Slave),
    port<&T::TouchX>("TouchX", Master),
    port<&T::TouchY>("TouchY", Master),
    port<&T::TouchPenDown>("TouchPenDown", Master),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&T::pvbus>(), at("pvbusslave", "pvbus_s")),
    connection(at("pvbusslave", "device"), own<&T::device>()),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&T::initController>(AfterChildren),
};

// Interrupt status bits the pen sets and clears when the status is read.
constexpr uint8_t kPenStatusSet = 0x03;
constexpr uint8_t kPenStatusCleared = 0x10;
constexpr uint8_t kPenDownBit = 0x80;  // in the touch control answer only
}  // namespace

// The bus accesses go to the published "device" port, which compares offsets exactly; the
// register table serves the debugger.
const ComponentDescription Component__TQB2_TouchScreen::description =
    QN_DESCRIPTION(TQB2_TouchScreen)
        .record("11.8.59", "TQB2 Touch Screen", "Peripheral")
        .debugTargetVersion("1.0")
        .registers(kRegisters)
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__TQB2_TouchScreen::Component__TQB2_TouchScreen(const char* name,
                                                         tq::SimulationContext* context,
                                                         const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__TQB2_TouchScreen::bindBehaviours() {
    device.read.bindMember<&T::read>(this);
    device.write.bindMember<&T::write>(this);
    device.debugRead.bindMember<&T::debugRead>(this);
    device.debugWrite.bindMember<&T::debugWrite>(this);
}

// Both lines start high, the idle level of I2C, so the first fall of SDA counts as a start. The
// touchControl value 0x90 has bits 1 to 3 clear, which selects acquisition mode 0, the X, Y and Z
// answer. readValue and bytesToSend are left alone because a register read sets both before they
// are used.
void Component__TQB2_TouchScreen::initController() {
    scl = sda = true;
    receivedBits = transmitBit = 0;
    acknowledge = false;
    transmitByte = shiftRegister = 0;
    byteState = Idle;
    selectedRegister = 0;
    touchControl = 0x90;
    touchConfiguration = interruptControl = interruptEnable = 0x00;
    interruptStatus = 0x10;
}

// Drops the partial byte but keeps byteState and selectedRegister, so a register chosen before a
// repeated start is still selected when the read address follows.
void Component__TQB2_TouchScreen::restartByte() {
    receivedBits = 0;
    transmitBit = 0;
    shiftRegister = 0;
}

// Zero bits in value leave a line as it is. The levels from before the write are kept so that
// edges can be recognised. SDA is updated before the clock edge is judged, so a write that raises
// both lines samples the new SDA.
void Component__TQB2_TouchScreen::i2cLineWrite(uint64_t offset, uint32_t value) {
    const bool oldScl = scl, oldSda = sda;
    if (offset == kCtrlStatus) {
        lastSet = value;
        if (value & kScl) scl = true;
        if (value & kSda) sda = true;
    } else if (offset == kCtrlClear) {
        lastClear = value;
        if (value & kScl) scl = false;
        if (value & kSda) sda = false;
    } else {
        return;
    }
    if (oldScl) {
        // SDA changing while SCL stays high is a stop (rising) or a start (falling) condition;
        // either begins a new byte. A start must: the rising clock edge of a repeated start
        // has already shifted one bit in.
        if (scl && oldSda != sda) restartByte();
        // A falling clock ends here too: no bit is taken on that edge.
        return;
    }
    if (!scl) return;
    // Rising edge: eight data bits, then the acknowledge clock.
    if (receivedBits < 8) {
        shiftRegister = shiftRegister * 2 + (sda ? 1 : 0);
        ++receivedBits;
        return;
    }
    if (sda) acknowledge = true;
    // The byte has to be handled before the restart clears shiftRegister. The restart also zeroes
    // transmitBit, so a byte just loaded into transmitByte goes out from its top bit.
    i2cByteReceived(static_cast<uint8_t>(shiftRegister));
    restartByte();
}

// Reading the status has an effect: it uses up the pending acknowledge or moves on to the next
// bit. The acknowledge leaves transmitBit alone, so the data still starts at bit 7. For
// transmitByte 0x08 the first four data reads give 0 and the fifth, with transmitBit at 4, gives
// kSda.
uint32_t Component__TQB2_TouchScreen::i2cStatusRead(uint64_t offset) {
    if (offset == kCtrlClear) return lastClear;
    if (offset != kCtrlStatus) return 0;
    if (acknowledge) {
        acknowledge = false;
        return kSda;
    }
    const uint32_t bit = (transmitByte >> (7 - transmitBit)) & 1;
    transmitBit = (transmitBit + 1) & 7;
    return bit ? kSda : 0;
}

void Component__TQB2_TouchScreen::i2cByteReceived(uint8_t b) {
    switch (byteState) {
        case Idle:
            if (b == kWriteAddress) byteState = AddressedForWrite;
            return;
        case AddressedForWrite:
            selectedRegister = b;
            byteState = RegisterSelected;
            return;
        case RegisterSelected:
            // The byte after the register number decides the direction: kReadAddress starts a
            // read, another value is the data of a write.
            if (b == kReadAddress) {
                byteState = Reading;
                // The value is taken once and held in readValue, so a pen moving between two bytes
                // cannot mix old and new coordinates.
                const TouchValue v = touchRegisterRead(selectedRegister);
                readValue = v.value;
                bytesToSend = v.length;
                sendNextByte();
            } else {
                byteState = Writing;
                touchRegisterWrite(selectedRegister, b);
                // A write carries one data byte; the next one needs the write address and register
                // number again.
                byteState = Idle;
            }
            return;
        case Reading:
            sendNextByte();
            return;
        default:
            return;
    }
}

// The register address does not advance: after its last byte a read repeats that byte.
void Component__TQB2_TouchScreen::sendNextByte() {
    if (bytesToSend == 0) {
        transmitByte = 0;
        return;
    }
    --bytesToSend;
    // Highest byte first: 0x0811 with length 2 goes out as 0x08, then 0x11, and the second returns
    // the state to Idle.
    transmitByte = (readValue >> (8 * bytesToSend)) & 0xFF;
    if (bytesToSend == 0) byteState = Idle;
}

Component__TQB2_TouchScreen::TouchValue Component__TQB2_TouchScreen::touchRegisterRead(
    uint8_t reg) {
    const uint32_t x = TouchX.getValue();
    const uint32_t y = TouchY.getValue();
    const bool penDown = TouchPenDown.getValue() != 0;
    const uint32_t z = penDown ? kPenDownZ : 0;
    switch (reg) {
        case 0x00:
            return {0x0811, 2};
        case 0x02:
            return {3, 1};
        case 0x09:
            return {interruptControl, 1};
        case 0x0A:
            return {interruptEnable, 1};
        case 0x0B:
            // interruptStatus picks up the pen at this read, not at the moment of touch: from the
            // initial 0x10, a read with the pen down gives 0x03. The bits stay after the pen
            // lifts, until ones are written to them.
            if (penDown)
                interruptStatus =
                    static_cast<uint8_t>((interruptStatus & ~kPenStatusCleared) | kPenStatusSet);
            return {interruptStatus, 1};
        case 0x40:
            return {static_cast<uint32_t>(touchControl | (penDown ? kPenDownBit : 0)), 1};
        case 0x41:
            return {touchConfiguration, 1};
        case 0x42:
        case 0x44:
        case 0x46:
        case 0x48:
        case 0x4A:
        case 0x4B:
            return {1, 1};
        case 0x4C:
        case 0x4D:
            return {x, 2};
        case 0x4F:
            return {y, 2};
        case 0x51:
            return {z, 1};
        case 0x52:
        case 0x57:
        case 0xD7:
            // By acquisition mode: X, Y and Z; X and Y (Z byte 0); X; Y; Z; nothing.
            switch ((touchControl >> 1) & 7) {
                case 0:
                    // X starts at bit 20, Y at bit 8 and Z at bit 0, so x = 0x123, y = 0x045 and z
                    // = 0 give 0x12304500. Y has to stay below 0x1000, or it would carry into X.
                    return {(((x << 12) + y) << 8) + z, 4};
                case 1:
                    return {((x << 12) + y) << 8, 4};
                case 2:
                    return {x, 2};
                case 3:
                    return {y, 2};
                case 4:
                    return {z, 1};
                default:
                    return {0, 1};
            }
        default:
            return {0, 1};
    }
}

void Component__TQB2_TouchScreen::touchRegisterWrite(uint8_t reg, uint8_t value) {
    switch (reg) {
        case 0x09:
            interruptControl = value;
            break;
        case 0x0A:
            interruptEnable = value;
            break;
        case 0x0B:  // write one to clear
            // With the status at 0x03, writing 0x01 leaves 0x02.
            interruptStatus = static_cast<uint8_t>(interruptStatus & ~value);
            break;
        case 0x40:
            touchControl = value;
            break;
        case 0x41:
            touchConfiguration = value;
            break;
        default:
            break;
    }
}

pv::Tx_Result Component__TQB2_TouchScreen::read(pv::ReadTransaction t) {
    return t.completeWithValue32(i2cStatusRead(t.getAddress()));
}

pv::Tx_Result Component__TQB2_TouchScreen::write(pv::WriteTransaction t) {
    // Only the bytes written: a narrow write is zero-extended.
    i2cLineWrite(t.getAddress(), writtenWord(t));
    return pv::Tx_Result::OK;
}

pv::Tx_Result Component__TQB2_TouchScreen::debugRead(pv::ReadTransaction t) { return read(t); }

pv::Tx_Result Component__TQB2_TouchScreen::debugWrite(pv::WriteTransaction t) { return write(t); }

QN_DEFINE_GENERATED_COMPONENT(TQB2_TouchScreen)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
