// The channels of one of a master's address maps, ordered by a 64-bit key (their last address):
// sorted runs of key and channel, one run per 1 MiB of keys, in an ordered map of runs. A master
// that walks a memory page by page keeps one channel a page; a node each in an ordered map cost
// 48 bytes a channel and more with the allocator's rounding, the runs cost a little over 16.
// Runs are short (at most 256 channels of a page each), so an insertion moves few entries.
// Simulation thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace pv {

template <class Value>
class ChannelIndex {
  public:
    struct Entry {
        uint64_t key;
        Value* value;
    };

    ChannelIndex() = default;
    ChannelIndex(const ChannelIndex&) = delete;
    ChannelIndex& operator=(const ChannelIndex&) = delete;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // The entry with the smallest key not below `key`, or null.
    const Entry* lowerBound(uint64_t key) const {
        auto run = runs_.lower_bound(runOf(key));
        if (run == runs_.end()) return nullptr;
        if (run->first == runOf(key)) {
            const std::vector<Entry>& entries = run->second;
            auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                       [](const Entry& e, uint64_t k) { return e.key < k; });
            if (it != entries.end()) return &*it;
            if (++run == runs_.end()) return nullptr;
        }
        return &run->second.front();
    }
    // The entry of exactly that key, or null.
    Value* find(uint64_t key) const {
        const Entry* e = lowerBound(key);
        return e && e->key == key ? e->value : nullptr;
    }
    // False when the key is taken already: then nothing changes.
    bool insert(uint64_t key, Value* value) {
        std::vector<Entry>& entries = runs_[runOf(key)];
        auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const Entry& e, uint64_t k) { return e.key < k; });
        if (it != entries.end() && it->key == key) return false;
        entries.insert(it, Entry{key, value});
        ++count_;
        return true;
    }
    // Removes the entry of that key when it holds that value; true when it did.
    bool erase(uint64_t key, Value* value) {
        auto run = runs_.find(runOf(key));
        if (run == runs_.end()) return false;
        std::vector<Entry>& entries = run->second;
        auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const Entry& e, uint64_t k) { return e.key < k; });
        if (it == entries.end() || it->key != key || it->value != value) return false;
        entries.erase(it);
        if (entries.empty()) runs_.erase(run);
        --count_;
        return true;
    }
    // Removes the entry holding that value, wherever it is; true when there was one.
    bool eraseValue(Value* value) {
        for (auto run = runs_.begin(); run != runs_.end(); ++run) {
            std::vector<Entry>& entries = run->second;
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->value != value) continue;
                entries.erase(it);
                if (entries.empty()) runs_.erase(run);
                --count_;
                return true;
            }
        }
        return false;
    }
    // Calls f(entry) in ascending order of key. f must not change the index.
    template <class F>
    void forEach(F&& f) const {
        for (const auto& run : runs_)
            for (const Entry& e : run.second) f(e);
    }
    // The values in ascending order of key from the entry lowerBound(first) finds, while
    // take(entry) says so, taken out of the index.
    template <class Take>
    std::vector<Value*> extractFrom(uint64_t first, Take&& take) {
        std::vector<Value*> out;
        for (auto run = runs_.lower_bound(runOf(first)); run != runs_.end();) {
            std::vector<Entry>& entries = run->second;
            auto from = std::lower_bound(entries.begin(), entries.end(), first,
                                         [](const Entry& e, uint64_t k) { return e.key < k; });
            auto to = from;
            while (to != entries.end() && take(*to)) out.push_back((to++)->value);
            const bool more = to == entries.end();
            count_ -= static_cast<size_t>(to - from);
            entries.erase(from, to);
            if (entries.empty())
                run = runs_.erase(run);
            else
                ++run;
            if (!more) break;
        }
        return out;
    }
    // Takes every entry out, in ascending order of key.
    std::vector<Value*> extractAll() {
        std::vector<Value*> out;
        out.reserve(count_);
        forEach([&](const Entry& e) { out.push_back(e.value); });
        runs_.clear();
        count_ = 0;
        return out;
    }

  private:
    static constexpr uint32_t kRunShift = 20;
    static uint64_t runOf(uint64_t key) { return key >> kRunShift; }

    std::map<uint64_t, std::vector<Entry>> runs_;
    size_t count_ = 0;
};

}  // namespace pv
