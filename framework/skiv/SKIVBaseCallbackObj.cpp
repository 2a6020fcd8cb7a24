// Fan-out of debugger notifications.
#include <algorithm>
#include <cstring>
#include <string>

#include "framework/skiv/SKIVBase.h"

namespace tq {

using Lock = std::lock_guard<std::recursive_mutex>;

SKIVBase::CallbackObj::CallbackObj() : registry_("SKIVBase::CallbackObj", true) {
    // Published under the callback interface name at revision 0, so that ObtainInterface can hand
    // this object out by name.
    registry_.RegisterInterface(ksnapi::SKIVCallbackObj::IFNAME(), 0, this);
}

// Trackers are told outside our lock: a tracker that is withdrawing holds its own lock and
// then takes ours, so ours is never held while theirs is taken.
SKIVBase::CallbackObj::~CallbackObj() {
    std::vector<SKIVCallbackRegistrations*> trackers;
    {
        // The trackers are collected and the list emptied in one locked step. By the time a
        // tracker hears from the loop below, this object no longer lists its callback, and the
        // calls need only the local copy.
        Lock lock(mutex_);
        for (Registration& r : registrations_)
            if (r.tracker) trackers.push_back(r.tracker);
        registrations_.clear();
    }
    for (SKIVCallbackRegistrations* t : trackers) t->unregistered(this);
}

// Registers a callback, or replaces the enable flags of one that is already listed. The pointer is
// the key, so adding the same callback twice leaves one entry that keeps its place in the delivery
// order. The enable argument must point to at least as many bytes as Registration::enable holds,
// because the whole array is copied.
SKIVReturn_t SKIVBase::CallbackObj::add(ksnapi::SKIVCallbackObj* callback, const char* enable) {
    if (!callback || !enable) return ksnapi::SKIV_STATUS_IllegalArgument;
    // The cast gives null for a callback that does not also implement the tracking interface. Such
    // a callback is stored all the same and simply gets no registered or unregistered calls.
    Registration r{callback, {}, dynamic_cast<SKIVCallbackRegistrations*>(callback)};
    std::memcpy(r.enable, enable, sizeof r.enable);
    {
        Lock lock(mutex_);
        for (Registration& existing : registrations_) {
            if (existing.callback == callback) {
                std::memcpy(existing.enable, enable, sizeof existing.enable);
                // An update returns here without telling the tracker, which already heard of this
                // object at the first registration.
                return ksnapi::SKIV_STATUS_OK;
            }
        }
        registrations_.push_back(r);
    }
    if (r.tracker) r.tracker->registered(this, callback);
    return ksnapi::SKIV_STATUS_OK;
}

// Takes a callback off the list and then tells its tracker. A null or unlisted callback gives
// IllegalArgument, so a second removal of the same callback reports an error and does not notify
// the tracker again.
SKIVReturn_t SKIVBase::CallbackObj::remove(ksnapi::SKIVCallbackObj* callback) {
    if (!callback) return ksnapi::SKIV_STATUS_IllegalArgument;
    SKIVCallbackRegistrations* tracker = nullptr;
    {
        Lock lock(mutex_);
        auto it = std::find_if(registrations_.begin(), registrations_.end(),
                               [&](const Registration& r) { return r.callback == callback; });
        if (it == registrations_.end()) return ksnapi::SKIV_STATUS_IllegalArgument;
        // Read before the erase, which destroys the entry that the iterator refers to.
        tracker = it->tracker;
        registrations_.erase(it);
    }
    if (tracker) tracker->unregistered(this);
    return ksnapi::SKIV_STATUS_OK;
}

// Untyped entry to remove. The cast back from void* is only valid if the pointer was converted
// from a SKIVCallbackObj* and not from some other base or derived type of the same object. The
// status is dropped, so an unlisted callback passes silently.
void SKIVBase::CallbackObj::dropRegistration(void* callback) {
    remove(static_cast<ksnapi::SKIVCallbackObj*>(callback));
}

// The kind indexes the enable array directly, so it must be one of the SKIV_CB_ values that the
// array covers.
bool SKIVBase::CallbackObj::anyEnabled(uint32_t kind) {
    Lock lock(mutex_);
    for (const Registration& r : registrations_)
        if (r.enable[kind]) return true;
    return false;
}

size_t SKIVBase::CallbackObj::registrationCount() {
    Lock lock(mutex_);
    return registrations_.size();
}

// The walk works on a copy of the callback pointers and asks again before each delivery, so
// a registration removed by a callback during the walk is never called afterwards.
template <class F>
void SKIVBase::CallbackObj::forEach(uint32_t kind, F&& f) {
    // The caller must hold mutex_. It is recursive, so a callback may add or remove registrations
    // on this same thread while the walk goes on. That could invalidate iterators into
    // registrations_, hence the separate list. Callbacks added during the walk are not in it and
    // wait for the next notification.
    std::vector<ksnapi::SKIVCallbackObj*> listeners;
    for (const Registration& r : registrations_)
        if (r.enable[kind]) listeners.push_back(r.callback);
    for (ksnapi::SKIVCallbackObj* callback : listeners) {
        // The flag is tested again along with the pointer, so a listener that has switched this
        // kind off since the walk began is skipped too.
        bool still = std::any_of(
            registrations_.begin(), registrations_.end(),
            [&](const Registration& r) { return r.callback == callback && r.enable[kind]; });
        // The functor's answer steers the walk: false ends it after this listener, true moves on
        // to the next.
        if (still && !f(callback)) break;
    }
}

ksnapi::CAInterface* SKIVBase::CallbackObj::ObtainInterface(ksnapi::if_name_t name,
                                                            ksnapi::if_rev_t minRevision,
                                                            ksnapi::if_rev_t* revisionOut) {
    return registry_.ObtainInterface(name, minRevision, revisionOut);
}

uint32_t SKIVBase::CallbackObj::appliOpen(const char* sFileName, const char* mode) {
    Lock lock(mutex_);
    // The answer when a name or mode is missing or when no listener has this kind enabled.
    uint32_t result = 0xFFFFFFFFu;
    if (!sFileName || !mode) return result;
    forEach(ksnapi::SKIV_CB_AppliOpen, [&](ksnapi::SKIVCallbackObj* c) {
        result = c->appliOpen(sFileName, mode);
        // One listener opens the file and its result is the answer; later ones are not asked, so
        // registration order decides who serves the request.
        return false;
    });
    return result;
}

void SKIVBase::CallbackObj::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                                       char* buffer) {
    Lock lock(mutex_);
    if (!actualCount || !buffer) return;
    // Input is consumed by the first enabled listener alone. Without one, neither the buffer nor
    // *actualCount is written, so a caller that wants to detect this sets the count beforehand.
    forEach(ksnapi::SKIV_CB_AppliInput, [&](ksnapi::SKIVCallbackObj* c) {
        c->appliInput(streamId, count, actualCount, buffer);
        return false;
    });
}

void SKIVBase::CallbackObj::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                                        const char* buffer) {
    // Streams other than 1 and 2 are dropped before the lock is taken, and *actualCount stays as
    // it was.
    if (streamId != 1 && streamId != 2) return;
    Lock lock(mutex_);
    if (!actualCount || !buffer) return;
    bool delivered = false;
    // Output goes to every enabled listener. They share one actualCount, so the value left there
    // is the one written last.
    forEach(ksnapi::SKIV_CB_AppliOutput, [&](ksnapi::SKIVCallbackObj* c) {
        c->appliOutput(streamId, count, actualCount, buffer);
        delivered = true;
        return true;
    });
    if (delivered) return;
    // No listener took the output as a stream, so it is offered as plain text. The copy supplies
    // the terminating zero that doString listeners need: with count 3 and a buffer holding
    // "abcdef" they see "abc".
    const std::string text(buffer, count);
    forEach(ksnapi::SKIV_CB_String, [&](ksnapi::SKIVCallbackObj* c) {
        c->doString(text.c_str());
        *actualCount = count;
        return true;
    });
}

uint32_t SKIVBase::CallbackObj::appliClose(uint32_t streamID) {
    Lock lock(mutex_);
    uint32_t result = 0;
    forEach(ksnapi::SKIV_CB_AppliClose, [&](ksnapi::SKIVCallbackObj* c) {
        result = c->appliClose(streamID);
        return false;
    });
    return result;
}

void SKIVBase::CallbackObj::doString(const char* stringArg) {
    if (!stringArg) return;
    Lock lock(mutex_);
    forEach(ksnapi::SKIV_CB_String, [&](ksnapi::SKIVCallbackObj* c) {
        c->doString(stringArg);
        return true;
    });
}

void SKIVBase::CallbackObj::modeChange(uint32_t newMode, uint32_t bptNumber) {
    Lock lock(mutex_);
    // The owner's bound port hears of the change before the registered listeners do. Both the
    // owner and the binding are optional.
    if (owner_ && !owner_->m_userSkivPort.callbackModeChange.isUnbound())
        owner_->m_userSkivPort.callbackModeChange(newMode, bptNumber);
    forEach(ksnapi::SKIV_CB_ModeChange, [&](ksnapi::SKIVCallbackObj* c) {
        c->modeChange(newMode, bptNumber);
        return true;
    });
}

void SKIVBase::CallbackObj::reset(uint32_t resetLevel) {
    Lock lock(mutex_);
    forEach(ksnapi::SKIV_CB_Reset, [&](ksnapi::SKIVCallbackObj* c) {
        c->reset(resetLevel);
        return true;
    });
}

void SKIVBase::CallbackObj::cycleTick() {
    Lock lock(mutex_);
    forEach(ksnapi::SKIV_CB_CycleTick, [&](ksnapi::SKIVCallbackObj* c) {
        c->cycleTick();
        return true;
    });
}

void SKIVBase::CallbackObj::killInterface() {
    Lock lock(mutex_);
    forEach(ksnapi::SKIV_CB_KillInterface, [&](ksnapi::SKIVCallbackObj* c) {
        c->killInterface();
        return true;
    });
}

uint32_t SKIVBase::CallbackObj::bypass(uint32_t commandLength, const char* command,
                                       uint32_t maxResponseLength, char* response) {
    if (!command) return 0;
    Lock lock(mutex_);
    uint32_t result = 0;
    forEach(ksnapi::SKIV_CB_Bypass, [&](ksnapi::SKIVCallbackObj* c) {
        uint32_t r = c->bypass(commandLength, command, maxResponseLength, response);
        // All enabled listeners see the command, and the last non-zero answer wins: answers 0, 5,
        // 0 give 5. They also share the response buffer, so a later listener can overwrite what an
        // earlier one wrote.
        if (r != 0) result = r;
        return true;
    });
    return result;
}

uint32_t SKIVBase::CallbackObj::lookupSymbol(uint32_t symbolLength, const char* symbol,
                                             uint32_t maxResponseLength, char* response) {
    // Here 1 stands for "not found" and 0 for success, so 1 is also the answer without a symbol or
    // a listener.
    uint32_t result = 1;
    if (!symbol) return result;
    Lock lock(mutex_);
    forEach(ksnapi::SKIV_CB_LookupSymbol, [&](ksnapi::SKIVCallbackObj* c) {
        result = c->lookupSymbol(symbolLength, symbol, maxResponseLength, response);
        // The search ends at the first listener that answers 0. With answers 1, 0, 1 the third is
        // never asked and the result is 0.
        return result != 0;
    });
    return result;
}

void SKIVBase::CallbackObj::refresh(uint32_t refreshReason) {
    Lock lock(mutex_);
    forEach(ksnapi::SKIV_CB_Refresh, [&](ksnapi::SKIVCallbackObj* c) {
        c->refresh(refreshReason);
        return true;
    });
}

}  // namespace tq
