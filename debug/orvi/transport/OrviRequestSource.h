#pragma once
// The server connection a request comes from, for whoever queues requests for a later turn
// (the engine's hand-over to the simulation thread): each connection may have only its share
// of such a queue, so that one that floods waits and not its neighbours, and what a
// connection left queued when it closed is taken out of the queue then, unrun.
//
// A connection holds its requests back while its share is full: its reader asks isFull()
// before it hands on the next request and stops reading until the room listener says the
// share has room again. A producer that does not ask is refused by take() instead.
//
// Threads: the connection's worker delivers with the source set (a Scope on its thread);
// the queue's consumer gives shares back and asks whether the source has closed; the close
// comes on the thread that ends the connection, and tells the queue's holder there.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvi {
namespace impl {

class OrviRequestSource {
  public:
    // One connection's share: half the engine's queue over the most connections a server
    // holds, the rest left for connections that just closed and for other producers.
    static constexpr size_t kMaxQueuedMessages = 32;
    static constexpr size_t kMaxQueuedBytes = size_t(512) << 10;

    // Whoever keeps a source's messages queued. Told once, on the closing thread and without
    // the source's lock, that a source it took a share of has closed: it takes that source's
    // messages out of its queue then (the source's address is their key). Held weakly: a
    // holder gone by then is not told.
    class Holder {
      public:
        virtual void sourceClosed(const OrviRequestSource& source) = 0;

      protected:
        ~Holder() = default;
    };

    // Takes a share for a message of `bytes`: false when the connection has its share queued
    // already, or has closed. A share with room takes one message of any size, so a reader
    // that waits for room before each message is never refused. The holder (may be null) is
    // told of the close.
    bool take(size_t bytes, const std::shared_ptr<Holder>& holder = nullptr) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (closed_ || fullLocked()) return false;
        ++messages_;
        bytes_ += bytes;
        if (holder) {
            bool known = false;
            for (const std::weak_ptr<Holder>& h : holders_)
                known = known || (!h.owner_before(holder) && !holder.owner_before(h));
            if (!known) holders_.push_back(holder);
        }
        return true;
    }
    void giveBack(size_t bytes) {
        std::lock_guard<std::mutex> guard(mutex_);
        const bool wasFull = fullLocked();
        if (messages_) --messages_;
        bytes_ -= bytes < bytes_ ? bytes : bytes_;
        // Under the lock, so that a listener cleared by close() is never called after it.
        if (wasFull && !fullLocked() && roomListener_) roomListener_();
    }
    // Whether a message now would be refused: the reader holds its requests back meanwhile.
    bool isFull() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return fullLocked();
    }
    // Called (on the thread that gives a share back, under the source's lock: it must only
    // note and wake) when a full share has room again; none after close().
    void setRoomListener(std::function<void()> listener) {
        std::lock_guard<std::mutex> guard(mutex_);
        roomListener_ = std::move(listener);
    }
    size_t queuedMessages() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_;
    }
    // The connection has ended: later takes fail, and the holders take out what is queued.
    void close() {
        std::vector<std::weak_ptr<Holder>> holders;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (closed_.exchange(true)) return;
            holders.swap(holders_);
            roomListener_ = nullptr;
        }
        for (const std::weak_ptr<Holder>& h : holders)
            if (std::shared_ptr<Holder> holder = h.lock()) holder->sourceClosed(*this);
    }
    bool isClosed() const { return closed_.load(); }
    // True once only: the first of the dropped messages of a closed connection.
    bool firstDrop() { return !dropNoted_.exchange(true); }

    // The source of what the calling thread delivers now (null: not a server connection).
    static std::shared_ptr<OrviRequestSource> current() { return current_; }
    class Scope {
      public:
        explicit Scope(std::shared_ptr<OrviRequestSource> source) : saved_(std::move(current_)) {
            current_ = std::move(source);
        }
        ~Scope() { current_ = std::move(saved_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        std::shared_ptr<OrviRequestSource> saved_;
    };

  private:
    bool fullLocked() const {
        return messages_ >= kMaxQueuedMessages || (messages_ != 0 && bytes_ >= kMaxQueuedBytes);
    }

    mutable std::mutex mutex_;
    size_t messages_ = 0;
    size_t bytes_ = 0;
    std::atomic<bool> closed_{false};
    std::atomic<bool> dropNoted_{false};
    std::vector<std::weak_ptr<Holder>> holders_;
    std::function<void()> roomListener_;
    static inline thread_local std::shared_ptr<OrviRequestSource> current_;
};

}  // namespace impl
}  // namespace orvi
