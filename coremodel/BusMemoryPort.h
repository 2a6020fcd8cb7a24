// The core's memory on the bus: instruction fetch through a bus master's streaming generator,
// data through a data path (BusDataPath), RAM through direct-access pointers that the bus
// hands out and may revoke. The pages the core runs code from are watched with read grants
// that ask to learn of every write: whoever writes such a page (another processor, a DMA
// controller, a debugger, a loader, the core itself), the memory revokes the grant first, and
// the revocation tells the core.
//
// The data path is the one seam between the core and the kind of transaction generator that
// carries its data accesses; GeneratorDataPath is the one over pv::TransactionGenerator.
//
// Simulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "coremodel/BothWayPages.h"
#include "coremodel/MemoryPort.h"
#include "framework/pv/master/BusMaster.h"

namespace coremodel {

class ThumbCore;

class BusDataPath {
  public:
    virtual ~BusDataPath() = default;
    // Core attribute bits (MemoryPort.h) sit where the bus carries them.
    virtual AccessStatus read(uint32_t address, unsigned size, uint32_t& value,
                              uint32_t attributes) = 0;
    virtual AccessStatus write(uint32_t address, unsigned size, uint32_t value,
                               uint32_t attributes) = 0;
    // Host memory for the whole 4 KiB page, or null. `alsoRead` (a write's): whether the same
    // pointer serves the page's reads too, for as long as the write grant holds.
    virtual uint8_t* directAccess(uint32_t pageAddress, bool forWrite, uint32_t attributes,
                                  bool& alsoRead) = 0;
    // Debug accesses of the debugger and the loader, any length; `nonSecure` sets the
    // access's non-secure attribute.
    virtual bool debugRead(uint32_t address, uint8_t* data, size_t length,
                           bool nonSecure = false) = 0;
    virtual bool debugWrite(uint32_t address, const uint8_t* data, size_t length,
                            bool nonSecure = false) = 0;
};

// Data accesses through transaction generators of one bus master: one generator per set of
// core attributes (privileged, instruction, exclusive, non-secure), so switching between them keeps
// each generator's stored channels. Exclusive stores go through a stored channel of their own,
// whose answer tells an exclusive abort from a bus error.
class GeneratorDataPath : public BusDataPath {
  public:
    GeneratorDataPath(pv::BusMaster& master, uint32_t masterId);
    ~GeneratorDataPath() override;

    AccessStatus read(uint32_t address, unsigned size, uint32_t& value,
                      uint32_t attributes) override;
    AccessStatus write(uint32_t address, unsigned size, uint32_t value,
                       uint32_t attributes) override;
    uint8_t* directAccess(uint32_t pageAddress, bool forWrite, uint32_t attributes,
                          bool& alsoRead) override;
    bool debugRead(uint32_t address, uint8_t* data, size_t length, bool nonSecure = false) override;
    bool debugWrite(uint32_t address, const uint8_t* data, size_t length,
                    bool nonSecure = false) override;

    // Tells the master's channel changes (revoked direct access) to `observer`.
    void setObserver(pv::BusMasterObserver* observer);

  private:
    static constexpr unsigned kKinds = 16;  // privileged x instruction x exclusive x NS
    pv::TransactionGenerator* generatorFor(uint32_t attributes);
    pv::TransactionAttributes attributesOf(uint32_t attributes) const;

    pv::BusMaster& master_;
    uint32_t masterId_;
    pv::TransactionGenerator* generators_[kKinds] = {};  // owned by the master
    pv::StoredChannel<pv::AccessWrite> exclusiveStore_;
    pv::TransactionRecord exclusiveRecord_;
};

// The attribution port on the bus: reads the 32-byte region descriptor at the address with
// bits 4:0 clear through a bus master of its own.
class BusAttributionPort : public AttributionPort {
  public:
    BusAttributionPort(pv::BusMaster& master, uint32_t masterId);
    bool readRegion(uint32_t address, AttributionRegion& region) override;

  private:
    pv::BusMaster& master_;
    uint32_t masterId_;
    pv::TransactionGenerator* generator_ = nullptr;  // owned by the master
};

class BusMemoryPort : public MemoryPort, public pv::BusMasterObserver {
  public:
    // `data` is not owned; `master` supplies the streaming generator for fetches.
    BusMemoryPort(pv::BusMaster& master, BusDataPath& data, uint32_t masterId);
    ~BusMemoryPort() override;

    // The core whose host pages this port's revocations drop.
    void setCore(ThumbCore* core) { core_ = core; }

    AccessStatus fetch16(uint32_t address, uint16_t& value, uint32_t attributes) override;
    AccessStatus read(uint32_t address, unsigned size, uint32_t& value,
                      uint32_t attributes) override;
    AccessStatus write(uint32_t address, unsigned size, uint32_t value,
                       uint32_t attributes) override;
    uint8_t* hostPage(uint32_t pageAddress, bool forWrite, uint32_t attributes) override;
    bool debugWrite(uint32_t address, const uint8_t* data, size_t length) override;
    bool watchCode(uint32_t pageAddress) override;
    bool debugRead(uint32_t address, uint8_t* data, size_t length, bool nonSecure = false);
    bool debugWriteIn(uint32_t address, const uint8_t* data, size_t length, bool nonSecure);

    void rangeInvalidated(tq::range_t<uint64_t> range) override;
    void resetSeen(bool masterReset, bool interconnectReset, bool slaveReset) override;

    // Direct-access pointers revoked so far (tests).
    unsigned revocations() const { return revocations_; }
    // Pages whose reads the write grant serves now (tests).
    unsigned bothWayPages() const { return bothWay_.size(); }
    // Code pages watched now, and watches that told of a write so far (tests).
    unsigned watchedPages() const;
    unsigned codeWrites() const { return codeWrites_; }

  private:
    struct CodeWatch;
    void watchEnded(CodeWatch& watch, bool routeGone);

    pv::BusMaster& master_;
    BusDataPath& data_;
    pv::StreamingTransactionGenerator* stream_ = nullptr;  // owned by the master
    uint32_t masterId_;
    uint32_t streamAttributes_ = ~0u;
    ThumbCore* core_ = nullptr;
    unsigned revocations_ = 0;
    BothWayPages bothWay_;
    std::unordered_map<uint32_t, std::unique_ptr<CodeWatch>> watches_;  // by page address
    unsigned codeWrites_ = 0;
};

}  // namespace coremodel
