// The secure control block on the shared bus bench: its four register blocks behind decoder
// windows, every output on a recording probe (signals in one log, in the order sent), drivers
// on every interrupt input, and a device behind "idau" that keeps each region update written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "models/protection/TQB2_SecureCtrl.h"
#include "tests/bus_bench/BusBench.h"

namespace securectrl_bench {

using KDR_TQB2_QXEv8M_QKT_NMS::Component__TQB2_SecureCtrl;
using State = tq::Signal::State;
using Sent = std::pair<std::string, State>;

// The attributes of one access.
struct As {
    bool privileged = true;
    bool nonSecure = false;
    bool debug = false;
};
constexpr As kPrivileged{};
constexpr As kUnprivileged{false, false, false};
constexpr As kNonSecure{true, true, false};
constexpr As kNonSecureDebug{true, true, true};

class SignalProbe {
  public:
    SignalProbe(std::string name, std::vector<Sent>* log);
    KDR_TQB2_QXEv8M_QKT_NMS::Signal_EA port;

  private:
    void take(State s) { log_->push_back({name_, s}); }
    std::string name_;
    std::vector<Sent>* log_;
};

class ValueProbe {
  public:
    ValueProbe();
    KDR_TQB2_QXEv8M_QKT_NMS::ValueState_EA port;
    std::vector<uint32_t> seen;

  private:
    void take(uint32_t v) { seen.push_back(v); }
    uint32_t last() { return seen.empty() ? 0 : seen.back(); }
};

// One IDAU region update as the device behind "idau" received it.
struct RegionUpdate {
    uint64_t first, last, attribute, reserved;
    bool operator==(const RegionUpdate& o) const {
        return first == o.first && last == o.last && attribute == o.attribute &&
               reserved == o.reserved;
    }
};

class IdauRecorder {
  public:
    IdauRecorder();
    KDR_TQB2_QXEv8M_QKT_NMS::PVDevice_EA port;
    // Whole 32-byte updates received so far (beats gathered in address order).
    std::vector<RegionUpdate> updates() const;
    uint32_t beats = 0;

  private:
    pv::Tx_Result write(pv::WriteTransaction t);
    pv::Tx_Result read(pv::ReadTransaction t) { return t.completeWithValue32(0); }
    std::vector<uint8_t> bytes_;
    std::vector<RegionUpdate> completed_;
};

class Rig {
  public:
    static constexpr uint64_t kBase[4] = {0x20000000, 0x20010000, 0x20020000, 0x20030000};
    static constexpr uint64_t kMapped = 0x8000;  // each decoder window, past the slave's

    explicit Rig(const tq::Params& params = {}, bool initAndReset = true);
    ~Rig();

    // A bus access to a block; false on a bus error.
    bool read(uint32_t block, uint32_t offset, int32_t log2Width, uint64_t& value,
              As as = kPrivileged);
    bool write(uint32_t block, uint32_t offset, int32_t log2Width, uint64_t value,
               As as = kPrivileged);
    uint32_t read32(uint32_t block, uint32_t offset);  // privileged, secure; fails the test
    void write32(uint32_t block, uint32_t offset, uint32_t value);

    // Drives an interrupt input ("mpc", "ppc", "msc" or "brg").
    void drive(const std::string& group, uint32_t n, State s);
    tq::Signal::State query(const std::string& group, uint32_t n);
    // The signals sent since the last call.
    std::vector<Sent> takeSent();

    busbench::BusBench bench;
    std::unique_ptr<Component__TQB2_SecureCtrl> ctrl;
    std::vector<Sent> sent;
    std::vector<std::unique_ptr<SignalProbe>> signals;
    std::vector<std::unique_ptr<ValueProbe>> values;
    ValueProbe* value(const std::string& name);  // the probe on that output
    std::unique_ptr<pv::BusSlave> idauSlave;
    IdauRecorder idau;
    KDR_TQB2_QXEv8M_QKT_NMS::StateSignal_EA mpc[32], ppc[32], msc[32], brg[32];

  private:
    std::vector<std::string> valueNames_;
};

// The rig with a master of its own on "mem_gating_filter_in" and a memory on
// "mem_gating_filter_out": accesses at any 64-bit address go through the filter.
class FilterRig : public Rig {
  public:
    enum Result { Passed, Aborted, ReadAsZero };
    explicit FilterRig(const tq::Params& params = {});
    ~FilterRig();

    // One 32-bit access through the filter and how it ended: Passed when the memory saw it,
    // ReadAsZero when it ended OK without reaching the memory (a read then returns 0).
    Result access(uint64_t address, bool isRead, As as);
    Result readAt(uint64_t address, As as) { return access(address, true, as); }
    Result writeAt(uint64_t address, As as) { return access(address, false, as); }
    // The "SecureErrorIRQ" pulses sent since the last call.
    int takePulses();

    std::unique_ptr<pv::BusMaster> cpu;
    pv::TransactionGenerator* cpuGenerator = nullptr;
    busbench::RecordingMemory memory{0x10000};
};

}  // namespace securectrl_bench
