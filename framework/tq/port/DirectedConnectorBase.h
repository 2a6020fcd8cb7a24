// Connector kind for behaviours with a direction: implemented on one side of a connection and
// called from the other.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/tq/port/ConnectorBase.h"
#include "framework/tq/port/Interceptor.h"

namespace tq {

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
    const DirectedConnectorBase* asDirectedConnector() const override { return this; }

    void onLocalBindingAdded(const BehaviourBinding& binding) override;
    void onLocalBindingRemoved(const BehaviourBinding& binding) override;
    void onCallIdBindingAdded(const BehaviourBinding& binding) override;
    void onCallIdBindingRemoved(const BehaviourBinding& binding) override;
    // Own bindings first, then (unless local) every source's list, depth first.
    ActiveBehaviourList* getActiveBehaviourList() override;

    // A local connector's list is its own bindings only.
    void setLocal(bool local);
    bool isLocal() const { return local_; }
    int32_t getRole() const { return role_; }
    // Forget the built list and tell every non-local connector that draws on this one.
    void invalidateActiveBehaviourList();
    bool isActiveListValid() const { return activeListValid_; }

    // The connectors this one is connected to / connected from (duplicates possible).
    const std::vector<DirectedConnectorBase*>& getSlaves() const { return slaves_; }
    const std::vector<DirectedConnectorBase*>& getMasters() const { return masters_; }

  private:
    // A slave connector draws on its slaves, a master connector on its masters.
    const std::vector<DirectedConnectorBase*>& sources() const;
    const std::vector<DirectedConnectorBase*>& dependents() const;
    void build();
    static void eraseAll(std::vector<DirectedConnectorBase*>& list, DirectedConnectorBase* c);
    // Leaves every partner; used by disconnectAll and by the destructor, which may not reach
    // the (already destroyed) typed part and so does not invalidate itself.
    void detachFromPartners();

    std::vector<DirectedConnectorBase*> slaves_;
    std::vector<DirectedConnectorBase*> masters_;
    int32_t role_;
    bool local_ = false;
    BehaviourBindingSet ownBindings_;
    // Made on first use: most connectors of a board are never called.
    ActiveBehaviourList* activeList_ = nullptr;
    bool activeListValid_ = true;
    // Set while this connector's list is being built: a source that is still building closes a
    // cycle of links and is skipped instead of recursing without end.
    bool building_ = false;
    bool cycleReported_ = false;
};

}  // namespace tq
