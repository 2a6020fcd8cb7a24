// The eight-channel DMA controller: a 4 KB register window, two bus masters, sixteen peripheral
// request lines and three interrupt outputs. Channels copy data from a source through a byte
// FIFO to a destination in bursts, paced by peripheral requests under one of eight flow-control
// modes, following linked lists of items in memory.
//
// Time: the engine runs in batches of at most `max_transfer` work units (an item moved or a burst
// set up); after a batch the timer child is set for as many ticks of `clk_in` as units were done,
// and its callback runs the next batch.
//
// Threads: everything runs on the simulation thread, inside a register access or a request (the
// first batch when `activate_delay` is 0) or on the timer child's scheduler thread. A bus access
// of the engine may reach a peripheral that calls back; `busy` keeps engine runs from nesting and
// a channel's `yield` ends its step once another channel has taken over.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace pv {
class TransactionGenerator;
}

namespace KDR_TQB2_QXEv8M_QKT_NMS {

class Component__ClockTimerThread;

QN_DECLARE_GENERATED_COMPONENT(SQ558_DMAC)

class Component__SQ558_DMAC : public GeneratedComponent {
  public:
    static constexpr int kChannels = 8;
    static constexpr int kPeripherals = 16;
    static constexpr uint32_t kFifoStorage = 1024;
    static constexpr uint32_t kFifoMinimum = 4;

    enum ChannelState : uint32_t {
        Idle = 0,
        Waiting = 1,
        Active = 2,
        TerminalCount = 3,
        Error = 4
    };

    // Request lines of a peripheral and response codes sent back to it.
    static constexpr uint32_t kBurstRequest = 1, kSingleRequest = 2, kLastBurstRequest = 4,
                              kLastSingleRequest = 8;
    static constexpr uint32_t kResponseTerminalCount = 1, kResponseClear = 2;

    struct Channel {
        ChannelState state = Idle;
        int index = 0;
        uint32_t sourceAddress = 0, destinationAddress = 0;
        uint32_t configuration = 0, control = 0, linkedList = 0;
        int sourcePeripheral = -1, destinationPeripheral = -1;
        uint32_t sourceItemsLeft = 0, destinationItemsLeft = 0;
        uint32_t sourceBurstLeft = 0, destinationBurstLeft = 0;
        uint32_t sourceBurstLength = 0, destinationBurstLength = 0;
        uint32_t sourceIncrement = 0, destinationIncrement = 0;
        uint32_t sourceWidth = 0, destinationWidth = 0;  // log2 of the item size
        uint32_t sourceMaster = 0, destinationMaster = 0;
        bool sourceBigEndian = false, destinationBigEndian = false;
        pv::TransactionGenerator* sourceGenerator = nullptr;
        pv::TransactionGenerator* destinationGenerator = nullptr;
        uint32_t sourceRequest = 0, destinationRequest = 0;
        uint32_t flowControl = 0;
        // The FIFO: bytes [drain, fill) of the storage hold data read and not yet written.
        uint8_t fifo[kFifoStorage] = {};
        uint32_t fill = 0, drain = 0, capacity = 16;
        bool yield = false;
        uint32_t pendingSourceResponse = 0, pendingDestinationResponse = 0;
        bool sourceFinished = false;
        bool halt = false;
        bool generateClear = false;
        // A step that could neither set up a burst nor move an item and left the channel active:
        // nothing changes until a register write or a request, so the engine rests meanwhile.
        bool stalled = false;
        // Terminal count or error reached while halted: taken once the channel runs again.
        ChannelState heldEnding = Idle;

        uint32_t fifoBytes() const { return fill - drain; }
        uint32_t fifoFree() const { return capacity - fifoBytes(); }
        void emptyFifo() { fill = drain = 0; }
    };

    struct Peripheral {
        int index = 0;
        int channel = -1;
        uint32_t hardwareRequest = 0, softwareRequest = 0;
        uint32_t combined() const { return hardwareRequest | softwareRequest; }
    };

    static const ComponentDescription description;
    Component__SQ558_DMAC(const char* name, tq::SimulationContext* context,
                          const tq::Params& params);
    ~Component__SQ558_DMAC() override;

    // Parameters.
    uint32_t fifo_size = 16;
    uint32_t max_transfer = 256;
    bool generate_clear = false;
    uint32_t activate_delay = 0;

    // External ports.
    PVBus_EA pvbus_s;
    ClockSignal_EA clk_in;
    Signal_EA reset_in;
    PVBus_EA pvbus0_m, pvbus1_m;
    Signal_EA interr, intr, inttc;
    SQ558_DMAC_DmaPortProtocol_EA dma_port[kPeripherals];

    // The register map, by offset within the window (the mechanism's decoding).
    uint32_t readRegister(uint32_t offset) { return registerRead(offset); }
    void writeRegister(uint32_t offset, uint32_t value) { registerWrite(offset, value); }

    // ---- Register behaviours ----
    // Any write, to a register or not, may let a resting channel move again: every write
    // behaviour runs inside this.
    template <void (Component__SQ558_DMAC::*Write)(uint32_t)>
    void resuming(uint32_t value) {
        const bool resumed = resumeStalled();
        (this->*Write)(value);
        if (resumed) scheduleNextChannel();
    }
    void ignore(uint32_t) {}
    uint32_t readZero() const { return 0; }
    uint32_t readIntStatus() const { return (tcRaw & tcMask) | (errorRaw & errorMask); }
    uint32_t readIntTCStatus() const { return tcRaw & tcMask; }
    uint32_t readIntErrorStatus() const { return errorRaw & errorMask; }
    uint32_t readRawIntTCStatus() const { return tcRaw; }
    uint32_t readRawIntErrorStatus() const { return errorRaw; }
    uint32_t readEnabledChannels() const { return enabledSet; }
    void writeIntTCClear(uint32_t value);
    void writeIntErrClear(uint32_t value);
    // SoftBReq, SoftSReq, SoftLBReq and SoftLSReq: one request line each.
    template <uint32_t Line>
    uint32_t readSoftRequest() const {
        uint32_t value = 0;
        for (const Peripheral& p : peripherals)
            if (p.combined() & Line) value |= 1u << p.index;
        return value;
    }
    template <uint32_t Line>
    void writeSoftRequest(uint32_t value) {
        for (int p = 0; p < kPeripherals; ++p)
            if (value & (1u << p)) setSoftwareRequest(p, Line);
        scheduleNextChannel();
    }
    uint32_t readConfiguration() const { return configuration; }
    uint32_t readSync() const { return sync; }
    void writeSync(uint32_t value) { sync = value; }
    template <int N>
    uint32_t readSourceAddress() const {
        return channels[N].sourceAddress;
    }
    template <int N>
    void writeSourceAddress(uint32_t value) {
        channels[N].sourceAddress = value;
    }
    template <int N>
    uint32_t readDestinationAddress() const {
        return channels[N].destinationAddress;
    }
    template <int N>
    void writeDestinationAddress(uint32_t value) {
        channels[N].destinationAddress = value;
    }
    template <int N>
    uint32_t readLinkedList() const {
        return channels[N].linkedList;
    }
    template <int N>
    void writeLinkedList(uint32_t value) {
        channels[N].linkedList = value;
    }
    // Reading Control reports the transfer size as 0 from then on.
    template <int N>
    uint32_t readChannelControl() {
        channels[N].control &= ~0xFFFu;
        return channels[N].control;
    }
    template <int N>
    void writeChannelControlOf(uint32_t value) {
        writeChannelControl(channels[N], value);
    }
    // Config bit 17 shows whether the FIFO holds data.
    template <int N>
    uint32_t readChannelConfig() {
        Channel& c = channels[N];
        c.configuration = (c.configuration & ~(1u << 17)) | (c.fifoBytes() ? 1u << 17 : 0);
        return c.configuration;
    }
    template <int N>
    void writeChannelConfigOf(uint32_t value) {
        writeChannelConfig(channels[N], value);
    }
    // The identification words at 0xFE0..0xFFC; every other offset reads 0.
    uint32_t readOther(uint32_t offset);
    void writeOther(uint32_t offset, uint32_t value);

    // Operations shared by the registers and the engine.
    void updateInterrupts();
    void setSoftwareRequest(int peripheral, uint32_t bits);
    void clearSoftwareRequest(int peripheral, uint32_t mask);
    void writeChannelControl(Channel& c, uint32_t value);
    void writeChannelConfig(Channel& c, uint32_t value);
    void writeConfiguration(uint32_t value);
    void dmaRequest(uint32_t peripheral, uint32_t code);
    void resetController(int level);

    // The engine.
    void scheduleNextChannel();
    void servicePendingRequest();
    void startChannel(int n);
    uint32_t timerSignal();
    uint32_t runEngine(uint32_t budget);
    uint32_t stepChannel(Channel& c, uint32_t budget, bool& progressed);
    bool nextSourceBurst(Channel& c);
    bool nextDestinationBurst(Channel& c);
    bool sourceBurstDone(Channel& c);
    bool destinationBurstDone(Channel& c);
    bool readSource(Channel& c, uint32_t items);
    bool writeDestination(Channel& c, uint32_t items);
    bool loadNextLinkedItem(Channel& c);
    void compactFifo(Channel& c);

    // Read-only views for tests and the debugger.
    const Channel& channel(int n) const { return channels[n]; }
    const Peripheral& peripheral(int p) const { return peripherals[p]; }
    int currentChannel() const { return current; }
    bool isBusy() const { return busy; }

  protected:
    void bindBehaviours() override;

  private:
    friend struct SQ558_DMACTables;

    void initController();
    void resetAfterChildren(int level);
    void clearState();
    void terminateGenerators();
    void resetInput(tq::Signal::State state);
    void requestInput(uint32_t peripheral, uint32_t code);
    void propagate(Peripheral& p);
    void finishChannel(Channel& c);
    void sendResponses(Channel& c);
    void clearChannelRequests(Channel& c);
    // Clears every channel's stall; true when one was stalled.
    bool resumeStalled();
    void drive(Signal_EA& port, bool& remembered, bool level);
    void startTimer(uint32_t ticks);
    bool enabled() const { return (configuration & 1) != 0; }
    uint32_t runBatch(uint32_t budget);
    bool masterReads(uint32_t master);
    bool masterWrites(uint32_t master);

    // Internal ports (the register device port is the mechanism's).
    TimerCallback_EA timerCallback;
    PVTransactionMaster_EA master0Control, master1Control;
    Component__ClockTimerThread* timer = nullptr;

    uint32_t tcRaw = 0, errorRaw = 0, tcMask = 0, errorMask = 0;
    uint32_t configuration = 0, sync = 0;
    bool master0BigEndian = false, master1BigEndian = false;
    bool tcLevel = false, errLevel = false, intLevel = false;
    Channel channels[kChannels];
    Peripheral peripherals[kPeripherals];
    uint32_t enabledSet = 0;  // bit n: channel n is enabled
    int current = -1;
    // Master 0 read, master 0 write, master 1 read, master 1 write.
    pv::TransactionGenerator* generators[4] = {};
    bool busy = true;
    bool engineRunning = false;
};
QN_DECLARE_PORT_HOLDER(SQ558_DMAC)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
