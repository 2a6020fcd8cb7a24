// Moves the display and logging of SystemC reports to a worker thread, so that reporting
// threads never wait on the console, only for room in a bounded queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <systemc>
#include <thread>

#include "host/HostSync.h"

namespace vov {

struct report_t {
    sc_core::sc_report* report;  // heap copy, owned by the entry; null in the end marker
    sc_core::sc_actions actions;
    bool endMarker;
};

// A bounded first-in first-out queue. push waits while it is full, pop while it is empty.
class TxSharedQueue {
  public:
    explicit TxSharedQueue(unsigned maxSize);
    // Returns the entry's sequence number (1 for the first entry).
    uint64_t push(const report_t& entry);
    report_t pop();
    // The entry with that sequence number has been handled (see waitHandled).
    void markHandled(uint64_t sequence);
    void waitHandled(uint64_t sequence);
    unsigned maxSize() const { return maxSize_; }

  private:
    HostMutex mutex_;
    std::condition_variable_any notEmpty_;
    std::condition_variable_any notFull_;
    std::condition_variable_any handled_;
    std::deque<report_t> entries_;
    const unsigned maxSize_;
    uint64_t pushed_ = 0;
    uint64_t handled_count_ = 0;
};

// The queue and its worker. The worker displays and logs every entry in queue order until
// the end marker, so stopping loses nothing that was queued before it.
class TxActiveObject {
  public:
    explicit TxActiveObject(unsigned maxSize);
    // Queues the end marker and joins the worker.
    ~TxActiveObject();
    TxActiveObject(const TxActiveObject&) = delete;
    TxActiveObject& operator=(const TxActiveObject&) = delete;

    // Called by SystemC for every report, on the reporting thread.
    void handle(const sc_core::sc_report& report, const sc_core::sc_actions& actions);
    unsigned maxSize() const { return queue_.maxSize(); }

  private:
    void reportWorkerLoop();

    TxSharedQueue queue_;
    std::thread worker_;
};

}  // namespace vov
