// Symmetric connector kind: every connector reachable through peer links sees the local
// bindings of all of them, through one shared peer group.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/tq/port/ConnectorBase.h"
#include "framework/tq/port/Interceptor.h"

namespace tq {

class PeerConnectorBase : public InvokeBase, public virtual ConnectorBase {
  public:
    // The peers of a connector, or the members of a group: most have one or two.
    using PeerList = InlineList<PeerConnectorBase*, 2>;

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

        const PeerList& getMembers() const { return members; }

      private:
        friend class PeerConnectorBase;
        PeerList members;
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
    Connectable* getTarget() const override {
        return const_cast<ConnectorBase*>(static_cast<const ConnectorBase*>(this));
    }
    const PeerConnectorBase* asPeerConnector() const override { return this; }

    void onLocalBindingAdded(const BehaviourBinding& binding) override;
    void onLocalBindingRemoved(const BehaviourBinding& binding) override;
    void onCallIdBindingAdded(const BehaviourBinding& binding) override;
    void onCallIdBindingRemoved(const BehaviourBinding& binding) override;
    // The group's list: the local bindings of every member, members in group order.
    ActiveBehaviourList* getActiveBehaviourList() override;

    const PeerList& getPeers() const { return peers_; }
    PeerGroup* getGroup() const { return group_; }

    // True when it is known without building a group that no connector of the connected set
    // has a local binding and this one has no default: then isUnbound() is true. False when
    // that is not known. For the callers that ask after every connection (the ports'
    // connection notices), whose nets are built one link at a time.
    bool knownUnbound() const;

  protected:
    // Dissolve the group, or (without one) forget this connector's own call target.
    void invalidate();

  private:
    void addPeer(PeerConnectorBase* peer);
    void removePeer(PeerConnectorBase* peer);
    void createPeerGroup();
    void joinPeerGroup(PeerGroup* group);

    // A summary of the connected set kept beside the groups (a union-find over the links made
    // since the summary was taken): whether any member may have a local binding (sticky: a
    // removal leaves it set). Valid only in the epoch that made it: a removed link or a
    // connector gone may split a set, so either starts a new epoch, and a summary from an
    // earlier epoch (or one marked unknown, epoch 0) is not read further. A group's walk takes
    // the summary of its set afresh.
    PeerConnectorBase* setRoot() const;
    void uniteSets(PeerConnectorBase* other);
    void takeSetSummary(PeerGroup* group);
    static void newSetEpoch() { setEpochNow_.fetch_add(1, std::memory_order_relaxed); }

    PeerList peers_;
    PeerGroup* group_ = nullptr;
    PeerConnectorBase* setParent_ = this;
    uint32_t setSize_ = 1;
    bool setBound_ = false;
    uint64_t setEpoch_ = setEpochNow_.load(std::memory_order_relaxed);
    static std::atomic<uint64_t> setEpochNow_;
};

}  // namespace tq
