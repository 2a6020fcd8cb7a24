// The block gate behind a security filter's bus mapper: for each new route it decides from a
// per-block table and an optional address range whether the access reaches the protected
// memory, is refused with a bus error, or is answered as read-as-zero / write-ignored. A page
// whose blocks disagree gets one of the gate's remappers as the route's intermediary, which
// decides every access of the route again.
//
// The owner keeps addressSpan equal to (table words) x lutWordSpan and non-zero before the
// first access, refreshes the fields after every configuration change and then announces the
// map change, so that no route decided under an older configuration survives. Simulation
// thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/pv/bus/ChannelHandler.h"
#include "framework/pv/mapper/RemapRequest.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

class MemGating {
  public:
    // Mapper port decisions.
    static constexpr uint32_t kRoute = 0;
    static constexpr uint32_t kReadAsZero = 0xFFFFFFFEu;
    static constexpr uint32_t kAbort = 0xFFFFFFFFu;

    // The access a violation is recorded for: from the routing request, or from the
    // per-access hook (which has no request).
    struct Access {
        const pv::TransactionAttributes* attributes;
        uint64_t address;
    };

    class RemapTransactionIntermediary : public pv::RemapTransactionIntermediary {
      public:
        RemapTransactionIntermediary(MemGating* owner, bool nsRegion)
            : owner_(owner), nsRegion_(nsRegion) {}
        void read(pv::Tx_Result& out, uint64_t address, pv::TransactionRecord* transaction,
                  pv::RemapContextTransactionGenerator* next) override;
        void write(pv::Tx_Result& out, uint64_t address, pv::TransactionRecord* transaction,
                   pv::RemapContextTransactionGenerator* next) override;
        bool nsRegion() const { return nsRegion_; }

      private:
        MemGating* owner_;
        bool nsRegion_;
    };

    // Answers a refused access in place of routing it, so that the refusal is never kept as a
    // route: ABORT, or OK with zeros over every beat of a read (a write is dropped).
    static void respondRefused(pv::RemapRequest& request, bool error);
    // OK with zeros over every beat and byte of a read.
    static pv::Tx_Result completeReadAsZero(pv::TransactionRecord* transaction, bool isRead);

    MemGating();
    virtual ~MemGating();
    MemGating(const MemGating&) = delete;
    MemGating& operator=(const MemGating&) = delete;

    virtual bool isViolation(bool nonSecure, bool nsRegion, bool blockFlag) const = 0;
    virtual bool isPermitted(bool nonSecure, bool nsRegion, bool blockFlag) const = 0;
    // request is null when the call comes from a per-access hook.
    virtual void recordViolation(const pv::RemapRequest* request, const Access& access,
                                 bool nonSecure, bool nsRegion, bool blockFlag) = 0;
    virtual bool respondWithError(bool nonSecure) const = 0;

    // The flag of an offset already reduced modulo addressSpan; false past the table.
    bool isGatedAddress(uint32_t offset) const;
    // Whether every offset of the offset's 4 KiB page gives the same flag (a page reaching past
    // the table is not uniform).
    bool isPageUniform(uint32_t offset) const;
    // The routing decision for a new route (kRoute, kReadAsZero or kAbort); request may be null.
    uint32_t remapDecision(pv::RemapRequest* request, uint32_t address, bool nonSecure,
                           bool nsRegion);
    // The per-access decisions of a remapped route.
    pv::Tx_Result interceptRead(uint64_t address, pv::TransactionRecord* transaction,
                                pv::RemapContextTransactionGenerator* next, bool nsRegion);
    pv::Tx_Result interceptWrite(uint64_t address, pv::TransactionRecord* transaction,
                                 pv::RemapContextTransactionGenerator* next, bool nsRegion);

    // Resizes the table, keeping existing words and filling new ones with 0.
    void resizeTable(size_t words) { lut.resize(words, 0); }
    uint32_t reduce(uint64_t address) const {
        return addressSpan ? static_cast<uint32_t>(static_cast<uint32_t>(address) % addressSpan)
                           : static_cast<uint32_t>(address);
    }

    RemapTransactionIntermediary remappers[2];  // by nsRegion
    bool lutEnabled = false;
    std::vector<uint32_t> lut;
    uint32_t addressSpan = 0;
    bool rangeEnabled = false;
    uint32_t rangeLow = 0;
    uint32_t rangeHigh = 0;
    bool errorResponse = false;
    uint32_t blockSize = 32;
    uint32_t lutWordSpan = 32 * 32;

  private:
    template <bool IsRead>
    pv::Tx_Result intercept(uint64_t address, pv::TransactionRecord* transaction,
                            pv::RemapContextTransactionGenerator* next, bool nsRegion);
};

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
