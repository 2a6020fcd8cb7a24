#include "debug/orvi/transport/OrviWorkerThread.h"

#include <system_error>

namespace orvi {
namespace impl {

namespace {
thread_local bool t_networkThread = false;
}  // namespace

bool isOrviNetworkThread() { return t_networkThread; }

OrviWorkerThread::OrviWorkerThread(OrviProcessEventsInterface& driven,
                                   const std::string& threadName)
    : driven_(driven), logger_(threadName) {
    thread_ = std::thread([this] { run(); });
}

OrviWorkerThread::~OrviWorkerThread() {
    if (thread_.joinable() && !isCurrentThread()) stop();
}

void OrviWorkerThread::run() {
    t_networkThread = true;
    {
        std::lock_guard<std::mutex> guard(startMutex_);
        started_ = true;
        driven_.threadStarted();
        startCondition_.notify_all();
    }
    for (;;) {
        driven_.preWaitHook();
        if (stop_.load()) {
            driven_.postWaitHook();
            return;
        }
        driven_.waitForEvent();
        driven_.postWaitHook();
        driven_.processEvents();
    }
}

void OrviWorkerThread::stop() {
    if (isCurrentThread())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    {
        std::unique_lock<std::mutex> lock(startMutex_);
        startCondition_.wait(lock, [this] { return started_; });
        driven_.preWaitHook();
        stop_.store(true);
        driven_.stopWaitForEvent();
        driven_.postWaitHook();
    }
    if (thread_.joinable()) thread_.join();
}

}  // namespace impl
}  // namespace orvi
