// One processor's side of the analysis plug-ins: it joins the simulation's attachment, puts
// the handlers it is given on the core, and lends the prefetchers two presence tables, one
// for instructions and one for data (direct-mapped, 256 lines of 64 bytes, nothing on the
// bus). Executed runs enter the instruction table while an instruction prefetcher is
// attached, data accesses the data table while a data prefetcher is (the core tells only what
// a table is kept for), and prefetched lines the table they were asked for.
#pragma once

#include <cstdint>
#include <string>

#include "coremodel/AnalysisAttachment.h"
#include "coremodel/ThumbCore.h"

namespace coremodel {

// A direct-mapped table of the lines held; never reaches the bus.
class PresenceTable {
  public:
    static constexpr unsigned kLines = 256;
    static constexpr unsigned kLineBits = 6;

    bool present(uint64_t address) const { return tags_[slot(address)] == tag(address); }
    void fill(uint64_t address) { tags_[slot(address)] = tag(address); }
    // Every line of [first, last] (inline: it runs at every change of flow).
    void fillRange(uint64_t first, uint64_t last) {
        if (last < first) return;
        // More lines than the table holds leave only the last ones.
        const uint64_t lines = (last >> kLineBits) - (first >> kLineBits) + 1;
        if (lines > kLines) first = last - (uint64_t(kLines - 1) << kLineBits);
        for (uint64_t a = first >> kLineBits; a <= last >> kLineBits; ++a) fill(a << kLineBits);
    }
    void clear();

  private:
    static unsigned slot(uint64_t address) { return unsigned(address >> kLineBits) % kLines; }
    // 0 is the empty slot's.
    static uint64_t tag(uint64_t address) { return (address >> kLineBits) + 1; }
    uint64_t tags_[kLines] = {};
};

class CoreAnalysis final : public AnalysisCore,
                           public ExecutionObserver,
                           public InstPrefetchCacheInterface,
                           public DataPrefetchCacheInterface {
  public:
    static constexpr const char* kTypeName = "ZYL_Veltra-QXEv8M";

    // `instanceName` in the dotted form ("top.cpu0").
    CoreAnalysis(ThumbCore& core, std::string instanceName);
    ~CoreAnalysis() override;
    CoreAnalysis(const CoreAnalysis&) = delete;
    CoreAnalysis& operator=(const CoreAnalysis&) = delete;

    // `simulation`: the simulation's interface registry (null: nothing to join).
    void join(ksnapi::CAInterface* simulation);
    void reset();
    // Gives the handlers back; the core runs without them from here on.
    void leave();

    // A prefetcher was attached at some time.
    bool prefetching() const { return prefetched_; }
    uint64_t instructionPrefetches() const { return instPrefetches_; }
    uint64_t dataPrefetches() const { return dataPrefetches_; }

    // AnalysisCore.
    const char* analysisInstanceName() override { return instanceName_.c_str(); }
    const char* analysisTypeName() override { return kTypeName; }
    InstPrefetchCacheInterface* instructionCache() override { return this; }
    DataPrefetchCacheInterface* dataCache() override { return this; }
    void attachCpi(tq::CpiPluginHandlerInterface* handler) override;
    void attachInstPrefetch(InstPrefetchHandlerInterface* handler) override;
    void attachDataPrefetch(DataPrefetchHandlerInterface* handler) override;

    // ExecutionObserver.
    void flowChanged(uint32_t pc, unsigned length, uint32_t next) override;
    void dataAccess(uint32_t address, unsigned size, bool isWrite) override;

    // InstPrefetchCacheInterface.
    bool IsLinePresent(uint64_t address, int32_t context) override;
    bool PrefetchLine(uint64_t address, int32_t context) override;

    // DataPrefetchCacheInterface: one level.
    uint32_t LevelCount() override { return 1; }
    bool IsLinePresent(uint64_t address, uint64_t context, uint32_t level) override;
    bool PrefetchLine(uint64_t address, uint64_t context, uint32_t level) override;

  private:
    void updateObserver();

    ThumbCore& core_;
    std::string instanceName_;
    AnalysisAttachment* attachment_ = nullptr;
    InstPrefetchHandlerInterface* inst_ = nullptr;
    DataPrefetchHandlerInterface* data_ = nullptr;
    PresenceTable instTable_, dataTable_;
    uint64_t runStart_ = 0;  // where the run reported next began; ~0: not known yet
    bool runKnown_ = false;
    uint64_t instPrefetches_ = 0, dataPrefetches_ = 0;
    bool prefetched_ = false;
};

}  // namespace coremodel
