// Nodes and a small component for the DVM tests. A RecordingNode writes every message it
// receives into a shared log as "<receiver><<sender>:<up|down>:<port>", where "up" means the
// message came from upstream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/dvm/DVMNode.h"

namespace dvmtest {

using Log = std::vector<std::string>;

class RecordingNode : public DVMNodeSimpleImpl {
  public:
    explicit RecordingNode(const std::string& name, Log* log = nullptr)
        : DVMNodeSimpleImpl(name), log(log) {}

    DVM::error_response_t handleDVMMessageFromDownstream(DVMNode* sender, int port,
                                                         DVM::Message* message) override;
    DVM::error_response_t handleDVMMessageFromUpstream(DVMNode* sender, int port,
                                                       DVM::Message* message) override;
    DVM::error_response_t handleDVMMessageLocally(DVMNode* sender, int port,
                                                  DVM::Message* message) override;
    DVM::DownstreamVisitor* enterDownstreamDiscovery(uint32_t mask, uint32_t bit) override;
    DVM::UpstreamVisitor* enterUpstreamDiscovery(uint32_t mask, uint32_t bit) override;

    // Record a neighbour as a discovery through one own port would.
    void learnUpstream(DVMNode* node, int port, uint32_t mask, uint32_t bit);
    void learnDownstream(DVMNode* node, int port, uint32_t mask, uint32_t bit);

    Log* log;
    DVM::error_response_t localAnswer = DVM::DVM_OK;
    // Run by the local handler (for instance to narrow the forwarding mask).
    std::function<void(RecordingNode&)> localAction;
    uint32_t discoveriesEntered = 0;
};

// A component with one DVM node, a slave-side bus port `up` and a master-side bus port `down`.
class DvmComponent {
  public:
    explicit DvmComponent(const std::string& name, Log* log = nullptr) : node(name, log) {}

    // Found by a master above under `port`.
    void exposeUp(int port);
    // Found by a slave below under `port`.
    void exposeDown(int port);
    // Found from above only after discovering what lies below it: the discovery of a master
    // above runs this component's guarded discovery through `down` first.
    void passDiscoveryDown(int port);

    void discoverBelow() { DVMNodeSimpleImpl::discoverWithLoopGuard(&node, &down, 0, 1u << 16); }
    void discoverAbove() { DVMNodeSimpleImpl::visitGuarded(&node, &up, 0, 1u); }

    RecordingNode node;
    pv::Bus up;
    pv::Bus down;

  private:
    void discoverThenReport(DVM::DownstreamVisitor* visitor);
    int passPort_ = 0;
};

}  // namespace dvmtest
