/*
 * Keeps an observable boolean and tells its observers about changes, and derives a second boolean
 * from several such flags. An observer list has four inline positions and spills into a vector;
 * while a walk runs, removals leave holes that the outermost walk closes at its end. A monitor
 * links one entry per watch into a circular list and registers that entry with the watched flag.
 * Entries adjust the monitor's match count, and recompute turns that count into the monitor's own
 * value, which can notify further observers in turn.
 */
#include "framework/tq/trace/ActivationFlag.h"

void ActivationFlag::ObserverList::append(ActivationFlagObserver* observer) {
    if (count < 4)
        inlineSlots[count] = observer;
    else if (overflow.size() > count - 4)
        overflow[count - 4] = observer;
    else
        overflow.push_back(observer);
    ++count;
}

void ActivationFlag::ObserverList::dropTrailingEmpty() {
    while (count > 0 && slot(count - 1) == nullptr) --count;
    // Keeps the vector's size in step with count: with six positions and the last two empty, count
    // falls to 4 and the vector is cleared to size 0.
    if (count < 4)
        overflow.clear();
    else
        overflow.resize(count - 4);
}

void ActivationFlag::ObserverList::remove(ActivationFlagObserver* observer) {
    for (uint64_t i = 0; i < count; ++i) {
        // Takes out the first match only, so an observer added twice stays registered once.
        if (slot(i) != observer) continue;
        if (walkDepth == 0) {
            slot(i) = slot(count - 1);
            slot(count - 1) = nullptr;
            --count;
            dropTrailingEmpty();
        } else {
            // Keep the positions stable for the walk in progress.
            slot(i) = nullptr;
            if (i == count - 1) dropTrailingEmpty();
        }
        return;
    }
}

// Fills each hole with the last observer, so order is not kept: {A, null, C, null} is trimmed to
// three positions, then C moves into the hole, giving {A, C}. Trimming first guarantees that the
// observer moved is not null.
void ActivationFlag::ObserverList::compact() {
    dropTrailingEmpty();
    for (uint64_t i = 0; i < count; ++i) {
        if (slot(i) != nullptr) continue;
        slot(i) = slot(count - 1);
        slot(count - 1) = nullptr;
        --count;
        dropTrailingEmpty();
    }
}

template <class Call>
void ActivationFlag::walk(Call call) {
    if (!observers_) return;
    ObserverList* list = observers_;
    ++list->walkDepth;
    // Reads count anew on each pass because a callback may append or remove.
    for (uint64_t i = 0; i < list->count; ++i) {
        if (ActivationFlagObserver* observer = list->slot(i)) call(observer);
    }
    if (--list->walkDepth == 0) list->compact();
}

ActivationFlag::~ActivationFlag() {
    walk([](ActivationFlagObserver* o) { o->flagDestroyed(); });
    delete observers_;
}

void ActivationFlag::set(bool value) {
    if (value == value_) return;
    // Stored before the walk, so an observer that calls get() sees the new value.
    value_ = value;
    walk([value](ActivationFlagObserver* o) { o->flagChanged(value); });
}

void ActivationFlag::addObserver(ActivationFlagObserver* observer) {
    if (!observer) return;
    if (!observers_) observers_ = new ObserverList;
    observers_->append(observer);
}

void ActivationFlag::removeObserver(ActivationFlagObserver* observer) {
    if (observers_) observers_->remove(observer);
}

// ---- monitor ----

ActivationFlagMonitor::MonitorEntry::MonitorEntry(ActivationFlagMonitor* monitor,
                                                  ActivationFlag* flag, bool wanted)
    : monitor_(monitor), flag_(flag), wanted_(wanted) {}

ActivationFlagMonitor::MonitorEntry::~MonitorEntry() {
    if (flag_) {
        flag_->removeObserver(this);
        // Changes the count without updating the monitor's value; whoever deletes an entry calls
        // recompute afterwards, except the monitor's destructor.
        if (flag_->get() == wanted_ && monitor_) --monitor_->matchCount_;
        flag_ = nullptr;
    }
    unlink();
}

void ActivationFlagMonitor::MonitorEntry::flagChanged(bool value) {
    if (value == wanted_)
        ++monitor_->matchCount_;
    else
        --monitor_->matchCount_;
    monitor_->recompute();
}

void ActivationFlagMonitor::MonitorEntry::flagDestroyed() {
    // Copied out first, since the entry's members are gone after the delete. Clearing flag_ keeps
    // the destructor from counting the match down twice.
    ActivationFlagMonitor* monitor = monitor_;
    if (flag_->get() == wanted_) --monitor->matchCount_;
    flag_ = nullptr;  // the dying flag compacts its own list
    delete this;
    monitor->recompute();
}

ActivationFlagMonitor::ActivationFlagMonitor(ActivationFlag* flag, bool wanted) {
    watch(flag, wanted);
}

ActivationFlagMonitor::ActivationFlagMonitor(const ActivationFlagMonitor& other)
    : ActivationFlag(false) {
    for (auto* n = other.entries_.next(); n != &other.entries_; n = n->next()) {
        MonitorEntry* e = n->self();
        if (e->flag()) watch(e->flag(), e->wanted());
    }
}

ActivationFlagMonitor::~ActivationFlagMonitor() {
    while (entries_.next() != &entries_) delete entries_.next()->self();
}

ActivationFlagMonitor::MonitorEntry* ActivationFlagMonitor::watch(ActivationFlag* flag,
                                                                  bool wanted) {
    if (!flag) return nullptr;
    auto* entry = new MonitorEntry(this, flag, wanted);
    entry->linkBefore(&entries_);
    flag->addObserver(entry);
    if (flag->get() == wanted) ++matchCount_;
    recompute();
    return entry;
}

void ActivationFlagMonitor::unwatch(ActivationFlag* flag) {
    if (!flag) return;
    // Fetches the next node before the delete and visits the whole list, because one flag may be
    // watched by several entries.
    for (auto* n = entries_.next(); n != &entries_;) {
        auto* next = n->next();
        if (n->self()->flag() == flag) {
            delete n->self();
            recompute();
        }
        n = next;
    }
}

void ActivationFlagMonitor::unwatchEntry(MonitorEntry* entry) {
    if (!entry) return;
    delete entry;
    recompute();
}

void ActivationFlagMonitor::unwatchAll() {
    while (entries_.next() != &entries_) delete entries_.next()->self();
    // Runs once after all entries are gone, so observers see at most one change.
    recompute();
}
