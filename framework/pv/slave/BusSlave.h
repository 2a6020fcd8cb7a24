// The memory bus slave: the far end of every bus path. Memories are slaves whose pages hold host
// memory; a peripheral composes a slave, marks its register range device-mode and serves those
// accesses on the slave's "device" port. Masters reach it through "pvbus_s"; the owner shapes it
// through "control" (fill pattern, access modes, provided storage, region iteration,
// configuration, reset); "reset" at 0 resets it.
//
// The slave folds addresses by its size, narrows every channel to one 4 KiB page and lets the
// page's endpoint serve it (BusSlaveMemoryPage.h). Pages and their storage are made on first
// use and live as long as the slave. Simulation thread only; no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/bus/BusNode.h"
#include "framework/pv/bus/LegacyAccessAdapter.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/slave/BusSlaveMemoryPage.h"
#include "framework/pv/slave/BusSlaveTypes.h"
#include "framework/pv/slave/HostPages.h"
#include "framework/pv/slave/PageTable.h"
#include "framework/skiv/SKIVTraceStub.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/port/Signal.h"
#include "framework/tq/trace/EventSource.h"

namespace pv {

class BusSlave : public tq::Component {
  public:
    // Answers "pvbus_s" read, write, debugRead and debugWrite through the slave's own access
    // handlers.
    using TransactionAdaptor = LegacyAccessAdapter;

    static constexpr const char* kComponentType = "PVBusSlave";
    static constexpr const char* kUnalignedVariable = "TARVEX_BUS_SLAVE_UNALIGNED";

    // The debug interface: identity and the three trace sources, nothing else.
    class BusSlave_SKIV : public tv::SKIVTraceStub {
      public:
        struct warning_uninitialized_data_read_t
            : tq::EventSource<uint64_t, uint8_t, uint64_t, uint64_t> {
            warning_uninitialized_data_read_t();
        };
        struct warning_unmonitored_exclusive_access_t : tq::EventSource<uint64_t, bool, uint32_t> {
            warning_unmonitored_exclusive_access_t();
        };
        using Bytes = tq::size_and_pointer<16>;
        struct atomic_slave_access_t : tq::EventSource<uint32_t, uint64_t, bool, uint32_t, uint32_t,
                                                       Bytes, Bytes, Bytes, Bytes> {
            atomic_slave_access_t();
        };

        BusSlave_SKIV(tq::SimulationContext* context, const std::string& instanceName,
                      BusSlave* owner);
        ~BusSlave_SKIV() override;

        warning_uninitialized_data_read_t uninitializedDataRead;
        warning_unmonitored_exclusive_access_t unmonitoredExclusiveAccess;
        atomic_slave_access_t atomicSlaveAccess;
    };

    // log2MaxWidth: 0..4 for beats of 1..16 bytes.
    BusSlave(const std::string& name, tq::SimulationContext* context, uint64_t size,
             int32_t log2MaxWidth);
    ~BusSlave() override;

    // For components that make a slave internally; null for a width code outside 0..4.
    static BusSlave* create(const std::string& name, tq::SimulationContext* context, uint64_t size,
                            int32_t log2MaxWidth);
    // 1, 2, 4, 8, 16 give 0..4; anything else -1.
    static int32_t widthCode(uint64_t bytes);

    // ---- pvbus_s ----
    Tx_Result doReadAccess(DownstreamRequest<AccessRead>* request);
    Tx_Result doWriteAccess(DownstreamRequest<AccessWrite>* request);

    // ---- control ----
    void setFillPattern(uint32_t low, uint32_t high);
    void setAccess(uint64_t base, uint64_t end, accessType type, accessMode mode);
    const uint8_t* getReadStorage(uint64_t address, uint64_t* limit);
    uint8_t* getWriteStorage(uint64_t address, uint64_t* limit);
    uint32_t getRegionIterHandle();
    bool getNextRegionInfo(uint32_t handle, PVBusSlaveRegionInfo* info);
    void closeRegionIterHandle(uint32_t handle);
    void provideReadStorage(uint64_t base, uint64_t end, const uint8_t* host);
    void provideReadStorageEx(uint64_t base, uint64_t end, const uint8_t* host, double latency);
    void provideWriteStorage(uint64_t base, uint64_t end, uint8_t* host);
    void provideWriteStorageEx(uint64_t base, uint64_t end, uint8_t* host, double latency);
    void provideReadWriteStorage(uint64_t base, uint64_t end, uint8_t* host);
    void provideReadWriteStorageEx(uint64_t base, uint64_t end, uint8_t* host, double readLatency,
                                   double writeLatency);
    void configure(slave_config_t* config);
    void reset();

    // ---- device, reset ----
    void revokePrefetch(RevokeTransaction* handle, tq::range_t<uint64_t> range);
    void resetSignal(tq::Signal::State state);

    MemoryPage* getOrCreatePage(uint64_t address);
    // A fresh 4096-byte block of host storage, kept until the slave is destroyed.
    uint8_t* allocatePageStorage();

    SlaveBusNode& node() { return node_; }
    Bus& pvbus_s() { return pvbus_s_; }
    TransactionAdaptor& transactionAdaptor() { return adaptor_; }
    Device& device() { return device_; }
    BusSlaveControl& control() { return control_; }
    tq::Signal& resetPort() { return reset_; }
    BusSlave_SKIV* debugInterface() const { return skiv_; }
    uint64_t size() const { return size_; }
    int32_t maxLog2Width() const { return maxLog2Width_; }
    const slave_config_t& config() const { return config_; }
    const PageTable<MemoryPage>& pages() const { return pages_; }
    const MemoryPage& fillPage() const { return fillPage_; }
    uint32_t alignedShare() const { return alignedShare_; }
    uint32_t alignedOr1KiBShare() const { return alignedOr1KiBShare_; }
    size_t hostBlockCount() const { return hostPages_->runs(); }
    uint64_t grantEpoch() const { return grantEpoch_; }
    // The operations a device-mode memo passes on, as last worked out for a memo (for the
    // configuration of that moment: a memo whose epoch stands was made under this one).
    uint32_t deviceOperations() const { return deviceOperations_; }
    // The epoch's word, for an answer remembered while it stands.
    const uint64_t* grantEpochWord() const { return &grantEpoch_; }

  private:
    friend class MemoryPage;

    void readUnalignedSetting();
    uint32_t draw();
    void provide(uint64_t base, uint64_t end, const uint8_t* host, int32_t kind,
                 uint64_t readLatency, uint64_t writeLatency);
    template <class Access>
    Tx_Result enter(DownstreamRequest<Access>* request);

    SlaveBusNode node_;
    Bus pvbus_s_;
    Device device_;
    BusSlaveControl control_;
    tq::Signal reset_;
    TransactionAdaptor adaptor_;
    BusSlave_SKIV* skiv_ = nullptr;
    uint64_t size_;
    int32_t maxLog2Width_;
    slave_config_t config_;
    // Advanced by everything that can change a page's grant (BusSlaveMemoryPage.h); starts at 1
    // so that a page's 0 means nothing remembered. Beside what a memo's plain beat reads.
    uint64_t grantEpoch_ = 1;
    // The operations a device-mode memo passes on, for the supported set they were worked out
    // from (worked out again when the configuration's set differs).
    uint32_t deviceOperationsFor_ = 0;
    uint32_t deviceOperations_ = 0;
    bool deviceOperationsKnown_ = false;
    MemoryPage fillPage_;
    PageTable<MemoryPage> pages_;
    RangeMap<accessMode> readModeMap_{ACCESSMODE_DEVICE};
    RangeMap<accessMode> writeModeMap_{ACCESSMODE_DEVICE};
    RangeMap<StorageRegion> storageMap_{StorageRegion{}};
    // The pages' own storage, kept until the slave is destroyed.
    std::unique_ptr<HostPagePool> hostPages_ = std::make_unique<HostPagePool>();
    uint32_t nextRegionHandle_ = 1;
    std::map<uint32_t, std::vector<PVBusSlaveRegionInfo>> regionSnapshots_;
    uint64_t placement_ = 0x1234ABCD330Eull;  // 48-bit linear congruential state
    uint32_t alignedShare_ = 100;
    uint32_t alignedOr1KiBShare_ = 0;
};

class BusSlaveFactory : public tq::TVComponentFactory {
  public:
    // Parameters "size" (0: the whole space) and "max_access_width" (bytes, default 8). A width
    // other than 1, 2, 4, 8 or 16 is refused: an error on standard error and no component.
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;
};

// A new factory holding one reference; the caller releases it.
BusSlaveFactory* BusSlave_GetFactory();

}  // namespace pv
