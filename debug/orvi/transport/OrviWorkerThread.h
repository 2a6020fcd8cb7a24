#pragma once
// The thread that drives an OrviProcessEventsInterface in a loop of waiting and processing,
// from construction until stop().
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "debug/orvi/transport/OrviProcessEventsInterface.h"
#include "protocol/orvi/OrviLogger.h"

namespace orvi {
namespace impl {

// True on a transport's worker thread. Such a thread reads the answers of its connections, so
// it must never wait for one: whatever it starts that could wait is handed on or sent unwaited.
bool isOrviNetworkThread();

class OrviWorkerThread {
  public:
    OrviWorkerThread(OrviProcessEventsInterface& driven, const std::string& threadName);
    ~OrviWorkerThread();
    OrviWorkerThread(const OrviWorkerThread&) = delete;
    OrviWorkerThread& operator=(const OrviWorkerThread&) = delete;

    // Ends and joins the thread. From the worker thread itself it throws std::system_error
    // (resource deadlock would occur).
    void stop();
    bool isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    void run();

    std::thread thread_;
    OrviProcessEventsInterface& driven_;
    std::atomic<bool> stop_{false};
    r0master::OrviLogger logger_;
    bool started_ = false;
    std::mutex startMutex_;
    std::condition_variable startCondition_;
};

}  // namespace impl
}  // namespace orvi
