// The handle through which a model issues bus transactions: reads, writes, bursts, memory-tag
// operations and direct-access queries, with its own attributes. A bus master creates one per
// "createTransactionGenerator" call and owns it.
//
// Every access reuses the generator's one TransactionRecord, so a generator serves one access
// at a time and must not be re-entered from inside its own access. Simulation thread only.
#pragma once

#include <cstdint>

#include "framework/pv/bus/DirectAccessProbe.h"
#include "framework/pv/master/BusMasterChannels.h"

namespace pv {

class BusMaster;

class TransactionGeneratorBase {
  public:
    virtual bool getDirectAccess(bool isRead, const TransactionAttributes* attributes,
                                 RequestHead* head, uint64_t address, DirectAccessInfo* info,
                                 UserPayloadBase* payload) {
        (void)isRead, (void)attributes, (void)head, (void)address, (void)info, (void)payload;
        return false;
    }
    virtual bool getDirectAccess(bool isRead, const TransactionAttributes* attributes,
                                 RequestHead* head, uint64_t address, DirectAccessInfo* info) = 0;
    virtual void setObserver(BusMasterObserver* observer) = 0;
    virtual void resetObserved(uint32_t masterReset, uint32_t interconnectReset,
                               uint32_t slaveReset) = 0;
    virtual ~TransactionGeneratorBase() = default;
};

class TransactionGenerator : public TransactionGeneratorBase {
  public:
    using TransactionGeneratorBase::getDirectAccess;

    virtual void setPrivileged(bool on) = 0;
    virtual void setInstruction(bool on) = 0;
    virtual void setNonSecure(bool on) = 0;
    virtual void setLocked(bool on) = 0;
    virtual void setExclusive(bool on) = 0;
    virtual void setAttributes(const TransactionAttributes& attributes) = 0;
    virtual uint32_t getUserFlags() const = 0;
    // Bits 32-63 of the user flags (the access kind) are kept.
    virtual void setUserFlags(uint32_t flags) = 0;
    virtual void setMasterId(uint32_t id) = 0;
    // The last access was served from memory.
    virtual bool lastAccessGranted() const = 0;
    virtual void setLatency(uint64_t latency) { (void)latency; }
    virtual uint64_t getLatency() const { return 0; }
    // True when the access answered OK; per-beat answers land in `responses` when given.
    virtual bool read(uint64_t address, int32_t log2Width, void* data, bool debug,
                      uint8_t* responses) = 0;
    virtual bool write(uint64_t address, int32_t log2Width, const void* data, bool debug,
                       uint8_t* responses) = 0;
    virtual bool readWithMetadata(uint64_t address, int32_t log2Width, void* data,
                                  uint8_t* responses, void* metadataOp) {
        (void)address, (void)log2Width, (void)data, (void)responses, (void)metadataOp;
        return false;
    }
    virtual bool writeWithMetadata(uint64_t address, int32_t log2Width, const void* data,
                                   uint8_t* responses, void* metadataOp) {
        (void)address, (void)log2Width, (void)data, (void)responses, (void)metadataOp;
        return false;
    }
    virtual bool readBurst(uint64_t address, void* data, int32_t log2Width, uint32_t beats,
                           bool debug, uint8_t* responses) = 0;
    virtual bool writeBurst(uint64_t address, const void* data, int32_t log2Width, uint32_t beats,
                            bool debug, uint8_t* responses) = 0;

    // Typed accesses; a failed read leaves the value untouched.
    bool read8(uint64_t a, uint8_t* v, bool debug = false) { return readTyped(a, v, 0, debug); }
    bool read16(uint64_t a, uint16_t* v, bool debug = false) { return readTyped(a, v, 1, debug); }
    bool read32(uint64_t a, uint32_t* v, bool debug = false) { return readTyped(a, v, 2, debug); }
    bool read64(uint64_t a, uint64_t* v, bool debug = false) { return readTyped(a, v, 3, debug); }
    bool write8(uint64_t a, uint8_t v, bool debug = false) {
        return write(a, 0, &v, debug, nullptr);
    }
    bool write16(uint64_t a, uint16_t v, bool debug = false) {
        return write(a, 1, &v, debug, nullptr);
    }
    bool write32(uint64_t a, uint32_t v, bool debug = false) {
        return write(a, 2, &v, debug, nullptr);
    }
    bool write64(uint64_t a, uint64_t v, bool debug = false) {
        return write(a, 3, &v, debug, nullptr);
    }

  private:
    template <class T>
    bool readTyped(uint64_t address, T* value, int32_t log2Width, bool debug) {
        T local{};
        if (!read(address, log2Width, &local, debug, nullptr)) return false;
        *value = local;
        return true;
    }
};

// The bus master's list of the generators it made and owns.
class TransactionGeneratorOwner {
  public:
    virtual void generatorDestroyed(TransactionGenerator* generator) = 0;

  protected:
    ~TransactionGeneratorOwner() = default;
};

class TransactionGeneratorImpl final : public TransactionGenerator {
  public:
    TransactionGeneratorImpl(TransactionGeneratorOwner* owner, ChannelBusMaster* master);
    ~TransactionGeneratorImpl() override;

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

    void setPrivileged(bool on) override { setFlag(TransactionAttributes::PRIVILEGED, on); }
    void setInstruction(bool on) override { setFlag(TransactionAttributes::INSTRUCTION, on); }
    void setNonSecure(bool on) override { setFlag(TransactionAttributes::NON_SECURE, on); }
    void setLocked(bool on) override { setFlag(TransactionAttributes::LOCKED, on); }
    void setExclusive(bool on) override { setFlag(TransactionAttributes::EXCLUSIVE, on); }
    void setAttributes(const TransactionAttributes& attributes) override;
    uint32_t getUserFlags() const override { return static_cast<uint32_t>(attributes_.userFlags); }
    void setUserFlags(uint32_t flags) override;
    void setMasterId(uint32_t id) override;
    bool lastAccessGranted() const override {
        return record_.readGrantValid || record_.writeGrantValid;
    }
    void setLatency(uint64_t latency) override { record_.latency = latency; }
    uint64_t getLatency() const override { return record_.latency; }
    bool read(uint64_t address, int32_t log2Width, void* data, bool debug,
              uint8_t* responses) override;
    bool write(uint64_t address, int32_t log2Width, const void* data, bool debug,
               uint8_t* responses) override;
    bool readWithMetadata(uint64_t address, int32_t log2Width, void* data, uint8_t* responses,
                          void* metadataOp) override;
    bool writeWithMetadata(uint64_t address, int32_t log2Width, const void* data,
                           uint8_t* responses, void* metadataOp) override;
    bool readBurst(uint64_t address, void* data, int32_t log2Width, uint32_t beats, bool debug,
                   uint8_t* responses) override;
    bool writeBurst(uint64_t address, const void* data, int32_t log2Width, uint32_t beats,
                    bool debug, uint8_t* responses) override;

    const TransactionAttributes& attributes() const { return attributes_; }
    const TransactionRecord& record() const { return record_; }
    const StoredChannel<AccessRead>& readChannel() const { return readChannel_; }
    const StoredChannel<AccessWrite>& writeChannel() const { return writeChannel_; }

  private:
    void setFlag(uint32_t bit, bool on);
    void syncStoredChannels();
    void setDebug(bool debug) {
        if (attributes_.isDebug() != debug) setFlag(TransactionAttributes::DEBUG, debug);
    }

    TransactionGeneratorOwner* owner_;
    TransactionRecord record_;
    TransactionAttributes attributes_;
    ChannelBusMaster* master_;
    StoredChannel<AccessRead> readChannel_;
    StoredChannel<AccessWrite> writeChannel_;
};

}  // namespace pv
