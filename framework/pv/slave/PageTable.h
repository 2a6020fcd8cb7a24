// The memory bus slave's pages by page number: groups of 16 consecutive page slots, each group
// made when its first page is, in an ordered map of groups. A memory touched densely costs a
// little over a pointer per page here; a node-based map from page to record cost a node per page.
// Pages are added and never removed before the table goes; walks look the next page up afresh
// on every step, so pages added while a walk runs are seen by it when they lie ahead of it.
// Simulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>

namespace pv {

template <class Page>
class PageTable {
  public:
    static constexpr uint64_t kPageShift = 12;
    static constexpr uint32_t kGroupShift = 4;  // pages per group: 16
    static constexpr uint32_t kGroupPages = 1u << kGroupShift;

    PageTable() = default;
    PageTable(const PageTable&) = delete;
    PageTable& operator=(const PageTable&) = delete;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    size_t count(uint64_t pageBase) const { return find(pageBase) ? 1 : 0; }

    // The page at that base (a multiple of 4096), or null.
    Page* find(uint64_t pageBase) const {
        const uint64_t number = pageBase >> kPageShift;
        const auto g = groups_.find(number >> kGroupShift);
        return g == groups_.end() ? nullptr : g->second->slots[slotOf(number)].get();
    }
    // The page at that base; std::out_of_range when there is none.
    const std::unique_ptr<Page>& at(uint64_t pageBase) const {
        const uint64_t number = pageBase >> kPageShift;
        const auto g = groups_.find(number >> kGroupShift);
        if (g == groups_.end() || !g->second->slots[slotOf(number)])
            throw std::out_of_range("PageTable::at");
        return g->second->slots[slotOf(number)];
    }

    // Takes the page in at its base, where there is none yet.
    Page* insert(uint64_t pageBase, std::unique_ptr<Page> page) {
        const uint64_t number = pageBase >> kPageShift;
        std::unique_ptr<Group>& g = groups_[number >> kGroupShift];
        if (!g) g = std::make_unique<Group>();
        const uint32_t slot = slotOf(number);
        g->used |= uint16_t(1u << slot);
        g->slots[slot] = std::move(page);
        ++count_;
        return g->slots[slot].get();
    }

    // The page holding the address, else the first page after it; null when there is none.
    Page* atOrAfter(uint64_t address) const {
        const uint64_t number = address >> kPageShift;
        auto g = groups_.lower_bound(number >> kGroupShift);
        if (g == groups_.end()) return nullptr;
        uint32_t from = g->first == (number >> kGroupShift) ? slotOf(number) : 0;
        for (; g != groups_.end(); ++g, from = 0) {
            const uint32_t ahead = uint32_t(g->second->used) >> from << from;
            if (ahead) return g->second->slots[__builtin_ctz(ahead)].get();
        }
        return nullptr;
    }
    // The page holding the address, else the last page before it; null when there is none.
    Page* atOrBefore(uint64_t address) const {
        const uint64_t number = address >> kPageShift;
        auto g = groups_.upper_bound(number >> kGroupShift);
        uint32_t upTo = kGroupPages - 1;
        if (g != groups_.begin() && std::prev(g)->first == (number >> kGroupShift))
            upTo = slotOf(number);
        while (g != groups_.begin()) {
            --g;
            const uint32_t behind = uint32_t(g->second->used) & ((2u << upTo) - 1);
            if (behind) return g->second->slots[31 - __builtin_clz(behind)].get();
            upTo = kGroupPages - 1;
        }
        return nullptr;
    }

    // Calls f(page) for every page in ascending order of base, from the page holding the
    // address (or the first after it), while f returns true; f may add pages.
    template <class F>
    void walkFrom(uint64_t address, F&& f) const {
        for (Page* p = atOrAfter(address); p; p = nextAfter(p->base))
            if (!f(p)) return;
    }
    // Every page in descending order of base; f may add pages.
    template <class F>
    void walkDown(F&& f) const {
        for (Page* p = atOrBefore(~uint64_t(0)); p;
             p = p->base == 0 ? nullptr : atOrBefore(p->base - 1))
            f(p);
    }

    // Deletes every page, in ascending order of base.
    void clear() {
        for (auto& [number, group] : groups_)
            for (std::unique_ptr<Page>& slot : group->slots) slot.reset();
        groups_.clear();
        count_ = 0;
    }

  private:
    struct Group {
        uint16_t used = 0;  // bit n: slot n holds a page
        std::unique_ptr<Page> slots[kGroupPages];
    };
    static_assert(kGroupPages <= 16, "a group's use mask holds 16 slots");

    static uint32_t slotOf(uint64_t number) {
        return static_cast<uint32_t>(number & (kGroupPages - 1));
    }
    Page* nextAfter(uint64_t pageBase) const {
        const uint64_t next = pageBase + (uint64_t(1) << kPageShift);
        return next < pageBase ? nullptr : atOrAfter(next);
    }

    std::map<uint64_t, std::unique_ptr<Group>> groups_;
    size_t count_ = 0;
};

}  // namespace pv
