#include "devices/terminal/RawTerminal.h"

#include <cstdio>

namespace terminal {

RawTerminal::RawTerminal(const std::string& instanceName)
    : Terminal(instanceName), socketIO(getName(), kRingSize) {
    setCtsFlowControl(false);
}

RawTerminal::~RawTerminal() { stopSocketThread(); }

void RawTerminal::stopSocketThread() {
    socketIO.requestStop();
    if (socketThread.joinable()) socketThread.join();
}

void RawTerminal::start() {
    // The first port search runs here, on the thread that builds the platform: terminals built
    // one after the other take their ports in that order (5000, 5001, ... or the next free ones),
    // whatever their threads do later. A search that finds nothing is repeated by the thread.
    socketIO.openListener();
    socketThread = std::thread(&SocketIO::run, &socketIO);
    lineSignals = kStartedLines;
    publishPeerPort("serial", &serialPort);
    getControlPort().init.bindMember<&RawTerminal::bindSerialBehaviours>(this);
    getControlPort().terminate.bindMember<&RawTerminal::requestSocketStop>(this);
}

void RawTerminal::bindSerialBehaviours() {
    // A second init must not bind a second time: every call would reach the terminal twice.
    if (behavioursBound) return;
    behavioursBound = true;
    serialPort.dataTransmit.bindFunction(this, transmitForwarder);
    serialPort.dataReceive.bindFunction(this, receiveForwarder);
    serialPort.signalsSet.bindMember<&RawTerminal::signalsSet>(this);
    serialPort.signalsGet.bindMember<&RawTerminal::signalsGet>(this);
}

void RawTerminal::transmitAtLimit(uint16_t data) {
    if (socketIO.transmitRing.putDroppingOldest(static_cast<uint8_t>(data)))
        lostData.store(true, std::memory_order_release);
}

uint8_t RawTerminal::signalsGetAtLimit() {
    if (socketIO.transmitRing.isFullForProducer() && ctsFlowControl.load(std::memory_order_acquire))
        lineSignals = static_cast<uint8_t>(lineSignals & ~kClearToSend);
    else
        lineSignals = static_cast<uint8_t>(lineSignals | kClearToSend);
    return lineSignals;
}

uint16_t RawTerminal::dataReceive() {
    if (lineSignals & kHoldInput) return kNoCharacter;
    const int c = socketIO.receiveRing.get();
    return c < 0 ? kNoCharacter : static_cast<uint16_t>(c);
}

void RawTerminal::signalsSet(uint8_t lines) {
    lineSignals = static_cast<uint8_t>((lines & 0xF0) | (lineSignals & 0x0F));
}

void RawTerminal::setCtsFlowControl(bool on) {
    // The exchange makes the off-to-on switch one event, whichever thread makes it.
    const bool was = ctsFlowControl.exchange(on, std::memory_order_acq_rel);
    if (on && !was && lostData.load(std::memory_order_acquire) && !quiet)
        std::fprintf(stderr, kLostData, getName().c_str());
}

void RawTerminal::setQuiet(bool on) {
    quiet = on;
    socketIO.setQuiet(on);
}

}  // namespace terminal
