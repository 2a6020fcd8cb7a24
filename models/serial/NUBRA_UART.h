// The simple serial port: Data, State, Ctrl, Int and BaudDiv registers, a one-character transmit
// holding register and receive register, four interrupt outputs, and a character tick every
// 10 x BaudDiv input-clock cycles. Transmitted characters go to "serial_out" and optionally to an
// output file (or the standard output); received ones come from an optional input script, which
// can hold input back until the software has printed a prompt, and otherwise from "serial_out".
// A configured text (or EOT, when asked for) seen in the transmitted stream shuts the
// simulation down. The files, the prompts and the watch for those texts are the host side's
// (UartHostIo); the port keeps its registers, interrupts and character clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"
#include "framework/tq/scheduler/SchedulerInterface.h"
#include "models/serial/UartHostIo.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(NUBRA_UART)

class Component__NUBRA_UART : public GeneratedComponent {
  public:
    // State bits.
    static constexpr uint32_t kTxFull = 1u << 0;
    static constexpr uint32_t kRxFull = 1u << 1;
    static constexpr uint32_t kRxOverrunLatched = 1u << 3;
    // Ctrl bits.
    static constexpr uint32_t kTxEnable = 1u << 0;
    static constexpr uint32_t kRxEnable = 1u << 1;
    static constexpr uint32_t kTxIntEnable = 1u << 2;
    static constexpr uint32_t kRxIntEnable = 1u << 3;
    static constexpr uint32_t kTxOverrunIntEnable = 1u << 4;
    static constexpr uint32_t kRxOverrunIntEnable = 1u << 5;
    // Int bits.
    static constexpr uint32_t kTxInt = 1u << 0;
    static constexpr uint32_t kRxInt = 1u << 1;
    static constexpr uint32_t kTxOverrunInt = 1u << 2;
    static constexpr uint32_t kRxOverrunInt = 1u << 3;
    // What the input side answers when it has no character.
    static constexpr uint32_t kNoCharacter = UartHostIo::kNoCharacter;
    // The UART's line output (signalsSet, bits 4 to 7) that is up while the receive register is
    // full: the terminal holds its input meanwhile, as a UART's RTS line holds a sender.
    static constexpr uint8_t kHoldInputLine = 1u << 4;
    // Divided-clock ticks per character.
    static constexpr uint32_t kTicksPerCharacter = 10;
    // Input-script line states.
    using LineState = UartHostIo::LineState;
    static constexpr LineState InsideLine = UartHostIo::InsideLine;
    static constexpr LineState StartOfLine = UartHostIo::StartOfLine;
    static constexpr LineState WaitingForPrompt = UartHostIo::WaitingForPrompt;

    static constexpr const char* kCannotOpenOutput =
        "%s: could not open output file <%s> for writing\n";
    static constexpr const char* kCannotOpenInput =
        "%s: could not open input file <%s> for reading\n";

    static const ComponentDescription description;
    Component__NUBRA_UART(const char* name, tq::SimulationContext* context,
                          const tq::Params& params);
    ~Component__NUBRA_UART() override;

    // Parameters.
    std::string out_file;
    std::string in_file;
    bool unbuffered_output = false;
    std::string in_file_escape_sequence;
    bool shutdown_on_eot = false;
    std::string shutdown_tag;

    // Registers; all zero at construction.
    uint32_t data = 0;
    uint32_t state = 0;
    uint32_t ctrl = 0;
    uint32_t intStatus = 0;
    uint32_t baudDiv = 0;

    // Published ports. "device" serves the same register behaviours as the bus slave child's
    // internal device port.
    PVBus_EA pvbus;
    Signal_EA txInt, rxInt, txOvrInt, rxOvrInt;
    PVDevice_EA device;
    SerialData_EA serial_out;
    ClockSignal_EA clock;
    // Internal ports towards the children.
    TimerCallback_EA timerCallback;
    TimerControl_EA timerControl;
    ClockRateControl_EA clockRate;
    ClockSignal_EA clockSignal;

    // ---- Register routines ----
    uint32_t readData();
    uint32_t readState();
    void writeData(uint32_t value);
    void writeState(uint32_t value);
    void writeCtrl(uint32_t value);
    void writeInt(uint32_t value);
    void writeBaudDiv(uint32_t value);
    uint32_t readIdentification(uint32_t offset);
    void ignoreWrite(uint32_t offset, uint32_t value);

    // ---- The character tick: transmit, then receive; answers the next interval ----
    uint32_t tick();
    // True while TX or RX is enabled: the character boundaries run on, whether or not a timed
    // event is pending for the next one (see the character clock below).
    bool characterClockRunning() const { return clockOn; }
    // True while a timed event is pending for a character boundary.
    bool characterEventPending() const { return armed; }

    // ---- Life cycle ----
    void beginInit();
    void finishInit();
    void resetState(int level);
    // The end of the run: the character under way goes out, and the clock stops.
    void stopTimer();
    void closeFiles();

    // Observers.
    uint8_t transmitHolding() const { return txHolding; }
    uint32_t inputLineState() const { return host.lineState(); }
    const std::string& promptText() const { return host.promptText(); }
    uint32_t promptPosition() const { return host.promptPosition(); }
    uint32_t tagPosition() const { return host.tagPosition(); }
    bool hasOutputFile() const { return host.hasOutputFile(); }
    bool hasInputFile() const { return host.hasInputFile(); }
    bool holdsInput() const { return heldLines == kHoldInputLine; }

  protected:
    void bindBehaviours() override;

  private:
    // The character clock. Character boundaries come every 10 ticks of the divided clock from
    // the moment the clock starts, as from a timer that re-arms itself at each one, but a timed
    // event is pending only for a boundary that has something to do: a character waiting to
    // go, input-script characters to take, or a look at the terminal (every boundary for a
    // while after the last character came, then less and less often, down to one look every
    // kLongestPoll input-clock cycles). Time is the accessing processor's own: the clock starts,
    // and changes its rate, at the access that does it. A register access that gives the UART
    // work arms the boundary that would have seen it, and ends the accessing processor's
    // quantum there.
    enum class Need { Nothing, Work, Poll };
    struct ClockEvents : tq::v1_scheduler::TimerCallback, tq::v1_scheduler::FrequencyObserver {
        explicit ClockEvents(Component__NUBRA_UART& uart) : uart(uart) {}
        const char* getName() const override { return "NUBRA_UART character clock"; }
        uint64_t timerCallback() override { return uart.characterEvent(); }
        void notifyFrequencyChanged(tq::v1_scheduler::FrequencySource*) override {
            uart.clockRateChanged();
        }
        void notifyFrequencySourceDestroyed(tq::v1_scheduler::FrequencySource*) override {
            uart.clockSource = nullptr;
        }
        Component__NUBRA_UART& uart;
    };
    // An event that only ends the quanta of the processors (it does nothing itself).
    struct QuantumEnd : tq::v1_scheduler::TimerCallback {
        const char* getName() const override { return "NUBRA_UART quantum end"; }
        uint64_t timerCallback() override { return 0; }
    };
    static constexpr uint64_t kLongestPoll = 65536;  // input-clock cycles, about
    static constexpr uint32_t kEagerPolls = 64;      // boundaries looked at one by one

    Need need();
    bool attachClock();
    void startClock();
    void stopClock();
    // Arms the boundary the current access is for, if it has work.
    void clockUpdate();
    uint64_t characterEvent();
    void clockRateChanged();
    uint64_t periodNow() const;
    // The present of the access under way: the last boundary before the accessing processor's
    // local time (see the .cpp).
    uint64_t presentTime();
    // The accessing processor's local time (SystemC time outside a processor).
    uint64_t accessTime();
    uint64_t firstBoundaryAfter(uint64_t t) const;
    tq::v1_scheduler::SchedulerRunnable* accessor();
    void arm(uint64_t at);
    void disarm();
    // Ends the accessing processor's quantum where it would have ended had the event just armed
    // for the boundary at `until` been pending when the quantum began. A processor that cannot
    // be told where ends it after the access; its next one begins, as far as the boundaries go,
    // at `present`.
    void breakQuantum(uint64_t present, uint64_t until);

    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    bool schedulerLookedUp = false;
    std::unique_ptr<ClockEvents> clockEvents;
    std::unique_ptr<tq::v1_scheduler::Timer> clockTimer;
    std::unique_ptr<QuantumEnd> quantumEnds;
    std::unique_ptr<tq::v1_scheduler::Timer> cutTimer;
    tq::v1_scheduler::FrequencySource* clockSource = nullptr;
    double clockHz = 0;        // the divided clock's frequency the boundaries follow
    bool clockOn = false;      // TX or RX enabled
    bool parked = false;       // on, but the divided clock stands still
    uint64_t parkedTicks = 0;  // divided-clock ticks to the next boundary once it runs again
    uint64_t anchor = 0;       // a boundary (scheduler ticks); the next ones every `period`
    uint64_t period = 0;
    uint64_t brokeAt = ~uint64_t(0);  // the last quantum this UART ended: its SystemC time,
    uint64_t breakPresent = 0;        // the access's present
    uint64_t breakUntil = 0;          // and the boundary it armed
    bool armed = false;
    uint64_t armedAt = 0;
    uint32_t emptyPolls = 0;
    bool shutDown = false;  // the character event under way shut the simulation down

    void transmit();
    void finishTransmission();
    void receive();
    void applyBaudRate();
    void releaseClearedInterrupts();
    void openFiles();
    // Drives the hold line from State bit 1 when it changed (always when `force`).
    void driveHoldLine(bool force = false);

    uint8_t txHolding = 0;
    uint8_t heldLines = 0;  // what the hold line was last driven to
    // The files, the script and the shutdown texts; after the parameters, which it reads.
    UartHostIo host{{out_file, in_file, unbuffered_output, in_file_escape_sequence, shutdown_on_eot,
                     shutdown_tag}};
};
QN_DECLARE_PORT_HOLDER(NUBRA_UART)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
