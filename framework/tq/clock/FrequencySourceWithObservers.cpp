#include "framework/tq/clock/FrequencySourceWithObservers.h"

namespace tq {

FrequencySourceWithObservers::FrequencySourceWithObservers() : cursor(observers.end()) {}

FrequencySourceWithObservers::~FrequencySourceWithObservers() {
    destroying = true;
    while (!observers.empty()) {
        v1_scheduler::FrequencyObserver* observer = *observers.begin();
        cursor = observers.end();
        observer->notifyFrequencySourceDestroyed(this);
        observers.erase(observer);
    }
}

void FrequencySourceWithObservers::addFrequencyObserver(v1_scheduler::FrequencyObserver* observer) {
    if (!observer || destroying) return;
    observers.insert(observer);
}

void FrequencySourceWithObservers::removeFrequencyObserver(
    v1_scheduler::FrequencyObserver* observer) {
    auto it = observers.find(observer);
    if (it == observers.end()) return;
    if (it == cursor) ++cursor;
    observers.erase(it);
}

void FrequencySourceWithObservers::notifyFrequencyObservers() {
    cursor = observers.begin();
    while (cursor != observers.end()) {
        v1_scheduler::FrequencyObserver* observer = *cursor;
        ++cursor;
        observer->notifyFrequencyChanged(this);
    }
}

}  // namespace tq
