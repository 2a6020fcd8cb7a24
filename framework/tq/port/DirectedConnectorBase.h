// Connector kind for behaviours with a direction: implemented on one side of a connection and
// called from the other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/tq/port/ConnectorBase.h"
#include "framework/tq/port/Interceptor.h"

namespace tq {

class DirectedConnectorBase;

// The partners of a connector on one side, in the order they were linked (duplicates kept).
// Most connectors of a board have at most two (a child's control behaviours are linked from
// its parent and from its component), which are held inside the object without an allocation;
// the object holds no pointer into itself, so swap and takeFrom move it as it is. A list on the
// heap may start past the beginning of its block: a partner removed near the front moves the
// elements before it, not the ones after it.
class ConnectorLinks {
  public:
    using value_type = DirectedConnectorBase*;
    using const_iterator = DirectedConnectorBase* const*;

    ConnectorLinks() = default;
    ~ConnectorLinks() {
        if (onHeap()) delete[] store_.heap.block;
    }
    ConnectorLinks(const ConnectorLinks&) = delete;
    ConnectorLinks& operator=(const ConnectorLinks&) = delete;

    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    DirectedConnectorBase* operator[](std::size_t i) const { return data()[i]; }
    DirectedConnectorBase* front() const { return data()[0]; }

    void push_back(DirectedConnectorBase* c) {
        if (size_ == capacity_) grow();
        data()[size_++] = c;
    }
    // Every occurrence of `c` goes; the others keep their order.
    void eraseAll(DirectedConnectorBase* c) {
        DirectedConnectorBase** d = data();
        size_ = static_cast<uint32_t>(std::remove(d, d + size_, c) - d);
    }
    // `count` occurrences of `c` go, each time the one nearest an end, in time proportional to
    // its distance from that end (fewer when there are fewer); the others keep their order.
    void eraseNearestEnds(DirectedConnectorBase* c, uint32_t count) {
        if (count == 1 && size_ > 0 && data()[size_ - 1] == c) {
            --size_;  // the last one linked: the most common case
            return;
        }
        eraseNearestEndsFromEither(c, count);
    }
    void swap(ConnectorLinks& other) {
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(store_, other.store_);
    }
    // This list, empty and never grown, takes the other's links; the other is left empty.
    void takeFrom(ConnectorLinks& other) {
        size_ = other.size_;
        capacity_ = other.capacity_;
        store_ = other.store_;
        other.size_ = 0;
        other.capacity_ = kInside;
    }

  private:
    static constexpr uint32_t kInside = 2;
    // A list on the heap always has room for more than the inside one (see eraseAt).
    bool onHeap() const { return capacity_ > kInside; }
    DirectedConnectorBase** data() const {
        return onHeap() ? store_.heap.data : const_cast<DirectedConnectorBase**>(store_.inside);
    }
    void grow();
    void eraseAt(uint32_t i);
    void eraseNearestEndsFromEither(DirectedConnectorBase* c, uint32_t count);

    uint32_t size_ = 0;
    uint32_t capacity_ = kInside;  // from the first element on
    union Store {
        DirectedConnectorBase* inside[kInside];  // the list while it is inside the object
        struct {
            DirectedConnectorBase** block;  // the heap block
            DirectedConnectorBase** data;   // the first element, in the block
        } heap;
    } store_{};
};

class DirectedConnectorBase : public InvokeBase, public virtual ConnectorBase {
  public:
    enum Role : int32_t { Master = 0, Slave = 1 };

    explicit DirectedConnectorBase(int32_t role);
    ~DirectedConnectorBase() override;

    bool connectTo(Connectable* other) override;
    bool connectToWithInterceptor(Connectable* other, const InterceptorHandle& label) override;
    bool isCompatibleWith(Connectable* other) override;
    bool disconnectFrom(Connectable* other) override;
    void disconnectAll() override;
    void dump() override;
    DirectedConnectorBase* asDirectedConnector() override { return this; }
    Connectable* getTarget() const override {
        return const_cast<ConnectorBase*>(static_cast<const ConnectorBase*>(this));
    }
    const DirectedConnectorBase* asDirectedConnector() const override { return this; }

    void onLocalBindingAdded(const BehaviourBinding& binding) override;
    void onLocalBindingRemoved(const BehaviourBinding& binding) override;
    void onCallIdBindingAdded(const BehaviourBinding& binding) override;
    void onCallIdBindingRemoved(const BehaviourBinding& binding) override;
    // Own (local) bindings first, then (unless local) every source's list, depth first.
    ActiveBehaviourList* getActiveBehaviourList() override;

    // A local connector's list is its own bindings only.
    void setLocal(bool local);
    bool isLocal() const { return local_; }
    int32_t getRole() const { return role_; }
    // Forget the built list and tell every non-local connector that draws on this one.
    void invalidateActiveBehaviourList() {
        if (activeListValid_) invalidateValidList();
    }
    bool isActiveListValid() const { return activeListValid_; }

    // The connectors this one is connected to / connected from (duplicates possible).
    const ConnectorLinks& getSlaves() const { return slaves_; }
    const ConnectorLinks& getMasters() const { return masters_; }

  private:
    // A slave connector draws on its slaves, a master connector on its masters.
    const ConnectorLinks& sources() const;
    const ConnectorLinks& dependents() const;
    void build();
    // Leaves every partner; used by disconnectAll and by the destructor, which may not reach
    // the (already destroyed) typed part and so does not invalidate itself.
    void detachFromPartners() {
        // Most connectors have none, and the destructor comes after disconnectAll.
        if (!masters_.empty() || !slaves_.empty()) detachFromEveryPartner();
    }
    void detachFromEveryPartner();
    void invalidateValidList();

    ConnectorLinks slaves_;
    ConnectorLinks masters_;
    // Made on first use: most connectors of a board are never called.
    ActiveBehaviourList* activeList_ = nullptr;
    int32_t role_;
    bool local_ = false;
    bool activeListValid_ = true;
    // Set while this connector's list is being built: a source that is still building closes a
    // cycle of links and is skipped instead of recursing without end.
    bool building_ = false;
    bool cycleReported_ = false;
};

}  // namespace tq
