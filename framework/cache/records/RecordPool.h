// Line-sized scratch storage for transactions in flight, and the two lists that show those
// transactions to debug reads and writes.
//
// Records come from LIFO free lists, so steady-state traffic allocates nothing; the pool owns
// every record it ever made and frees them all with the engine. A record handed out is
// cleared over the bytes its user needs, so no transaction sees another one's data.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/cache/records/CacheData.h"

namespace cache {

// Where the bytes of one line or buffer live.
struct line_view {
    uint8_t* data = nullptr;
    uint8_t* tag_store = nullptr;  // one memory-tag byte per 16-byte granule
    tagged_range range{};
    bool empty() const { return data == nullptr; }
};

struct line_buffer_t {
    static constexpr uint32_t kGranules = kMaxLineLength / 16;
    uint64_t first = 1, last = 0;  // byte range of the buffer; {1, 0} when it would overflow
    uint8_t* tag_store = nullptr;
    uint64_t reserved = 0;
    uint8_t inline_tags[kGranules];

    void set_up(uint64_t base, uint8_t fill) {
        const uint64_t end = base + (kMaxLineLength - 1);
        if (end < base) {
            first = 1;
            last = 0;
        } else {
            first = base;
            last = end;
        }
        tag_store = inline_tags;
        reserved = 0;
        std::memset(inline_tags, fill, sizeof inline_tags);
    }
};

constexpr uint32_t kRecordGuard = 0x19ab4def;

struct line_buffer_record {
    uint8_t data[kMaxLineLength];
    line_buffer_t buffer;
    uint32_t guard = kRecordGuard;
    line_buffer_record* next = nullptr;
};

struct inflight_transaction_record {
    uint8_t data[kMaxLineLength];
    line_buffer_t buffer;
    uint8_t responses[kMaxLineLength];  // one response code per data byte
    uint32_t guard = kRecordGuard;
    inflight_transaction_record* next = nullptr;
};

// One kind of pooled record: a LIFO free list over records the pool owns.
template <class Record>
class record_pool {
  public:
    // `clear_bytes` bytes of data (and of responses) are zeroed before the record is handed
    // out; a record never carries a previous user's bytes.
    Record* allocate(uint32_t clear_bytes) {
        Record* r = head;
        if (r) {
            head = r->next;
            r->next = nullptr;
        } else {
            owned.push_back(std::make_unique<Record>());
            r = owned.back().get();
            r->buffer.set_up(0, 0);
        }
        clear(r, clear_bytes < kMaxLineLength ? clear_bytes : kMaxLineLength);
        return r;
    }
    void push(Record* r) {
        r->next = head;
        head = r;
    }
    size_t created() const { return owned.size(); }
    size_t free_count() const {
        size_t n = 0;
        for (const Record* r = head; r; r = r->next) ++n;
        return n;
    }

  private:
    static void clear(line_buffer_record* r, uint32_t n) { std::memset(r->data, 0, n); }
    static void clear(inflight_transaction_record* r, uint32_t n) {
        std::memset(r->data, 0, n);
        std::memset(r->responses, 0, n);
    }

    Record* head = nullptr;
    std::vector<std::unique_ptr<Record>> owned;
};

// A handler's hold on a pooled record; the record goes back to its pool when the lease ends.
// The lazy form takes a record only on first use.
template <class Record>
class pooled_record_lease {
  public:
    pooled_record_lease(record_pool<Record>& pool, const tagged_range& range, uint32_t clear,
                        bool eager)
        : pool(&pool), range(range), clear_bytes(clear) {
        if (eager) take();
    }
    ~pooled_record_lease() {
        if (record) pool->push(record);
    }
    pooled_record_lease(const pooled_record_lease&) = delete;
    pooled_record_lease& operator=(const pooled_record_lease&) = delete;

    Record* take() {
        if (!record) record = pool->allocate(clear_bytes);
        return record;
    }
    Record* held() const { return record; }
    line_view view() {
        Record* r = take();
        return {r->data, r->buffer.tag_store, range};
    }

  private:
    record_pool<Record>* pool;
    tagged_range range;
    uint32_t clear_bytes;
    Record* record = nullptr;
};

// ---- in-flight lists ----

struct inflight_links {
    inflight_links* previous = nullptr;
    inflight_links* next = nullptr;
};

class inflight_transaction_buffer_modification_if : public inflight_links {
  public:
    virtual line_view copy_view() const { return view; }
    virtual line_view build_view() const { return view; }
    virtual ~inflight_transaction_buffer_modification_if() = default;

    line_view view;
};

// A non-circular doubly linked list between two sentinels; elements join at the tail and
// every walk runs from the head, so the element linked first comes first.
class inflight_list {
  public:
    inflight_list() {
        head.next = &tail;
        tail.previous = &head;
    }
    inflight_list(const inflight_list&) = delete;
    inflight_list& operator=(const inflight_list&) = delete;
    ~inflight_list() { detach_all(); }

    bool empty() const { return head.next == &tail; }
    void link(inflight_links* e) {
        e->previous = tail.previous;
        e->next = &tail;
        tail.previous->next = e;
        tail.previous = e;
    }
    static void unlink(inflight_links* e) {
        if (!e->previous) return;
        e->previous->next = e->next;
        e->next->previous = e->previous;
        e->previous = e->next = nullptr;
    }
    // Leaves the elements alive, no longer linked.
    void detach_all() {
        while (!empty()) unlink(head.next);
    }
    // The n-th element's view, or the empty view past the end.
    line_view element_at(uint32_t n) const {
        const inflight_links* e = head.next;
        for (; e != &tail && n; --n) e = e->next;
        if (e == &tail) return {};
        return static_cast<const inflight_transaction_buffer_modification_if*>(e)->build_view();
    }
    template <class F>
    void for_each(F&& f) const {
        for (const inflight_links* e = head.next; e != &tail; e = e->next)
            f(*static_cast<const inflight_transaction_buffer_modification_if*>(e));
    }

  private:
    inflight_links head, tail;
};

// Links a transaction into one of the engine's two lists for the lifetime of the object.
template <int List>
class raii_add_to_list_t : public inflight_transaction_buffer_modification_if {
  public:
    raii_add_to_list_t(inflight_list (&lists)[2], uint8_t* data, const tagged_range& range) {
        view = {data, nullptr, range};
        lists[List].link(this);
    }
    ~raii_add_to_list_t() override { inflight_list::unlink(this); }
    raii_add_to_list_t(const raii_add_to_list_t&) = delete;
    raii_add_to_list_t& operator=(const raii_add_to_list_t&) = delete;
};

}  // namespace cache
