/*
 * Turns GPIO output values into signal levels and carries out a few small port behaviours, over
 * state passed in by the caller. In the connection test a GPIO0 write only picks the line, and a
 * later GPIO1 write drives it. The other functions do not depend on one another.
 */
#include "framework/scaffold/FirstSourceBehaviours.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {

constexpr tq::Signal::State levelOfBit(bool set) {
    return set ? tq::Signal::Set : tq::Signal::Clear;
}

}  // namespace

int connectionTestInterruptLine(uint32_t selector) {
    if (selector >= 1 && selector <= 3) return static_cast<int>(selector + 32);
    if (selector >= 4 && selector <= 7) return static_cast<int>(selector + 5);
    return -1;
}

void connectionTestGpio0OutSetValue(GpioConnectionTestState& s, uint32_t value) {
    s.gpio0Out = value;
    s.selector = (value >> 11) & 7u;
}

namespace {
template <class Line>
void driveSelectedLine(GpioConnectionTestState& s, uint32_t value, Line* lines, size_t lineCount) {
    s.gpio1Out = value;
    if (!s.testEnable) return;
    const int line = connectionTestInterruptLine(s.selector);
    if (line < 0 || static_cast<size_t>(line) >= lineCount) return;
    Line& port = lines[line];
    // The bits follow one another on the same line: 0x0005 sends Set, Clear, Set and thirteen
    // Clears, which leaves the line at the level of bit 15.
    for (uint32_t bit = 0; bit < 16; ++bit) {
        if (port.setValue.isUnbound()) return;
        port.setValue(levelOfBit(((s.gpio1Out >> bit) & 1u) != 0));
    }
}
}  // namespace

void connectionTestGpio1OutSetValue(GpioConnectionTestState& s, uint32_t value, Signal_EA* lines,
                                    size_t lineCount) {
    driveSelectedLine(s, value, lines, lineCount);
}

void connectionTestGpio1OutSetValue(GpioConnectionTestState& s, uint32_t value,
                                    StateSignal_EA* lines, size_t lineCount) {
    driveSelectedLine(s, value, lines, lineCount);
}

void portTransferGpioOutSetValue(GpioPortTransferState& s, uint32_t value,
                                 Signal_EA (&outPorts)[16]) {
    s.gpioOut = value;
    if (!s.testEnable) return;
    for (uint32_t i = 0; i < 16; ++i)
        if (!outPorts[i].setValue.isUnbound())
            outPorts[i].setValue(levelOfBit(((s.gpioOut >> i) & 1u) != 0));
}

void ppcConfigSetValue(uint32_t& held, uint32_t value, PVBusMapperControl_EA (&mappers)[16]) {
    // Going from 0x3 to 0x6 notifies mappers 0 and 2. The calls run while held still has the old
    // mask.
    const uint32_t changed = held ^ value;
    for (uint32_t i = 0; i < 16; ++i)
        if (changed & (1u << i)) mappers[i].allBusMapChanging();
    held = value;
}

uint32_t idauRegionLabel(uint32_t attributeWord) {
    return (attributeWord & 0x300u) == 0x100u ? 1u : 0u;
}

bool idauLabelPage(pv::TransactionAttributes& attributes, uint32_t label, uint64_t span) {
    if (span < 4096) return false;
    // Only the low 32 bits are rebuilt: 0x700000005 with label 1 becomes 0x700000003.
    const uint64_t low = (attributes.userFlags & 1u) | (static_cast<uint64_t>(label & 1u) << 1);
    attributes.userFlags = (attributes.userFlags & ~uint64_t(0xFFFFFFFF)) | (low & 0xFFFFFFFFu);
    return true;
}

void schedulerThreadEventNotify(tq::v1_scheduler::ThreadSignal* signal) {
    if (signal) signal->notify();
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
