// Lets a debugger's callback object outlive nothing it registered with: a callback object that
// derives from this class is told of every registration a debug base makes of it, and on its
// destruction removes itself from each, so no debug base calls into a freed debugger.
#pragma once

#include <mutex>
#include <vector>

namespace tq {

// Mixed into a ksnapi::SKIVCallbackObj implementation; the debug base finds it by dynamic_cast.
class SKIVCallbackRegistrations {
  public:
    // What a debug base keeps a registration in.
    class Holder {
      public:
        virtual ~Holder() = default;
        virtual void dropRegistration(void* callback) = 0;
    };

    SKIVCallbackRegistrations() = default;
    // Removes the registrations this object still has; to be called by the most derived
    // callback class's destructor (before its callbacks stop working) or left to this one.
    virtual ~SKIVCallbackRegistrations() { withdrawAll(); }
    SKIVCallbackRegistrations(const SKIVCallbackRegistrations&) = delete;
    SKIVCallbackRegistrations& operator=(const SKIVCallbackRegistrations&) = delete;

    void withdrawAll();

    // Called by the holder, under its own lock.
    void registered(Holder* holder, void* callback);
    void unregistered(Holder* holder);

  private:
    struct Entry {
        Holder* holder;
        void* callback;
    };
    // Held while a holder drops a registration, so a holder being destroyed (which tells us
    // first) never goes while we call it. Recursive: the holder calls unregistered() back.
    std::recursive_mutex mutex_;
    std::vector<Entry> holders_;
};

}  // namespace tq
