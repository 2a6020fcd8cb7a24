// The controller's register file (four banks of sixteen byte registers behind the bank select
// register), its packet memory with the MMU and packet-number FIFOs, and the PHY with its
// bit-banged management interface.
//
// Everything runs on the simulation thread; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace smsc {

class SMSC;
class SMSCcore;

// Interrupt status bits.
enum : uint8_t {
    RCV_INT = 0x01,
    TX_INT = 0x02,
    TX_EMPTY_INT = 0x04,
    ALLOC_INT = 0x08,
    RX_OVRN_INT = 0x10,
    EPH_INT = 0x20,
    ERCV_INT = 0x40,
    MDINT = 0x80,
};

class PacketFIFO {
  public:
    static constexpr uint32_t kSize = 64;
    PacketFIFO() { reset(); }
    virtual ~PacketFIFO() = default;

    void reset();
    // Callers test full() and empty() first.
    void push(uint32_t packet);
    void pop();
    uint32_t front() const { return entries[readIndex]; }
    bool empty() const { return count == 0; }
    bool full() const { return count == kSize; }
    uint32_t size() const { return count; }

  private:
    uint32_t entries[kSize];
    uint32_t readIndex = 0, writeIndex = 0, count = 0;
};

class MMU {
  public:
    static constexpr uint32_t kPageBytes = 256;
    static constexpr uint32_t kPacketPages = 8;
    static constexpr uint32_t kPackets = 64;
    static constexpr uint32_t kPacketBytes = kPageBytes * kPacketPages;
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    // The longest received frame a packet holds: its 2048 bytes less status, count and control.
    static constexpr uint32_t kMaxReceiveFrame = kPacketBytes - 6;

    MMU(SMSC* controller, SMSCcore* core, uint32_t size);
    virtual ~MMU();

    void reset();
    void startCommand();
    void executeCommand();
    bool canReceive(uint32_t length) const;
    void receive(uint32_t length, uint16_t status, const uint8_t* frame);
    uint8_t readData();
    void writeData(uint8_t value);
    void transmitPending();
    void acknowledgeTransmit();
    void updateInterruptBits();

    uint8_t memorySizeUnits() const { return static_cast<uint8_t>(memorySize / kPacketBytes); }
    uint8_t freeMemoryUnits() const {
        return static_cast<uint8_t>(freePages * kPageBytes / kPacketBytes);
    }
    uint8_t transmitFifoHead() const;
    uint8_t receiveFifoHead() const;
    bool isBusy() const { return busy; }
    uint8_t dataLatchValue() const { return dataLatch; }
    uint8_t peek(uint32_t address) const;
    uint32_t bytes() const { return memorySize; }
    uint32_t freePageCount() const { return freePages; }
    // Traces the first inconsistency of the free lists; true when none was found.
    bool selfCheck() const;

  private:
    bool isPage(uint32_t page) const { return page < pageCount; }
    void release(uint32_t packet);
    uint32_t allocatePages(uint32_t count);
    void transmit(uint32_t packet);
    void queueTransmit(uint32_t packet);
    // The byte of `packet` at `offset`, or null when the packet has no page there.
    uint8_t* byteAt(uint32_t packet, uint32_t offset);
    void dump(const char* label, const uint8_t* frame, uint32_t length);

    SMSC* controller;
    SMSCcore* core;
    uint32_t memorySize;
    uint32_t pageCount;
    std::vector<uint32_t> pageLinks;
    std::vector<uint8_t> memory;
    uint32_t packetLinks[kPackets];
    uint32_t packetPages[kPackets][kPacketPages];
    PacketFIFO pendingTransmit, transmitDone, receiveQueue;
    bool busy = false;
    uint32_t pendingCommand = 0;
    uint32_t freePages = 0;
    uint32_t freePageHead = kNone;
    uint32_t freePacketHead = kNone;
    uint8_t dataLatch = 0;
    std::vector<uint8_t> staging;  // kPackets buffers of kPacketBytes
};

class PHY {
  public:
    explicit PHY(SMSCcore* core);
    virtual ~PHY() = default;

    void reset();
    void writeManagement(uint8_t value);
    uint8_t readManagement() const { return static_cast<uint8_t>((lastManagement & 0xFD) | mdi); }
    bool loopback() const { return (registers[0] & 0x4000) != 0; }
    void writeRegister(uint32_t reg, uint16_t value);
    uint16_t getRegister(uint32_t reg) const { return registers[reg & 31]; }

  private:
    void clockBit(uint32_t bit);

    SMSCcore* core;
    int32_t frameState = 0;
    int32_t bitCount = 32;
    bool readOp = false, writeOp = false;
    uint8_t registerAddress = 0;
    uint16_t shiftOut = 0;
    uint16_t shiftIn = 0;
    uint8_t mdi = 0;
    uint8_t lastManagement = 0;
    uint16_t registers[32] = {};
};

class SMSCcore {
  public:
    static constexpr uint32_t kRegisterBytes = 64;
    static constexpr uint32_t kBank = 14;
    static constexpr uint32_t kInterruptStatus = 44;

    SMSCcore(SMSC* controller, uint32_t memorySize);
    virtual ~SMSCcore();

    // Accesses of 1, 2 or 4 bytes at offsets 0 to 15 of the current bank; false for anything
    // else (0x50 reads as nothing). A debug read answers DATA from the last byte read.
    bool busRead(uint32_t offset, uint32_t& value, uint32_t size, bool debug = false);
    bool busWrite(uint32_t offset, uint32_t value, uint32_t size);
    // The same by absolute index (bank * 16 + offset), for the debugger; reads have no effect.
    bool debugRead(uint32_t index, uint32_t& value, uint32_t size);
    bool debugWrite(uint32_t index, uint32_t value, uint32_t size);

    void updateInterrupt();
    void resetRegisters();
    void finishReset();
    void resetMemory();
    bool canReceive(uint32_t length) const { return memory->canReceive(length); }
    void receive(uint32_t length, uint16_t status, const uint8_t* frame) {
        memory->receive(length, status, frame);
    }
    void startMMUCommand() { memory->startCommand(); }
    void executeMMUCommand() { memory->executeCommand(); }
    void getMulticastTable(uint8_t out[8]) const;
    void setStatusBits(uint8_t mask) { registers[kInterruptStatus] |= mask; }
    void clearStatusBits(uint8_t mask) {
        registers[kInterruptStatus] &= static_cast<uint8_t>(~mask);
    }
    void updateLoopback();

    uint8_t readByte(uint32_t index);
    void writeByte(uint32_t index, uint8_t value);

    // Raw storage, no side effects.
    uint8_t raw(uint32_t index) const { return registers[index % kRegisterBytes]; }
    void setRaw(uint32_t index, uint8_t value) { registers[index % kRegisterBytes] = value; }
    uint16_t raw16(uint32_t index) const {
        return static_cast<uint16_t>(raw(index) | (raw(index + 1) << 8));
    }
    void setRaw16(uint32_t index, uint16_t value) {
        setRaw(index, static_cast<uint8_t>(value));
        setRaw(index + 1, static_cast<uint8_t>(value >> 8));
    }
    uint32_t bank() const { return registers[kBank] & 3u; }

    MMU& packetMemory() { return *memory; }
    PHY& phyDevice() { return *phy; }
    bool interruptAsserted() const { return interruptLevel; }

  private:
    void write16(uint32_t index, uint32_t value);
    uint8_t debugByte(uint32_t index);
    void traceOnce(uint32_t index, uint8_t value);

    SMSC* controller;
    std::unique_ptr<MMU> memory;
    std::unique_ptr<PHY> phy;
    bool interruptLevel = false;
    uint8_t registers[kRegisterBytes] = {};
};

}  // namespace smsc
