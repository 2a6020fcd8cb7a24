// The debug access port "DebugAccessPort": two access ports, each a bus master
// ("ap_pvbus_m[0]", "ap_pvbus_m[1]") that a debugger reaches through the memory spaces "AP0"
// and "AP1" with debug accesses, and a register per access port ("AP0_BASE", "AP1_BASE")
// that shows its debug-ROM settings. Clocked by "clock"; it has no behaviour of its own in
// time.
#pragma once

#include <cstdint>
#include <string>

#include "framework/pv/master/BusMaster.h"
#include "framework/skiv/SKIVBase.h"
#include "framework/tq/clock/ClockSignal.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/param/Params.h"

namespace ksnapi {
struct SKIVParameterInfo_t;
struct SKIVTargetInfo_t;
}  // namespace ksnapi

namespace zyljx {

class DebugAccessPort : public tq::Component {
  public:
    static constexpr unsigned kAccessPorts = 2;
    static constexpr uint32_t kParameterCount = 4;
    // The base register of an access port without a ROM: no entry, in the current format.
    static constexpr uint32_t kNoRom = 0x2;

    DebugAccessPort(const std::string& name, tq::SimulationContext* context,
                    const tq::Params& params);

    static const ksnapi::SKIVParameterInfo_t* parameterInfos();
    static const ksnapi::SKIVTargetInfo_t& targetInfo();

    // The base register of access port `ap`: the ROM address (4 KiB aligned) with bits 1:0
    // set when it has a debug ROM.
    uint32_t baseRegister(unsigned ap) const;
    // A debug access through access port `ap`; false when nothing granted it.
    bool access(unsigned ap, bool write, uint64_t address, uint8_t* data, uint32_t size);

    tq::SKIVBase& skiv() { return skiv_; }
    tq::ClockSignal clock;

  private:
    struct AccessPort {
        bool hasRom = false;
        uint64_t romBase = 0;
        pv::BusMaster* master = nullptr;                // a child
        pv::TransactionGenerator* generator = nullptr;  // owned by the master
    };
    void buildDebugInterface(const tq::Params& params);

    AccessPort aps_[kAccessPorts];
    tq::SKIVBase skiv_;
};

}  // namespace zyljx
