// What a generated component makes at run time and releases in its terminate behaviour: the
// parameter proxies in front of its filtered children and its own debug-interface object. The
// proxies go first (they refer to the children's interfaces and to the component's filters),
// then the debug-interface object; each pointer is cleared, so a second terminate (or the
// component's destruction after terminate) deletes nothing twice.
#pragma once

#include <vector>

namespace ksnapi {
class SKIV;
}

namespace KDR_TQB2_QXEv8M_QKT_NMS {

class TerminateCleanup {
  public:
    TerminateCleanup() = default;
    TerminateCleanup(const TerminateCleanup&) = delete;
    TerminateCleanup& operator=(const TerminateCleanup&) = delete;
    // Whatever terminate did not release is released here, in the same order.
    ~TerminateCleanup() { run(); }

    // Takes ownership.
    void adoptProxy(ksnapi::SKIV* proxy) { proxies.push_back(proxy); }
    void adoptDebugInterface(ksnapi::SKIV* skiv);

    void run();

    const std::vector<ksnapi::SKIV*>& heldProxies() const { return proxies; }
    ksnapi::SKIV* debugInterface() const { return skiv; }

  private:
    std::vector<ksnapi::SKIV*> proxies;  // cleared entries are null
    ksnapi::SKIV* skiv = nullptr;
};

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
