// A bus slave that answers every access with one configured outcome and reads every address from
// one 4 KiB page filled with a repeating pattern. Bus mappers use two of them as their default
// targets: one that aborts everything, and one that reads as zero and drops writes.
//
// Simulation thread only. The pattern page is read-only once built, so a granted pattern needs
// no synchronisation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/PVBusPorts.h"

namespace pv {

class SingleValueSlave : public Bus {
  public:
    static constexpr uint64_t kPageSize = 0x1000;

    // Response modes of readResponse and writeResponse.
    enum Mode : int32_t { MODE_OK = 0, MODE_ABORT = 1, MODE_DECODEABORT = 2 };

    struct Config {
        std::vector<uint8_t> pattern;  // empty: the page is all zero
        int32_t readResponse = MODE_OK;
        int32_t writeResponse = MODE_OK;
        bool grantsDirectAccess = false;

        Config() = default;
        // One mode for reads and writes, an empty pattern.
        explicit Config(int32_t mode) : readResponse(mode), writeResponse(mode) {}
        // Reads answer OK with the pattern.
        Config(std::vector<uint8_t> bytes, int32_t writeMode)
            : pattern(std::move(bytes)), writeResponse(writeMode) {}
        Config(int32_t readMode, int32_t writeMode)
            : readResponse(readMode), writeResponse(writeMode) {}
    };

    static std::unique_ptr<SingleValueSlave> create(const Config& config);

    explicit SingleValueSlave(const Config& config);
    ~SingleValueSlave() override;
    SingleValueSlave(const SingleValueSlave&) = delete;
    SingleValueSlave& operator=(const SingleValueSlave&) = delete;

    Tx_Result serveRead(TransactionRecord* record, const TransactionAttributes& attributes,
                        uint64_t address);
    Tx_Result serveWrite(TransactionRecord* record, const TransactionAttributes& attributes,
                         uint64_t address);

    // The answer for a response mode: OK, ABORT, DECODEABORT; Undefined for other modes.
    static Tx_Result answerFor(int32_t mode);
    // The far-atomic record's response for a mode: OK, SLVERR (2), DECERR (6); SLVERR otherwise.
    static uint32_t farAtomicResponseFor(int32_t mode);

    const uint8_t* patternPage() const { return page_; }
    int32_t readResponse() const { return readResponse_; }
    int32_t writeResponse() const { return writeResponse_; }
    bool grantsDirectAccess() const { return grantsDirectAccess_; }

  private:
    template <class Access>
    class Endpoint : public Channel<Access>::Handler {
      public:
        explicit Endpoint(SingleValueSlave* owner) : owner_(owner) {}
        void handle(Tx_Result& out, DownstreamRequest<Access>* request) override;

      private:
        SingleValueSlave* owner_;
    };

    Tx_Result readAccess(DownstreamRequest<AccessRead>* request);
    Tx_Result writeAccess(DownstreamRequest<AccessWrite>* request);
    Tx_Result readTransaction(ReadTransaction transaction);
    Tx_Result writeTransaction(WriteTransaction transaction);
    // Far atomics, zero-beat probes and the tail shared by both directions.
    bool answerFarAtomic(TransactionRecord* record, uint64_t address);
    void offerGrant(TransactionRecord* record, const TransactionAttributes& attributes,
                    uint64_t address, bool forWrite);
    static Tx_Result finish(TransactionRecord* record, Tx_Result r);

    uint8_t* page_ = nullptr;
    int32_t readResponse_;
    int32_t writeResponse_;
    bool grantsDirectAccess_;
    Endpoint<AccessRead> readEnd_{this};
    Endpoint<AccessWrite> writeEnd_{this};
};

}  // namespace pv
