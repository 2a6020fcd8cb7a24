#include "debug/orvi/OrviChannelRegistry.h"

#include <algorithm>

#include "protocol/orvi/OrviErrorException.h"

namespace orvi {
namespace impl {

using namespace r0master;

OrviChannelRegistry::Use::~Use() {
    if (!slot_) return;
    std::lock_guard<std::mutex> guard(registry_->mutex_);
    auto it = std::find(slot_->users.begin(), slot_->users.end(), std::this_thread::get_id());
    if (it != slot_->users.end()) slot_->users.erase(it);
    registry_->released_.notify_all();
}

OrviInterface* OrviChannelRegistry::Use::receiver() const { return slot_->entry->getReceiver(); }

uint64_t OrviChannelRegistry::add(std::unique_ptr<ChannelEntry> entry) {
    std::shared_ptr<Slot> slot = std::make_shared<Slot>();
    slot->entry = std::move(entry);
    std::lock_guard<std::mutex> guard(mutex_);
    if (!freeIds_.empty()) {
        uint64_t id = freeIds_.back();
        freeIds_.pop_back();
        entries_[id] = std::move(slot);
        return id;
    }
    entries_.push_back(std::move(slot));
    return entries_.size() - 1;
}

void OrviChannelRegistry::remove(uint64_t channelId) {
    retire(channelId);
    release(channelId);
}

void OrviChannelRegistry::release(uint64_t channelId) {
    std::lock_guard<std::mutex> guard(mutex_);
    freeIds_.push_back(channelId);
}

void OrviChannelRegistry::retire(uint64_t channelId) {
    std::shared_ptr<Slot> removed;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (channelId >= entries_.size() || !entries_[channelId])
            throw OrviErrorException(E_index_out_of_range);
        removed = std::move(entries_[channelId]);
        // A use on this very thread (removal from inside a delivery) cannot end first.
        const std::thread::id self = std::this_thread::get_id();
        released_.wait(lock, [&] {
            return std::all_of(removed->users.begin(), removed->users.end(),
                               [&](std::thread::id t) { return t == self; });
        });
    }
    // Destroyed outside the lock: an entry's destructor may call back.
    removed->entry.reset();
}

OrviInterface* OrviChannelRegistry::lookup(uint64_t channelId) const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (channelId >= entries_.size() || !entries_[channelId])
        throw OrviInternalError(kInvalidChannelId);
    return entries_[channelId]->entry->getReceiver();
}

OrviChannelRegistry::Use OrviChannelRegistry::use(uint64_t channelId) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (channelId >= entries_.size() || !entries_[channelId])
        throw OrviInternalError(kInvalidChannelId);
    entries_[channelId]->users.push_back(std::this_thread::get_id());
    return Use(*this, entries_[channelId]);
}

bool OrviChannelRegistry::contains(uint64_t channelId) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return channelId < entries_.size() && entries_[channelId] != nullptr;
}

}  // namespace impl
}  // namespace orvi
