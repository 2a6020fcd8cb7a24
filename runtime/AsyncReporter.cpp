#include "runtime/AsyncReporter.h"

#include <mutex>

#include "runtime/ReportHandler.h"

namespace vov {

TxSharedQueue::TxSharedQueue(unsigned maxSize) : maxSize_(maxSize < 1 ? 1 : maxSize) {}

uint64_t TxSharedQueue::push(const report_t& entry) {
    std::unique_lock<HostMutex> lock(mutex_);
    notFull_.wait(lock, [this] { return entries_.size() < maxSize_; });
    entries_.push_back(entry);
    const uint64_t sequence = ++pushed_;
    notEmpty_.notify_one();
    return sequence;
}

report_t TxSharedQueue::pop() {
    std::unique_lock<HostMutex> lock(mutex_);
    notEmpty_.wait(lock, [this] { return !entries_.empty(); });
    report_t entry = entries_.front();
    entries_.pop_front();
    notFull_.notify_one();
    return entry;
}

void TxSharedQueue::markHandled(uint64_t sequence) {
    std::lock_guard<HostMutex> lock(mutex_);
    handled_count_ = sequence;
    handled_.notify_all();
}

void TxSharedQueue::waitHandled(uint64_t sequence) {
    std::unique_lock<HostMutex> lock(mutex_);
    handled_.wait(lock, [&] { return handled_count_ >= sequence; });
}

TxActiveObject::TxActiveObject(unsigned maxSize)
    : queue_(maxSize), worker_([this] { reportWorkerLoop(); }) {}

TxActiveObject::~TxActiveObject() {
    queue_.push(report_t{nullptr, sc_core::SC_DO_NOTHING, true});
    worker_.join();
}

void TxActiveObject::handle(const sc_core::sc_report& report, const sc_core::sc_actions& actions) {
    const uint64_t sequence = queue_.push(report_t{new sc_core::sc_report(report), actions, false});
    const sc_core::sc_actions immediate = actions & ~(sc_core::SC_LOG | sc_core::SC_DISPLAY);
    if (immediate == sc_core::SC_DO_NOTHING) return;
    // Throwing or aborting may end the process before the worker gets to this report: let it
    // be shown first, and everything queued before it.
    if (immediate & (sc_core::SC_THROW | sc_core::SC_ABORT)) queue_.waitHandled(sequence);
    reportDisplayHandler(report, immediate);
}

void TxActiveObject::reportWorkerLoop() {
    uint64_t sequence = 0;
    for (;;) {
        report_t entry = queue_.pop();
        ++sequence;
        if (entry.endMarker) break;
        if (entry.report) {
            const sc_core::sc_actions deferred =
                entry.actions & (sc_core::SC_LOG | sc_core::SC_DISPLAY);
            if (deferred != sc_core::SC_DO_NOTHING) reportDisplayHandler(*entry.report, deferred);
            delete entry.report;
        }
        queue_.markHandled(sequence);
    }
}

}  // namespace vov
