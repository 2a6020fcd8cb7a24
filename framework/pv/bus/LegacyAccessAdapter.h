// The old-style accesses of a slave-side bus port: `read`, `write`, `debugRead` and `debugWrite`
// with a by-value transaction. The adapter answers them by reissuing each as an access request
// on the same port's doReadAccess or doWriteAccess, through a private embedded master port made
// on the first such call, so that old-style and debug accesses are routed and served exactly like
// every other access (debug calls carry the debug attribute).
//
// The private port is named after the component and becomes its child; it never uses FastRAM
// (the port's addresses are the component's own, not the platform's). Simulation thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/bus/Transactions.h"

namespace tq {
class Component;
}

namespace pv {

class pvbusmaster_t;

class LegacyAccessAdapter {
  public:
    LegacyAccessAdapter();
    ~LegacyAccessAdapter();
    LegacyAccessAdapter(const LegacyAccessAdapter&) = delete;
    LegacyAccessAdapter& operator=(const LegacyAccessAdapter&) = delete;

    // Binds the port's four old-style behaviours to this adapter. Once.
    void init(Bus* port, const std::string& instanceName, tq::Component* component);

    Tx_Result read(ReadTransaction tx);
    Tx_Result write(WriteTransaction tx);
    Tx_Result debugRead(ReadTransaction tx);
    Tx_Result debugWrite(WriteTransaction tx);

    // The private port; null before the first old-style access.
    pvbusmaster_t* masterPort() const { return master_.get(); }

  private:
    template <class Access>
    Tx_Result issue(const BasicTransaction<Access>& tx, bool debug);
    pvbusmaster_t& ensureMaster();

    Bus* port_ = nullptr;
    std::string name_;
    tq::Component* component_ = nullptr;
    std::unique_ptr<pvbusmaster_t> master_;
};

}  // namespace pv
