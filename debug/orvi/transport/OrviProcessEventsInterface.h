#pragma once
// What a worker thread drives: wait for something to happen, then process it.
namespace orvi {
namespace impl {

class OrviProcessEventsInterface {
  public:
    virtual void threadStarted() {}
    virtual void processEvents() = 0;
    virtual void waitForEvent() = 0;
    // Any thread: makes a waitForEvent in progress (or the next one) return.
    virtual void stopWaitForEvent() = 0;
    virtual void preWaitHook() {}
    virtual void postWaitHook() {}
    virtual ~OrviProcessEventsInterface() = default;
};

}  // namespace impl
}  // namespace orvi
