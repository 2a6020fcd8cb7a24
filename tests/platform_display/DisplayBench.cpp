/*
 * Carries a test's bus accesses to a device and plays the peers on its other ports. OnTheBus maps
 * a decoder window onto a component's port and sends accesses through the bench's generator. The
 * peers bind their port callbacks to themselves in their constructors, so they must not move while
 * connected. I2CBitBang turns each line change into a register write through OnTheBus; the order
 * of those writes is the protocol, since start and stop are SDA edges while SCL is high.
 */
#include "tests/platform_display/DisplayBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace display_bench {

void OnTheBus::attach(tq::ComponentBase& component, const char* port, uint64_t base,
                      uint64_t size) {
    // The range ends are inclusive: 0x1000 bytes at 0x40020000 end at 0x40020FFF. The size must be
    // at least 1, or size - 1 wraps.
    tq::Port* window = bench.decoder->mapRange(base, base + size - 1, 0, size - 1);
    tq::Port* target = component.findPort(port);
    // A failed ASSERT returns from attach() only; the calling test carries on.
    ASSERT_TRUE(window && target && window->connectTo(target)) << port;
}

bool OnTheBus::read(uint64_t address, int32_t log2Width, uint64_t& value, bool debug) {
    std::memset(lastRead_, 0xEE, sizeof lastRead_);
    // On a bus error the caller's value is left as it was.
    if (!bench.generator->read(address, log2Width, lastRead_, debug, nullptr)) return false;
    value = 0;
    // A negative width counts as no bytes and gives 0; widths above 3 are cut to the 8 bytes that
    // fit in value.
    const int n = log2Width < 0 ? 0 : log2Width > 3 ? 8 : 1 << log2Width;
    // Built from the highest byte down: bytes 11 22 at width 1 give 0x2211.
    for (int i = n - 1; i >= 0; --i) value = (value << 8) | lastRead_[i];
    return true;
}

bool OnTheBus::write(uint64_t address, int32_t log2Width, uint64_t value, bool debug) {
    return bench.writeValue(address, log2Width, value, debug);
}

uint32_t OnTheBus::read32(uint64_t address) {
    uint64_t value = 0;
    EXPECT_TRUE(read(address, 2, value)) << "read at 0x" << std::hex << address;
    return static_cast<uint32_t>(value);
}

void OnTheBus::write32(uint64_t address, uint32_t value) {
    EXPECT_TRUE(write(address, 2, value)) << "write at 0x" << std::hex << address;
}

PixelSink::PixelSink() {
    port.setValue.bindMember<&PixelSink::take>(this);
    port.getValue.bindMember<&PixelSink::last>(this);
}

ValueRecorder::ValueRecorder() { port.setValue.bindMember<&ValueRecorder::take>(this); }

LedPanel::LedPanel() {
    leds.setValue.bindMember<&LedPanel::setLeds>(this);
    leds.getValue.bindMember<&LedPanel::getLeds>(this);
    switches.getValue.bindMember<&LedPanel::getSwitches>(this);
}

VideoMemory::VideoMemory() : bytes(kSize, 0) {
    port.read.bindMember<&VideoMemory::read>(this);
    port.write.bindMember<&VideoMemory::write>(this);
    port.debugRead.bindMember<&VideoMemory::debugRead>(this);
    port.debugWrite.bindMember<&VideoMemory::debugWrite>(this);
}

pv::Tx_Result VideoMemory::readAccess(pv::ReadTransaction t, bool debug) {
    // Logged before the range check, so aborted accesses are recorded too.
    log.push_back({false, debug, t.getAddress(), t.log2Width()});
    const uint64_t n = t.width();
    // The address is tested first so that the subtraction cannot wrap. At 0x1FFFFC, 4 bytes fit
    // and 8 are aborted.
    if (t.getAddress() >= kSize || n > kSize - t.getAddress()) return pv::Tx_Result::ABORT;
    if (n && t.data()) std::memcpy(t.data(), &bytes[t.getAddress()], n);
    return pv::Tx_Result::OK;
}

pv::Tx_Result VideoMemory::writeAccess(pv::WriteTransaction t, bool debug) {
    log.push_back({true, debug, t.getAddress(), t.log2Width()});
    const uint64_t n = t.width();
    if (t.getAddress() >= kSize || n > kSize - t.getAddress()) return pv::Tx_Result::ABORT;
    if (n && t.data()) std::memcpy(&bytes[t.getAddress()], t.data(), n);
    return pv::Tx_Result::OK;
}

TouchPanel::TouchPanel() {
    touchX.getValue.bindMember<&TouchPanel::getX>(this);
    touchY.getValue.bindMember<&TouchPanel::getY>(this);
    touchPenDown.getValue.bindMember<&TouchPanel::getPen>(this);
}

void I2CBitBang::start() {
    // SDA goes up before SCL, because in a repeated start a rise with SCL high would be a stop.
    sdaHigh();
    sclHigh();
    sdaLow();
    sclLow();
}

void I2CBitBang::stop() {
    sdaLow();
    sclHigh();
    sdaHigh();
}

bool I2CBitBang::writeByte(uint8_t value) {
    for (int bit = 7; bit >= 0; --bit) {
        if ((value >> bit) & 1)
            sdaHigh();
        else
            sdaLow();
        sclHigh();
        sclLow();
    }
    // SDA is released so that the device can pull it low; a result of false therefore means
    // acknowledged.
    sdaHigh();
    sclHigh();
    const bool sda = sampleSda();
    sclLow();
    return sda;
}

uint8_t I2CBitBang::readByte(bool ack) {
    sdaHigh();
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        sclHigh();
        value = static_cast<uint8_t>(value << 1 | (sampleSda() ? 1 : 0));
        sclLow();
    }
    if (ack) sdaLow();
    sclHigh();
    sclLow();
    sdaHigh();
    return value;
}

std::vector<uint8_t> I2CBitBang::readRegister(uint8_t reg, size_t count, bool stopBeforeRestart) {
    start();
    // 0x82 is the 7-bit address 0x41 with the read bit clear; 0x83 below has it set.
    writeByte(0x82);
    writeByte(reg);
    if (stopBeforeRestart) stop();
    start();
    writeByte(0x83);
    std::vector<uint8_t> out;
    // The last byte is not acknowledged, which tells the device to let go of SDA before the stop.
    // For a count of 2, the acks are true, then false.
    for (size_t i = 0; i < count; ++i) out.push_back(readByte(i + 1 < count));
    stop();
    return out;
}

void I2CBitBang::writeRegister(uint8_t reg, uint8_t value) {
    start();
    writeByte(0x82);
    writeByte(reg);
    writeByte(value);
    stop();
}

}  // namespace display_bench
