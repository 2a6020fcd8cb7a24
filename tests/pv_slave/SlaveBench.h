// A memory bus slave behind a real decoder, reached from a requester port with requests put on
// channels the way a master does; a device model on the slave's device port; a recorder of the
// slave's trace sources.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/pv/bus/ChannelHandler.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/component/SimulationContext.h"
#include "tests/support/TestContexts.h"
#include "tests/trace/TraceTestSupport.h"

namespace pvslave {

using Range = tq::range_t<uint64_t>;
using ReadChannel = pv::Channel<pv::AccessRead>;
using WriteChannel = pv::Channel<pv::AccessWrite>;

using NullContext = qntest::NullContext;

// A device model: counts its calls, answers `answer`, fills reads with `fill`, may offer a grant
// over its own storage and may run a hook inside a call (re-entrancy).
class TestDevice {
  public:
    TestDevice();
    pv::Tx_Result read(pv::ReadTransaction t);
    pv::Tx_Result write(pv::WriteTransaction t);
    pv::Tx_Result debugRead(pv::ReadTransaction t);
    pv::Tx_Result debugWrite(pv::WriteTransaction t);

    pv::Device port;
    uint32_t reads = 0, writes = 0, debugReads = 0, debugWrites = 0;
    std::vector<uint64_t> addresses;
    pv::Tx_Result answer = pv::Tx_Result::OK;
    uint8_t fill = 0xD5;
    std::vector<uint8_t> lastWritten;
    // A grant offered on reads: host pointer of grant.first; on writes, with writeGrantHost, as a
    // bridge's cache offers one (marked valid).
    uint8_t* grantHost = nullptr;
    uint8_t* writeGrantHost = nullptr;
    Range grant;
    std::function<void()> during;
};

// Watches a kept channel like a master: invalidated ranges and resets seen.
class MasterLog : public pv::BusMasterObserver {
  public:
    void rangeInvalidated(Range range) override { invalidated.push_back(range); }
    void resetSeen(bool m, bool i, bool s) override {
        ++resets;
        lastSlaveReset = s && !m && !i;
    }
    std::vector<Range> invalidated;
    uint32_t resets = 0;
    bool lastSlaveReset = false;
};

// A requester's port, a decoder mapping [mapFirst, mapLast] to the slave, the slave, a device.
class SlaveBench {
  public:
    // The slave's context: the bench's own one without a scheduler, or `other` when given.
    explicit SlaveBench(uint64_t size = 0, int32_t log2Width = 3, bool withContext = true,
                        tq::SimulationContext* other = nullptr);
    ~SlaveBench();

    // A new channel re-opened over the whole space with the requester as placeholder.
    template <class Access>
    pv::Channel<Access>* open(const pv::TransactionAttributes& attributes = {});
    // One access on a channel, as a requester issues it (holder reference, translated address).
    template <class Access>
    pv::Tx_Result send(pv::Channel<Access>* channel, pv::TransactionRecord& record,
                       uint64_t address);

    // One access on a fresh channel that is released afterwards.
    pv::Tx_Result read(uint64_t address, void* data, uint32_t width, uint32_t beats = 1,
                       const pv::TransactionAttributes& attributes = {},
                       uint8_t* responses = nullptr);
    pv::Tx_Result write(uint64_t address, const void* data, uint32_t width, uint32_t beats = 1,
                        const pv::TransactionAttributes& attributes = {},
                        uint8_t* responses = nullptr);
    // Shorthands for one little-endian 4-byte beat.
    uint32_t read32(uint64_t address);
    void write32(uint64_t address, uint32_t value);

    void memory(uint64_t base, uint64_t end) {
        slave->setAccess(base, end, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    }
    void configure(const pv::slave_config_t& config) {
        pv::slave_config_t c = config;
        slave->control().configure(&c);
    }

    NullContext context;
    pv::BusDecoder decoder{"top.dec"};
    pv::Bus master;
    pv::forward_downstream_handler_t<pv::AccessRead> toRead{&master};
    pv::forward_downstream_handler_t<pv::AccessWrite> toWrite{&master};
    std::unique_ptr<pv::BusSlave> slave;
    TestDevice device;
};

// A record for `beats` beats of `width` bytes at data.
pv::TransactionRecord makeRecord(void* data, uint32_t width, uint32_t beats = 1,
                                 uint8_t* responses = nullptr);

// Records every event of one trace source with all its fields.
class TraceLog {
  public:
    explicit TraceLog(tq::EventSourceBase& source);
    size_t size() const { return records.records.size(); }
    // Field n of event e, little endian, as an unsigned number (up to 8 bytes).
    uint64_t field(size_t e, int32_t n) const;
    // A variable-length field of event e: its bytes.
    std::vector<uint8_t> bytes(size_t e, int32_t n) const;

    PXT::v1::EventClass* eventClass;
    tracetest::Records records;
};

extern template ReadChannel* SlaveBench::open(const pv::TransactionAttributes&);
extern template WriteChannel* SlaveBench::open(const pv::TransactionAttributes&);
extern template pv::Tx_Result SlaveBench::send(ReadChannel*, pv::TransactionRecord&, uint64_t);
extern template pv::Tx_Result SlaveBench::send(WriteChannel*, pv::TransactionRecord&, uint64_t);

}  // namespace pvslave
