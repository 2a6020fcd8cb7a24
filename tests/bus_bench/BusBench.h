// The shared bus bench: a bus master with one transaction generator, a bus mapper, a decoder and
// two memory slaves, all on real ports:
//
//   master "pvbus_m" -> mapper "pvbus_s" .. "pvbus_m" -> decoder -> ram0 [kRam0Base, +kRamSize)
//                                                                -> ram1 [kRam1Base, +kRamSize)
//
// The mapper passes every page through unchanged, for both directions, unless a test installs its
// own remap. Both slaves are memory over their whole size. With Options::exclusiveMonitor an
// exclusive monitor sits between the decoder and ram0:
//
//   decoder -> monitor "pvbus_s" .. "pvbus_m" -> ram0
// Bus tests of later components put their
// component between these pieces instead of writing doubles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/pv/bus/Channel.h"
#include "framework/pv/exclusive/PVBusExclusiveMonitor.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/component/SimulationContext.h"
#include "tests/support/TestContexts.h"

namespace busbench {

using Range = tq::range_t<uint64_t>;
using Modifier = pv::PVBusMapper<1, 1>;

using NullContext = qntest::NullContext;

// Records what a master is told about its channels.
class MasterLog : public pv::BusMasterObserver {
  public:
    void rangeInvalidated(Range range) override { invalidated.push_back(range); }
    void resetSeen(bool m, bool i, bool s) override { resets.push_back({m, i, s}); }
    std::vector<Range> invalidated;
    struct Reset {
        bool master, interconnect, slave;
    };
    std::vector<Reset> resets;
};

class BusBench {
  public:
    static constexpr uint64_t kRam0Base = 0x0;
    static constexpr uint64_t kRam1Base = 0x10000000;
    static constexpr uint64_t kRamSize = 0x100000;

    struct Options {
        bool withContext = true;
        bool exclusiveMonitor = false;
        tq::Params monitorParams;  // the monitor's parameters
        tq::Params mapperParams;   // the mapper's (its DVM handling, say)
        // The components are made with this context rather than the bench's own (one with a
        // scheduler, say). Ignored without withContext.
        tq::SimulationContext* context = nullptr;
    };

    explicit BusBench(bool withContext = true);
    explicit BusBench(const Options& options);
    ~BusBench();

    // Typed accesses through the bench's generator; the read helpers fail the test on a bus
    // error and answer 0 then.
    uint32_t read32(uint64_t address);
    void write32(uint64_t address, uint32_t value);
    // One access of 2^log2Width bytes through the generator, with its current attributes; the
    // value carries the first 8 bytes (little-endian), and the bytes of the data buffer past the
    // access hold 0xEE. False on a bus error.
    bool readValue(uint64_t address, int32_t log2Width, uint64_t& value, bool debug = false);
    bool writeValue(uint64_t address, int32_t log2Width, uint64_t value, bool debug = false);

    NullContext context;
    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<Modifier> mapper;
    std::unique_ptr<pv::BusDecoder> decoder;
    std::unique_ptr<pv::BusSlave> ram0, ram1;
    std::unique_ptr<pv::PVBusExclusiveMonitor> monitor;  // only with Options::exclusiveMonitor
    pv::TransactionGenerator* generator = nullptr;       // owned by the master

    // The mapper's controller: identity unless set. Counts every decision it is asked for.
    std::function<uint32_t(pv::RemapRequest&)> remapHook;
    uint32_t remaps = 0;

  private:
    uint32_t remap(pv::RemapRequest& request);
};

// A remap request of no access at all, for asking a controller's remap directly: the test
// fills in the attributes, address and direction, and reads the decision back. There is no
// transaction to take; an answer in place of routing is kept.
struct BareRemapRequest : pv::RemapRequest {
    BareRemapRequest(uint64_t at, bool read, const pv::TransactionAttributes& as) {
        address = at;
        isRead = read ? 1 : 0;
        attributes = as;
    }
    const pv::RemapTransactionView* takeTransaction() override { return nullptr; }
    void respond(pv::Tx_Result result) override {
        answer = result;
        disposition = ANSWERED;
    }
    pv::Tx_Result answer = pv::Tx_Result::Undefined;
};

// A memory that serves every access itself (no direct access: one channel per page ends here)
// and records each access with the attributes it arrived with; addresses are taken modulo its
// size. Probes without beats are answered OK and not recorded.
class RecordingMemory : public pv::Bus {
  public:
    struct Access {
        uint64_t address;
        bool read;
        uint32_t beats;
        int32_t log2Width;
        pv::TransactionAttributes attributes;
    };

    explicit RecordingMemory(uint64_t size = 0x10000, uint8_t fill = 0x5A);
    std::vector<Access> seen;
    std::vector<uint8_t> bytes;

  private:
    template <class A>
    class End : public pv::Channel<A>::Handler {
      public:
        explicit End(RecordingMemory* owner) : owner_(owner) {}
        void handle(pv::Tx_Result& out, pv::DownstreamRequest<A>* request) override;

      private:
        RecordingMemory* owner_;
    };
    template <class A>
    pv::Tx_Result open(pv::DownstreamRequest<A>* request);
    template <class A>
    pv::Tx_Result serve(pv::DownstreamRequest<A>* request);

    End<pv::AccessRead> readEnd_{this};
    End<pv::AccessWrite> writeEnd_{this};
};

}  // namespace busbench
