// Remap decision groups: every channel granted through one mapper is recorded in the mapper's
// group, so that all of them can be revoked together when the mapper's routing stops being valid.
// A request takes a ticket before the remap decision and records its channel with it afterwards;
// a ticket taken before a revocation is stale, and its channel is revoked instead of recorded.
//
// Simulation thread only, no locks. The group is re-entrant with respect to its own callbacks:
// revoking a channel tells other observers, which may be decisions of this or other groups.
#pragma once

#include <cstdint>

#include "framework/pv/bus/Channel.h"

namespace pv {

// The group's epochs when a request joined it.
struct DecisionTicket {
    uint64_t resetEpoch = 0;
    uint64_t revokeEpoch = 0;
};

class RemapDecisionGroup {
  public:
    class RemapDecisionGroup_Impl;

    // What the group holds, for diagnostics and tests.
    struct Census {
        uint32_t liveReadDecisions = 0;
        uint32_t parkedReadDecisions = 0;
        uint32_t liveWriteDecisions = 0;
        uint32_t parkedWriteDecisions = 0;
        uint32_t openTickets = 0;
        uint64_t resetEpoch = 0;
        uint64_t revokeEpoch = 0;
    };

    RemapDecisionGroup();
    // Revokes every live decision and deletes every parked one.
    virtual ~RemapDecisionGroup();
    RemapDecisionGroup(const RemapDecisionGroup&) = delete;
    RemapDecisionGroup& operator=(const RemapDecisionGroup&) = delete;

    // Called when the group has become idle: no decision left and no ticket open.
    virtual void allDecisionsReleased() {}

    // No reference is taken; the owner keeps the group alive while requests are in flight.
    DecisionTicket startDecision();
    // Records the outcome of one request (channel may be null). True when the ticket is stale.
    bool recordDecision(Channel<AccessRead>* channel, const DecisionTicket& ticket);
    bool recordDecision(Channel<AccessWrite>* channel, const DecisionTicket& ticket);
    // Every access in progress through a recorded channel completes with RESET_OCCURRED; then
    // as revokeDecisions.
    void revokeDecisionsForReset();
    // Revokes every live decision (read before write, oldest first) and makes all open
    // tickets stale. The group goes on collecting new decisions.
    void revokeDecisions();
    bool hasAccessesInProgress() const;

    Census census() const;

  private:
    RemapDecisionGroup_Impl* impl_;
};

}  // namespace pv
