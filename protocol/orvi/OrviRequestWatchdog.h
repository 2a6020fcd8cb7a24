#pragma once
// Ends the waits of outgoing calls that get no answer in time. A waiting call registers its
// request with a deadline; when the deadline passes first, one thread of the process stores an
// error response (E_no_response_yet) into the request, taking it out of its pending request
// set, and then sends the same response along the instance's own message path, so that a
// caller blocked serving its message queue wakes up. The pending request set drops that copy
// silently, as its request is no longer waiting.
//
// Threads: watches are made and ended on the waiting threads; the watchdog thread starts with
// the first watch and ends with the process (or with the library holding this code).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orvi {
namespace r0master {

class OrviInterface;
class OrviPendingRequestSet;
class OrviRequest;

class OrviRequestWatchdog {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr const char* kNoResponseMessage =
        "No response arrived within the wait time-out";

    static OrviRequestWatchdog& get();
    ~OrviRequestWatchdog();
    OrviRequestWatchdog(const OrviRequestWatchdog&) = delete;
    OrviRequestWatchdog& operator=(const OrviRequestWatchdog&) = delete;

    // While it lives, the request (waiting in the set, its id assigned) is failed at the
    // deadline. wakePath: where the instance sends its messages (routes the wake-up); it must
    // outlive the watch (the destructor waits for a wake-up under way).
    class Watch {
      public:
        Watch(OrviPendingRequestSet& set, OrviRequest& request, OrviInterface* wakePath,
              Clock::time_point deadline);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

      private:
        friend class OrviRequestWatchdog;
        OrviPendingRequestSet* set_;
        OrviRequest* request_;
        OrviInterface* wakePath_;
        Clock::time_point deadline_;
        std::multimap<Clock::time_point, Watch*>::iterator position_;
        bool fired_ = false;
        // Its wake-up is being routed: ending the watch waits until that is done, so the
        // path (which may go with the waiter) is not used after the waiter has left.
        bool waking_ = false;
    };

    // The number of calls being watched (for tests).
    size_t watchCount() const;

  private:
    OrviRequestWatchdog() = default;
    void add(Watch& watch);
    void remove(Watch& watch);
    void run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable woken_;
    std::multimap<Clock::time_point, Watch*> watches_;
    std::thread thread_;
    bool stopping_ = false;
};

}  // namespace r0master
}  // namespace orvi
