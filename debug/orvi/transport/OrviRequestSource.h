#pragma once
// The server connection a request comes from, for whoever queues requests for a later turn
// (the engine's hand-over to the simulation thread): each connection may have only its share
// of such a queue, so that one that floods is refused and not its neighbours, and what a
// connection left queued when it closed is dropped unrun.
//
// Threads: the connection's worker delivers with the source set (a Scope on its thread);
// the queue's consumer gives shares back and asks whether the source has closed.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

namespace orvi {
namespace impl {

class OrviRequestSource {
  public:
    // One connection's share: half the engine's queue over the most connections a server
    // holds, the rest left for connections that just closed and for other producers.
    static constexpr size_t kMaxQueuedMessages = 32;
    static constexpr size_t kMaxQueuedBytes = size_t(512) << 10;

    // Takes a share for a message of `bytes`: false when the connection has its share queued
    // already (a single message of any size is taken when it has nothing queued), or has closed.
    bool take(size_t bytes) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (closed_) return false;
        if (messages_ >= kMaxQueuedMessages) return false;
        if (messages_ != 0 && bytes_ + bytes > kMaxQueuedBytes) return false;
        ++messages_;
        bytes_ += bytes;
        return true;
    }
    void giveBack(size_t bytes) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (messages_) --messages_;
        bytes_ -= bytes < bytes_ ? bytes : bytes_;
    }
    size_t queuedMessages() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_;
    }
    void close() { closed_ = true; }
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
    mutable std::mutex mutex_;
    size_t messages_ = 0;
    size_t bytes_ = 0;
    std::atomic<bool> closed_{false};
    std::atomic<bool> dropNoted_{false};
    static inline thread_local std::shared_ptr<OrviRequestSource> current_;
};

}  // namespace impl
}  // namespace orvi
