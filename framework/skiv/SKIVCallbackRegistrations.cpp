#include "framework/skiv/SKIVCallbackRegistrations.h"

#include <algorithm>

namespace tq {

void SKIVCallbackRegistrations::withdrawAll() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    while (!holders_.empty()) {
        const Entry entry = holders_.back();
        // The holder takes its own lock and calls unregistered() back.
        entry.holder->dropRegistration(entry.callback);
        auto it = std::find_if(holders_.begin(), holders_.end(),
                               [&](const Entry& e) { return e.holder == entry.holder; });
        if (it != holders_.end()) holders_.erase(it);
    }
}

void SKIVCallbackRegistrations::registered(Holder* holder, void* callback) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const Entry& e : holders_)
        if (e.holder == holder) return;
    holders_.push_back({holder, callback});
}

void SKIVCallbackRegistrations::unregistered(Holder* holder) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    holders_.erase(std::remove_if(holders_.begin(), holders_.end(),
                                  [&](const Entry& e) { return e.holder == holder; }),
                   holders_.end());
}

}  // namespace tq
