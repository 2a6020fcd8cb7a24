#pragma once
// The channels of the global instance: one per participant that receives routed messages.
// Ids start at 0; a freed id is handed out again first, the most recently freed first.
//
// Threads: every operation takes the table's own mutex and takes no other lock under it.
// A channel in use (a message being handed to its receiver) is not destroyed: removal takes
// the entry out of the table at once and then waits until every other thread has left it.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/orvi/OrviInterface.h"

namespace orvi {
namespace impl {

class ChannelEntry {
  public:
    virtual r0master::OrviInterface* getReceiver() = 0;
    virtual ~ChannelEntry() = default;
};

// A receiver that lives in the process (borrowed).
class OrviInterfaceChannel : public ChannelEntry {
  public:
    explicit OrviInterfaceChannel(r0master::OrviInterface* receiver) : receiver_(receiver) {}
    r0master::OrviInterface* getReceiver() override { return receiver_; }

  private:
    r0master::OrviInterface* receiver_;
};

class OrviChannelRegistry {
    struct Slot;

  public:
    static constexpr const char* kInvalidChannelId = "Invalid channelId";

    // Keeps a channel's receiver alive while a message is handed to it.
    class Use {
      public:
        Use(OrviChannelRegistry& registry, std::shared_ptr<Slot> slot)
            : registry_(&registry), slot_(std::move(slot)) {}
        Use(Use&& other) noexcept : registry_(other.registry_), slot_(std::move(other.slot_)) {}
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use();
        r0master::OrviInterface* receiver() const;

      private:
        OrviChannelRegistry* registry_;
        std::shared_ptr<Slot> slot_;
    };

    uint64_t add(std::unique_ptr<ChannelEntry> entry);
    // E_index_out_of_range for an id that names no channel; nothing changes then.
    void remove(uint64_t channelId);
    // remove() in two steps: retire() takes the channel out (look-ups fail from then on), waits
    // for the hand-overs under way and destroys the entry; the id is given out again only after
    // release(), so that whatever still refers to it can be undone first.
    void retire(uint64_t channelId);
    void release(uint64_t channelId);
    // OrviInternalError "Invalid channelId" for an id that names no channel.
    r0master::OrviInterface* lookup(uint64_t channelId) const;
    // The same look-up, holding the channel until the Use is gone.
    Use use(uint64_t channelId);
    bool contains(uint64_t channelId) const;

  private:
    struct Slot {
        std::unique_ptr<ChannelEntry> entry;
        std::vector<std::thread::id> users;
    };

    std::vector<std::shared_ptr<Slot>> entries_;
    std::vector<uint64_t> freeIds_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
};

}  // namespace impl
}  // namespace orvi
