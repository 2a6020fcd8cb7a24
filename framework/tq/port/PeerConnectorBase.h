// Symmetric connector kind: every connector reachable through peer links sees the local
// bindings of all of them, through one shared peer group.
#pragma once

#include <vector>

#include "framework/tq/port/ConnectorBase.h"
#include "framework/tq/port/Interceptor.h"

namespace tq {

class PeerConnectorBase : public InvokeBase, public virtual ConnectorBase {
  public:
    // Created on demand by the first member asked for its list; any connection or binding change
    // of any member dissolves (deletes) it.
    class PeerGroup {
      public:
        PeerGroup();
        ~PeerGroup();
        PeerGroup(const PeerGroup&) = delete;
        PeerGroup& operator=(const PeerGroup&) = delete;

        void addMember(PeerConnectorBase* member);
        // Detaches every member (each re-resolves on its next call), then deletes the group.
        void dissolve();

        const std::vector<PeerConnectorBase*>& getMembers() const { return members; }

      private:
        friend class PeerConnectorBase;
        std::vector<PeerConnectorBase*> members;
        ActiveBehaviourList* activeList;
        bool valid = false;
    };

    PeerConnectorBase();
    ~PeerConnectorBase() override;

    bool connectTo(Connectable* other) override;
    bool connectToWithInterceptor(Connectable* other, const InterceptorHandle& label) override;
    bool isCompatibleWith(Connectable* other) override;
    bool disconnectFrom(Connectable* other) override;
    void disconnectAll() override;
    void dump() override;
    PeerConnectorBase* asPeerConnector() override { return this; }
    const PeerConnectorBase* asPeerConnector() const override { return this; }

    void onLocalBindingAdded(const BehaviourBinding& binding) override;
    void onLocalBindingRemoved(const BehaviourBinding& binding) override;
    void onCallIdBindingAdded(const BehaviourBinding& binding) override;
    void onCallIdBindingRemoved(const BehaviourBinding& binding) override;
    // The group's list: the local bindings of every member, members in group order.
    ActiveBehaviourList* getActiveBehaviourList() override;

    const std::vector<PeerConnectorBase*>& getPeers() const { return peers_; }
    PeerGroup* getGroup() const { return group_; }

  protected:
    // Dissolve the group, or (without one) forget this connector's own call target.
    void invalidate();

  private:
    void addPeer(PeerConnectorBase* peer);
    void removePeer(PeerConnectorBase* peer);
    void createPeerGroup();
    void joinPeerGroup(PeerGroup* group);

    std::vector<PeerConnectorBase*> peers_;
    PeerGroup* group_ = nullptr;
};

}  // namespace tq
