// The global exclusive monitor: a fixed table of monitor entries, each remembering one master's
// exclusive load (master id, granule, security state, width), the rules by which exclusive stores
// succeed and plain stores, far atomics, reset and eviction clear entries, and the access path
// that shows the bus traffic of a mapper to the table.
//
// The access path: the owner's mapper hands every access to `remap`, which classifies it and
// attaches an end-point node to the channel's path. The nodes run when the access reaches its end
// point; they decide exclusive stores, clear entries, withdraw direct access from monitored pages
// and trace what they see. To see the stores of other masters once a granule becomes monitored,
// the monitor tracks the write channels it let through, per master and security state, and
// revokes those over the granule.
//
// Simulation thread only; nothing is locked. Channel revocation re-enters the snoopers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/checkpoint/CheckpointBase.h"
#include "framework/checkpoint/SerializationInterface.h"
#include "framework/pv/bus/Channel.h"
#include "framework/pv/exclusive/ChannelSet.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/tq/trace/TraceSourceT.h"

namespace tq {
class ComponentTrace;
}

namespace pv {

class ExclusiveMonitorCheckpointInterface;

class ExclusiveMonitor {
  public:
    struct Config {
        uint32_t number_of_monitors = 8;
        uint32_t log2_granule_size = 0;
        bool match_access_width = false;
        bool monitor_non_excl_stores = false;
        bool match_secure_state = true;
        bool clearOnStrexSuccess = true;
        bool clear_on_strex_address_mismatch = true;
        bool farAtomicClearsOwn = true;
        bool apply_access_width_criteria_to_non_excl_stores = true;
        uint32_t shareability_domain = 3;
    };

    enum Trigger : uint8_t {
        ExclusiveStoreSuccess = 0,
        ExclusiveStoreFail = 1,
        ExclusiveStoreSuccessOther = 2,
        Store = 3,
        StoreOther = 4,
        Reset = 5,
        Evicted = 6,
        FarAtomic = 7,
        ExclusiveLoad = 9,
    };

    class ExternalInterface {
      public:
        virtual ~ExternalInterface() = default;
        virtual void monitorCleared(uint32_t masterId, uint64_t granuleAddress,
                                    uint32_t log2GranuleSize, bool nonSecure) = 0;
    };

    // Read-only view of the entries; an index beyond the table answers 0 or false.
    class DebugInterface {
      public:
        virtual ~DebugInterface() = default;
        virtual uint64_t getAddress(uint32_t index) const = 0;
        virtual bool isNonSecure(uint32_t index) const = 0;
        virtual bool isExclusive(uint32_t index) const = 0;
        virtual uint32_t getMasterId(uint32_t index) const = 0;
    };

    class Impl;

    struct MonitorEntry {
        Impl* owner = nullptr;
        uint64_t page = 0;
        uint64_t granuleAddress = 0;
        bool open = true;
        bool nonSecure = false;
        int32_t width = -1;
        uint32_t masterId = 0;

        void setExclusive(uint32_t master, bool ns, uint64_t granule, int32_t log2Width);
        bool isExclusiveFor(uint32_t master) const { return !open && masterId == master; }
        bool matches(bool ns, uint64_t granule, bool matchWidth, bool matchSecurity,
                     int32_t log2Width) const {
            return !open && granuleAddress == granule && (!matchSecurity || nonSecure == ns) &&
                   (!matchWidth || width == log2Width);
        }
        bool isExclusiveOnPage(bool ns, uint64_t onPage, bool matchSecurity) const {
            return !open && page == onPage && (!matchSecurity || nonSecure == ns);
        }
        void clear(Trigger trigger);
        void report(Trigger trigger);
    };

    // GLOBAL_MONITOR: MASTER_ID, STATE, PADDR, NS, SIZE, WIDTH, TRIGGER.
    struct global_monitor_trace_t
        : trace_source_t<void(uint32_t, uint8_t, uint64_t, uint8_t, uint16_t, uint16_t, uint8_t)> {
        void describe() override;
    };
    // MONITOR_TRANSACTION: TYPE, MASTER_ID, NS, PADDR, WIDTH, DATA, RESPONSE.
    struct monitor_transaction_trace_t
        : trace_source_t<void(uint8_t, uint32_t, uint8_t, uint64_t, uint16_t, uint64_t, uint8_t)> {
        void describe() override;
    };
    enum TransactionType : uint8_t { LDREX = 0, STREX = 1, STORE = 2 };

    ExclusiveMonitor();
    ~ExclusiveMonitor();
    ExclusiveMonitor(const ExclusiveMonitor&) = delete;
    ExclusiveMonitor& operator=(const ExclusiveMonitor&) = delete;

    void create(ExternalInterface* owner, const Config& config);
    uint32_t remap(RemapRequest& request);
    void reset();
    // The monitor's checkpoint object, made on first request with the debug target as owner;
    // null without an Impl.
    ExclusiveMonitorCheckpointInterface* getCheckpointInterface(ksnapi::CAInterface* target);
    DebugInterface* getDebugInterface();
    // Adds the two trace sources to the component trace.
    void defineTraceSources(tq::ComponentTrace* trace);
    Impl* impl() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

class ExclusiveMonitor::Impl : public cp::Serializable, public ExclusiveMonitor::DebugInterface {
  public:
    using Config = ExclusiveMonitor::Config;

    struct MonitorAttributes {
        uint32_t masterId = 0;
        bool nonSecure = false;
        uint64_t key() const { return uint64_t(masterId) | (nonSecure ? uint64_t(1) << 32 : 0); }
    };

    class Snooper;

    // Attached to exclusive loads, exclusive stores and far atomics. The channels it joins are
    // only remembered so that they can be revoked when the monitor goes.
    class ExclSnooper : public Channel<AccessRead>::Handler,
                        public Channel<AccessWrite>::Handler,
                        public MonitorAttributes {
      public:
        ExclSnooper(Impl* impl, Snooper* snooper, MonitorAttributes key)
            : MonitorAttributes(key), impl_(impl), snooper_(snooper) {}
        void handle(Tx_Result& out, DownstreamRequest<AccessRead>* request) override;
        void handle(Tx_Result& out, DownstreamRequest<AccessWrite>* request) override;
        void pathExtended(Channel<AccessRead>* channel) override;
        void pathExtended(Channel<AccessWrite>* channel) override;
        bool wantsPageBase() override { return true; }

      private:
        Impl* impl_;
        Snooper* snooper_;
    };

    // The channels whose path holds one of a Snooper's nodes without being tracked for
    // revocation by granule: they are revoked when the Snooper goes, so that no holder keeps a
    // path through a node that no longer exists.
    template <class Access>
    class PathGuard : public Channel<Access>::Observer {
      public:
        PathGuard() = default;
        PathGuard(const PathGuard&) = delete;
        PathGuard& operator=(const PathGuard&) = delete;
        ~PathGuard() override;
        void guard(Channel<Access>* channel);
        void channelRevoked(Channel<Access>* channel) override;
        size_t size() const { return channels_.size(); }

      private:
        ChannelSet<Channel<Access>> channels_;
    };

    // Attached to plain writes; files the write channels it sees under its Snooper.
    class NonExclSnooper : public Channel<AccessWrite>::Handler, public MonitorAttributes {
      public:
        NonExclSnooper(Impl* impl, Snooper* snooper, MonitorAttributes key)
            : MonitorAttributes(key), impl_(impl), snooper_(snooper) {}
        void handle(Tx_Result& out, DownstreamRequest<AccessWrite>* request) override;
        void pathExtended(Channel<AccessWrite>* channel) override;
        bool wantsPageBase() override { return true; }

      private:
        Impl* impl_;
        Snooper* snooper_;
    };

    // One per master and security state.
    class Snooper : public Channel<AccessWrite>::Observer {
      public:
        Snooper(Impl* impl, MonitorAttributes key);
        ~Snooper() override;
        void trackChannel(Channel<AccessWrite>* channel);
        void channelRevoked(Channel<AccessWrite>* channel) override;
        // The tracked channels that start at `start`, over their overlap with the range.
        void revokeChannelsAt(uint64_t start, tq::range_t<uint64_t> range);
        // Every tracked channel over its overlap with the range.
        void revokeChannelsOver(tq::range_t<uint64_t> range);
        bool hasChannelsAt(uint64_t start) const;
        uint64_t trackedChannels() const { return channels_.size(); }
        // Channels of either direction that carry the exclusive node.
        size_t guardedChannels() const { return readGuard.size() + writeGuard.size(); }

        MonitorAttributes key;
        ExclSnooper excl;
        NonExclSnooper nonExcl;
        PathGuard<AccessRead> readGuard;
        PathGuard<AccessWrite> writeGuard;

      private:
        // Filed by the channel itself, not by its range: a range may narrow, or be emptied by
        // makeDead before the observers are told, while the channel stays what it is. A memory
        // gives the processor one write channel a page, so this costs a page one or two words.
        ChannelSet<Channel<AccessWrite>> channels_;
    };

    Impl(const Config& config, ExternalInterface* owner);
    // Default configuration, not initialised: the caller sets `config` and calls initialise.
    explicit Impl(ExternalInterface* owner);
    ~Impl() override;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void initialise();

    // The access path.
    uint32_t remap(RemapRequest& request);
    Snooper* getSnooper(MonitorAttributes key);

    // Table operations.
    MonitorEntry* findMonitorSlot(uint32_t master);
    void markExclusive(MonitorEntry* entry, uint32_t master, bool nonSecure, uint64_t granule,
                       int32_t width, uint64_t rangeStart, uint64_t channelStart);
    void exclusiveLoad(uint32_t master, bool nonSecure, uint64_t address, int32_t width,
                       uint64_t rangeStart, uint64_t channelStart);
    bool exclusiveStore(uint32_t master, bool nonSecure, uint64_t address, int32_t width);
    bool snoopStore(uint32_t master, bool nonSecure, uint64_t address, int32_t width);
    void clearForFarAtomic(uint32_t master, uint64_t address, bool nonSecure, int32_t width);
    void resetMonitors();
    void clearEntry(MonitorEntry* entry, Trigger trigger);

    void reportMonitorChange(uint32_t master, bool open, uint64_t granule, bool nonSecure,
                             int32_t width, Trigger trigger);
    void reportTransaction(TransactionType type, const MonitorAttributes& key, uint64_t address,
                           const TransactionRecord* record, Tx_Result result);
    void defineTraceSources(tq::ComponentTrace* trace);
    // Made on first use for the given debug target (its owner); lives as long as the Impl.
    ExclusiveMonitorCheckpointInterface* checkpointInterface(ksnapi::CAInterface* target);

    // The table as saved in a checkpoint: next_evict_id, then per entry is_open, master_id,
    // non_secure, address and access_width in bytes.
    struct SavedEntry {
        bool is_open = true;
        uint32_t master_id = 0;
        bool non_secure = false;
        uint64_t address = 0;
        int32_t access_width = 0;
    };
    struct SavedTable {
        uint32_t next_evict_id = 0;
        std::vector<SavedEntry> monitors;
    };
    SavedTable save() const;
    // Restores the first entries the table has room for; returns the warning text when the
    // saved count differs from the table's, else an empty string. Throws std::runtime_error for
    // a table that cannot be restored (an eviction index beyond the table).
    std::string restore(const SavedTable& saved) { return restore(saved, saved.monitors.size()); }
    // Saves, checks or restores the table as the object `name`; a restore reports the warning
    // through the interface.
    void serialize(const char* name, cp::SerializationInterface& stream) override;

    // DebugInterface.
    uint64_t getAddress(uint32_t index) const override;
    bool isNonSecure(uint32_t index) const override;
    bool isExclusive(uint32_t index) const override;
    uint32_t getMasterId(uint32_t index) const override;

    const Config& configuration() const { return config; }
    uint32_t usedCount() const { return usedCount_; }
    uint32_t nextEvictId() const { return nextEvictId_; }
    uint64_t granuleMask() const { return granuleMask_; }
    const MonitorEntry& entry(uint32_t i) const { return entries_[i]; }
    global_monitor_trace_t& globalMonitorTrace() { return globalMonitor_; }
    monitor_transaction_trace_t& monitorTransactionTrace() { return monitorTransaction_; }
    size_t snooperCount() const { return snoopers_.size(); }
    Snooper* findSnooper(MonitorAttributes key) const;

    Config config;

  private:
    friend struct MonitorEntry;
    void shrinkUsedCount(uint32_t index);
    // `saved` holds the first entries of a table of savedCount.
    std::string restore(const SavedTable& saved, uint64_t savedCount);
    void revokeOtherWriteChannels(uint32_t master, bool nonSecure, uint64_t rangeStart,
                                  uint64_t channelStart);

    ExternalInterface* owner_;
    std::unique_ptr<MonitorEntry[]> entries_;
    uint64_t granuleMask_ = ~uint64_t(0);
    bool enabled_[8] = {};
    uint32_t nextEvictId_ = 0;
    uint32_t usedCount_ = 0;
    std::unordered_map<uint64_t, std::unique_ptr<Snooper>> snoopers_;
    global_monitor_trace_t globalMonitor_;
    monitor_transaction_trace_t monitorTransaction_;
    std::unique_ptr<ExclusiveMonitorCheckpointInterface> checkpoint_;
};

// The monitor's checkpoint: the stream "root" holds the table as the object "impl".
class ExclusiveMonitorCheckpointInterface : public cp::BaseCheckpoint {
  public:
    static constexpr const char* kStream = "root";
    static constexpr const char* kObject = "impl";

    ExclusiveMonitorCheckpointInterface(ksnapi::CAInterface* owner, ExclusiveMonitor::Impl* impl)
        : cp::BaseCheckpoint(owner), impl_(impl) {}

  protected:
    void serializeStreams(cp::StreamInterface* streams, bool restoring) override;

  private:
    ExclusiveMonitor::Impl* impl_;
};

}  // namespace pv
