// An observable boolean (a trace source's "has consumers" value) and a monitor whose value is
// derived from other flags. Single-threaded: everything runs on the simulation thread.
// Observers may add or remove observers, themselves included, while they are being notified.
#pragma once

#include <cstdint>
#include <vector>

class ActivationFlagObserver {
  public:
    virtual void flagChanged(bool value) = 0;
    // The flag is going away; it must not be touched afterwards.
    virtual void flagDestroyed() = 0;
    virtual ~ActivationFlagObserver() = default;
};

class ActivationFlag {
  public:
    explicit ActivationFlag(bool value = false) : value_(value) {}
    ~ActivationFlag();
    ActivationFlag(const ActivationFlag&) = delete;
    ActivationFlag& operator=(const ActivationFlag&) = delete;

    // Tells the observers only when the value changes.
    void set(bool value);
    bool get() const { return value_; }

    void addObserver(ActivationFlagObserver* observer);
    // Removing an observer that is not in the list does nothing.
    void removeObserver(ActivationFlagObserver* observer);

  private:
    // Slots in use, emptied slots included while a walk is in progress.
    struct ObserverList {
        uint64_t count = 0;
        ActivationFlagObserver* inlineSlots[4] = {nullptr, nullptr, nullptr, nullptr};
        std::vector<ActivationFlagObserver*> overflow;
        int32_t walkDepth = 0;

        ActivationFlagObserver*& slot(uint64_t i) {
            return i < 4 ? inlineSlots[i] : overflow[i - 4];
        }
        void append(ActivationFlagObserver* observer);
        void remove(ActivationFlagObserver* observer);
        void compact();
        void dropTrailingEmpty();
    };

    template <class Call>
    void walk(Call call);

    bool value_;
    ObserverList* observers_ = nullptr;
};

// An intrusive circular list node; a list is a sentinel node linked to itself.
template <class T>
class LinkedListNode {
  public:
    LinkedListNode() : next_(this), prev_(this) {}
    void linkBefore(LinkedListNode* node) {
        next_ = node;
        prev_ = node->prev_;
        prev_->next_ = this;
        node->prev_ = this;
    }
    void unlink() {
        prev_->next_ = next_;
        next_->prev_ = prev_;
        next_ = prev_ = this;
    }
    LinkedListNode* next() const { return next_; }
    LinkedListNode* prev() const { return prev_; }
    T* self() { return static_cast<T*>(this); }

  private:
    LinkedListNode* next_;
    LinkedListNode* prev_;
};

// True while at least one watched flag has its wanted value.
class ActivationFlagMonitor : public ActivationFlag {
  public:
    class MonitorEntry : public LinkedListNode<MonitorEntry>, public ActivationFlagObserver {
      public:
        MonitorEntry() = default;  // the sentinel
        MonitorEntry(ActivationFlagMonitor* monitor, ActivationFlag* flag, bool wanted);
        ~MonitorEntry() override;
        void flagChanged(bool value) override;
        void flagDestroyed() override;
        ActivationFlag* flag() const { return flag_; }
        bool wanted() const { return wanted_; }

      private:
        ActivationFlagMonitor* monitor_ = nullptr;
        ActivationFlag* flag_ = nullptr;
        bool wanted_ = false;
    };

    ActivationFlagMonitor() = default;
    ActivationFlagMonitor(ActivationFlag* flag, bool wanted);
    ActivationFlagMonitor(const ActivationFlagMonitor& other);
    ActivationFlagMonitor& operator=(const ActivationFlagMonitor&) = delete;
    ~ActivationFlagMonitor();

    // Null for a null flag.
    MonitorEntry* watch(ActivationFlag* flag, bool wanted);
    void unwatch(ActivationFlag* flag);
    void unwatchEntry(MonitorEntry* entry);
    void unwatchAll();
    void recompute() { set(matchCount_ != 0); }
    int32_t matchCount() const { return matchCount_; }

  private:
    int32_t matchCount_ = 0;
    MonitorEntry entries_;  // sentinel
};
