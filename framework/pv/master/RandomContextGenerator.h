// The random-context transaction generator: a generator without attribute state. Every access
// names its own attributes (its context) and carries its own parameter record, so one generator
// interleaves accesses with arbitrary attributes; the bus master's channel caches keep one
// channel map per attribute set, so each context gets its own cached channels.
//
// When the master may use FastRAM, reads and writes with data go to FastRAM first: an access it
// serves costs one memory copy and no transaction. Everything else goes through the master's
// read or write channel cache.
//
// Nothing is kept between accesses but a copy of the attributes last offered to FastRAM (FastRAM
// may call back for a slab's host memory later) and, per direction, the channel the last access
// took, with its attributes (an access with the same attributes inside its range goes straight
// through it, as a transaction generator's does). The record, the transaction and any payload
// live on the caller's stack, so the generator is re-entrant. Simulation thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/pv/bus/DirectAccessProbe.h"
#include "framework/pv/master/BusMasterChannels.h"
#include "framework/pv/master/TransactionGenerator.h"
#include "framework/pv/slave/FastRAM.h"

namespace pv {

// The parameters of one read or write. The fields go by size, the two 4-byte ones first and the
// bytes last, so that constructing one on the stack for each access is a few wide stores.
struct RandomContextParams {
    int32_t log2Width = -1;  // -1: no data (width 0)
    uint32_t beats = 1;
    uint8_t* data = nullptr;
    UserPayloadBase* userPayload = nullptr;
    uint8_t* beatResponses = nullptr;  // one response byte per beat, or null
    uint64_t latency = 0;              // in and out: the transaction's accumulated latency
    uint64_t snoopResponse = 0;        // out: the response word of a coherent cache on the path
    DirectAccessInfo* directAccessInfo = nullptr;  // set: ask for a grant and report it here
    uint64_t metadataOp = 0;                       // the memory-tag operation, or 0
    TagGrant* tagGrantOut = nullptr;               // with metadataOp: the narrowed tag grant
    uint8_t grantValid = 0;                        // out: the read or write grant-valid flag
    uint8_t watchWrites = 0;                       // bit 0: watch later writes (with a grant)

    // beats x beat width. Saturates at UINT64_MAX for widths no access can have, so that a
    // caller's nonsense never wraps into a small size.
    uint64_t byteSize() const {
        if (log2Width < 0) return 0;
        if (log2Width > 31) return UINT64_MAX;
        return uint64_t(beats) << log2Width;
    }
    void copyFrom(const void* source) const;  // byteSize() bytes into data
    void copyTo(void* destination) const;     // byteSize() bytes out of data
};

class RandomContextTransactionGenerator : public TransactionGeneratorBase {
  public:
    using TransactionGeneratorBase::getDirectAccess;

    // An option for the generator; the implementation has none.
    virtual void setOption(int32_t option) = 0;

    // A read with the caller's record. When this generator's reads go to FastRAM first, a read
    // with data whose bytes lie in one enabled slab that already has its host memory is served
    // here, without a call: one memory copy and the attributes pointer recorded; the header and
    // the record stay as they were. Every other read is doRead's.
    Tx_Result read(const TransactionAttributes* attributes, RequestHead* head, uint64_t address,
                   RandomContextParams* params);
    // Works on the caller's record; the grant flag is copied to grantValidOut too.
    virtual Tx_Result read(const TransactionAttributes* attributes, RequestHead* head,
                           uint64_t address, RandomContextParams* params, uint8_t* grantValidOut) {
        const Tx_Result result = read(attributes, head, address, params);
        if (grantValidOut) *grantValidOut = params->grantValid;
        return result;
    }
    // Each pair defaults to the other: an implementation overrides write or the write with the
    // flag, and doRead or the read with the flag.
    virtual Tx_Result write(const TransactionAttributes* attributes, RequestHead* head,
                            uint64_t address, RandomContextParams* params) {
        return write(attributes, head, address, params, &params->grantValid);
    }
    // Works on a copy of the caller's record: only the grant flag reaches the caller.
    virtual Tx_Result write(const TransactionAttributes* attributes, RequestHead* head,
                            uint64_t address, RandomContextParams* params, uint8_t* grantValidOut) {
        RandomContextParams copy = *params;
        const Tx_Result result = write(attributes, head, address, &copy);
        if (grantValidOut) *grantValidOut = copy.grantValid;
        return result;
    }

    // A zero-beat access carrying a user payload {kind 2, value, pointer}; true when it was
    // answered OK.
    virtual bool sendUserPayload(uint64_t value, void* pointer,
                                 const TransactionAttributes* attributes, uint64_t address,
                                 uint64_t metadataOp) {
        (void)value, (void)pointer, (void)attributes, (void)address, (void)metadataOp;
        return false;
    }
    // The caller's own transaction, sent as it is.
    virtual Tx_Result readRequest(const TransactionAttributes* attributes, uint64_t address,
                                  TransactionRecord* transaction) {
        (void)attributes, (void)address, (void)transaction;
        return Tx_Result::ABORT;
    }
    virtual Tx_Result writeRequest(const TransactionAttributes* attributes, uint64_t address,
                                   TransactionRecord* transaction) {
        (void)attributes, (void)address, (void)transaction;
        return Tx_Result::ABORT;
    }
    virtual bool supportsRequests() const { return false; }

  protected:
    // The reads that read does not serve itself. The default (the read with the flag) is out
    // of line, so that read's callers make a plain virtual call rather than guess at it.
    virtual Tx_Result doRead(const TransactionAttributes* attributes, RequestHead* head,
                             uint64_t address, RandomContextParams* params);

    // Set by an implementation whose reads go to FastRAM first; null: every read is doRead's.
    FastRAM::BusMaster* fastRamFront_ = nullptr;
    // The caller's attributes of the latest read or write offered to FastRAM, served or not;
    // null before the first. FastRAM asks a master for host memory only while it makes a slab
    // for that master's own access, so it is read only during the call that stored it.
    const TransactionAttributes* lastAttributes_ = nullptr;
};

// FastRAM first. The slab table holds host memory only for enabled slabs that have it, so a
// served read is one table load, the range check, the copy and the store of the attributes
// pointer.
inline Tx_Result RandomContextTransactionGenerator::read(const TransactionAttributes* attributes,
                                                         RequestHead* head, uint64_t address,
                                                         RandomContextParams* params) {
    if (const FastRAM::BusMaster* const fastRam = fastRamFront_) {
        uint8_t* const data = params->data;
        if (__builtin_expect(data != nullptr, 1)) {
            lastAttributes_ = attributes;
            // One 4-byte beat, the common case, with the size known here.
            if (__builtin_expect(params->log2Width == 2 && params->beats == 1, 1)) {
                if (const uint8_t* const from = fastRam->servedBytes(address, 4)) {
                    std::memcpy(data, from, 4);
                    return Tx_Result::OK;
                }
            } else if (const uint32_t log2Width = uint32_t(params->log2Width); log2Width < 32) {
                // (-1, no width, is large here.)
                const uint64_t size = uint64_t(params->beats) << log2Width;
                if (const uint8_t* const from = fastRam->servedBytes(address, size)) {
                    std::memcpy(data, from, size);
                    return Tx_Result::OK;
                }
            }
        }
    }
    return doRead(attributes, head, address, params);
}

class RandomContextTransactionGeneratorImpl;

// Makes the random-context generators of one bus master and deletes those still alive with it
// (last made first).
class RandomContextTransactionGeneratorFactory {
  public:
    explicit RandomContextTransactionGeneratorFactory(ChannelBusMaster* master) : master_(master) {}
    ~RandomContextTransactionGeneratorFactory();
    RandomContextTransactionGeneratorFactory(const RandomContextTransactionGeneratorFactory&) =
        delete;
    RandomContextTransactionGeneratorFactory& operator=(
        const RandomContextTransactionGeneratorFactory&) = delete;

    RandomContextTransactionGenerator* create();
    // The process's FastRAM and whether this master may use it; for generators made later.
    void setFastRam(FastRAM::BusMaster* fastRam, bool enabled) {
        fastRam_ = fastRam;
        fastRamEnabled_ = enabled && fastRam;
    }
    // Removes the first entry equal to it, if any.
    void generatorDestroyed(RandomContextTransactionGeneratorImpl* generator);
    const std::vector<RandomContextTransactionGeneratorImpl*>& generators() const {
        return generators_;
    }

  private:
    ChannelBusMaster* master_;
    std::vector<RandomContextTransactionGeneratorImpl*> generators_;
    FastRAM::BusMaster* fastRam_ = nullptr;
    bool fastRamEnabled_ = false;
};

class RandomContextTransactionGeneratorImpl final : public RandomContextTransactionGenerator,
                                                    public FastRAM::DMI::Master {
  public:
    RandomContextTransactionGeneratorImpl(ChannelBusMaster* master,
                                          RandomContextTransactionGeneratorFactory* factory,
                                          FastRAM::BusMaster* fastRam, bool fastRamEnabled);
    ~RandomContextTransactionGeneratorImpl() override;

    bool getDirectAccess(bool isRead, const TransactionAttributes* attributes, RequestHead* head,
                         uint64_t address, DirectAccessInfo* info,
                         UserPayloadBase* payload) override;
    bool getDirectAccess(bool isRead, const TransactionAttributes* attributes, RequestHead* head,
                         uint64_t address, DirectAccessInfo* info) override {
        return getDirectAccess(isRead, attributes, head, address, info, nullptr);
    }
    void setObserver(BusMasterObserver* observer) override { master_->setObserver(observer); }
    void resetObserved(uint32_t masterReset, uint32_t interconnectReset,
                       uint32_t slaveReset) override;
    void setOption(int32_t option) override { (void)option; }

    using RandomContextTransactionGenerator::write;
    Tx_Result write(const TransactionAttributes* attributes, RequestHead* head, uint64_t address,
                    RandomContextParams* params) override;
    bool sendUserPayload(uint64_t value, void* pointer, const TransactionAttributes* attributes,
                         uint64_t address, uint64_t metadataOp) override;
    [[gnu::always_inline]] Tx_Result readRequest(const TransactionAttributes* attributes,
                                                 uint64_t address,
                                                 TransactionRecord* transaction) override {
        lastRead_.setAttributes(*attributes);
        return lastRead_.accessOrAnswer(address, transaction);
    }
    // The caller's own read request without beats, answered OK here when the channel it would
    // take ends at an endpoint that would answer it so, leaving everything as it is: true, the
    // record as after that access. False, nothing sent, otherwise.
    [[gnu::always_inline]] bool answerUntouched(const TransactionAttributes* attributes,
                                                uint64_t address, TransactionRecord* transaction) {
        lastRead_.setAttributes(*attributes);
        return lastRead_.answerUntouched(address, transaction);
    }
    Tx_Result writeRequest(const TransactionAttributes* attributes, uint64_t address,
                           TransactionRecord* transaction) override;
    bool supportsRequests() const override { return true; }

    // FastRAM asks, under its lock, for the host memory of a whole slab.
    uint8_t* getPlatformDmi(uint64_t slabBase, uint64_t size) override;

    // The attributes of the latest read or write offered to FastRAM, as the caller passed
    // them (valid while the caller keeps them); null before the first such access.
    const TransactionAttributes* lastAttributes() const { return lastAttributes_; }
    // Off: every access goes to the bus (for masters whose addresses are not the platform's).
    // The one switch: it sets the enabled flag and read's FastRAM front together.
    void useFastRam(bool on) {
        enabled = on && fastRam_ ? 1 : 0;
        fastRamFront_ = enabled ? fastRam_ : nullptr;
    }
    bool usesFastRam() const { return enabled != 0; }
    ChannelBusMaster* busMaster() const { return master_; }

  private:
    // The reads that read leaves: first use of a slab, no data or no width, the bus.
    Tx_Result doRead(const TransactionAttributes* attributes, RequestHead* head, uint64_t address,
                     RandomContextParams* params) override;
    // A read with data that read's FastRAM front did not serve: FastRAM may serve it still,
    // making the slab on its first use. Out of line, so that reads without data or FastRAM
    // do not pay for its registers.
    [[gnu::noinline]] bool readThroughFastRam(const TransactionAttributes* attributes,
                                              uint64_t address, const RandomContextParams* params);
    // The access through the master's channel cache of its direction.
    template <class Access>
    Tx_Result busAccess(const TransactionAttributes* attributes, RequestHead* head,
                        uint64_t address, RandomContextParams* params);

    // Through the channel the last access of that direction took when it still covers the
    // address and the attributes are the same, else through the master's cache.
    template <class Access>
    Tx_Result throughChannel(const TransactionAttributes& attributes, uint64_t address,
                             TransactionRecord* record);

    RandomContextTransactionGeneratorFactory* factory_;
    ChannelBusMaster* master_;
    FastRAM::BusMaster* fastRam_;
    // The last channel of each direction, trusted while its map has lost no channel since (a
    // nested access through this generator may replace it, which is harmless).
    StoredChannel<AccessRead> lastRead_{master_};
    StoredChannel<AccessWrite> lastWrite_{master_};
    // A record as constructed, never changed: every bus access starts from a copy of it (a
    // copy of a record in memory is a few wide moves; one constructed in place is a string
    // store as long as the record plus the stores of its non-zero fields).
    const TransactionRecord freshRecord_{};
};

}  // namespace pv
