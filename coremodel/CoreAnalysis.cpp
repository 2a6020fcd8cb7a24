/*
 * Carries execution reports from the core to the attached prefetchers and keeps the two presence
 * tables they query. Attaching or removing a handler goes through updateObserver(), which decides
 * what the core reports; each report then updates a table and reaches the handler, whose
 * prefetches come back through PrefetchLine. The destructor calls leave(), so the attachment lets
 * go of this object before it is gone.
 */
#include "coremodel/CoreAnalysis.h"

#include <utility>

namespace coremodel {

namespace {

constexpr int32_t kWendle = 1;
constexpr uint32_t kTableLevel = 0;

bool tableLevel(uint32_t level) {
    return level == kTableLevel || level == DataPrefetchCacheInterface::kAnyLevel;
}

}  // namespace

void PresenceTable::clear() {
    for (uint64_t& t : tags_) t = 0;
}

CoreAnalysis::CoreAnalysis(ThumbCore& core, std::string instanceName)
    : core_(core), instanceName_(std::move(instanceName)) {}

CoreAnalysis::~CoreAnalysis() { leave(); }

void CoreAnalysis::join(ksnapi::CAInterface* simulation) {
    if (attachment_) return;
    attachment_ = AnalysisAttachment::obtain(simulation);
    if (attachment_) attachment_->join(this);
}

void CoreAnalysis::reset() {
    runKnown_ = false;
    if (attachment_) attachment_->coreReset(this);
}

void CoreAnalysis::leave() {
    if (!attachment_) return;
    // The member is null before the attachment is called, so a leave() that comes back from inside
    // that call returns at once.
    AnalysisAttachment* attachment = std::exchange(attachment_, nullptr);
    attachment->leave(this);
}

void CoreAnalysis::attachCpi(tq::CpiPluginHandlerInterface* handler) {
    core_.setCpiHandler(handler);
}

void CoreAnalysis::attachInstPrefetch(InstPrefetchHandlerInterface* handler) {
    inst_ = handler;
    // Flow changes before the new handler were possibly not reported, so an old run start could
    // fill lines that were not fetched.
    runKnown_ = false;
    updateObserver();
}

void CoreAnalysis::attachDataPrefetch(DataPrefetchHandlerInterface* handler) {
    data_ = handler;
    updateObserver();
}

void CoreAnalysis::updateObserver() {
    if (inst_ || data_) prefetched_ = true;
    // Each table is fed for its own prefetcher only: no one else looks at it.
    core_.setExecutionObserver(inst_ || data_ ? this : nullptr, inst_ != nullptr, data_ != nullptr);
}

void CoreAnalysis::flowChanged(uint32_t pc, unsigned length, uint32_t next) {
    // The run from the last change of flow to this instruction was fetched.
    const uint64_t end = uint64_t(pc) + length - 1;
    instTable_.fillRange(runKnown_ && runStart_ <= pc ? runStart_ : pc, end);
    runStart_ = next;
    runKnown_ = true;
    if (inst_) inst_->OnInstruction(pc, kWendle, next, kWendle, 1, 0, 0);
}

void CoreAnalysis::dataAccess(uint32_t address, unsigned size, bool isWrite) {
    // The prefetcher sees the access before its line enters the table.
    if (data_) data_->OnAccess(size, isWrite, address, 0);
    dataTable_.fill(address);
}

bool CoreAnalysis::IsLinePresent(uint64_t address, int32_t) { return instTable_.present(address); }

bool CoreAnalysis::PrefetchLine(uint64_t address, int32_t) {
    ++instPrefetches_;
    instTable_.fill(address);
    return true;
}

bool CoreAnalysis::IsLinePresent(uint64_t address, uint64_t, uint32_t level) {
    return tableLevel(level) && dataTable_.present(address);
}

bool CoreAnalysis::PrefetchLine(uint64_t address, uint64_t, uint32_t level) {
    ++dataPrefetches_;
    // The request is counted before this test, so refused levels are in dataPrefetches() too.
    if (!tableLevel(level)) return false;
    dataTable_.fill(address);
    return true;
}

}  // namespace coremodel
