// The implementation-defined attribution unit: up to N address regions, each labelled secure,
// non-secure, non-secure callable or exempt. A reader reads the 32-byte descriptor of the region
// that holds an address; a writer inserts a region by writing a descriptor, and the unit then
// announces the new region on "invalidate_region" ((base << 32) | limit) so that readers drop
// what they cached.
//
// All bus traffic goes through an internal bus bridge ("<name>:bus_bridge", minimum range 4096)
// whose device port the unit serves. Regions are configured by the parameters
// "NUM_IDAU_REGION" and "IDAU_REGION<i>.ENABLE/.NSC/.EXEMPT/.BADDR/.LADDR"; lookups of
// addresses no region holds add a gap entry for the free stretch around them.
//
// Descriptors live at stable addresses (direct access grants point at them); a write revokes
// the grants over the range it inserts. The table is the unit's state: its debug target (type
// "IDAU", no registers) answers "CheckpointInterface0" with it, and a restore announces the
// whole region space changed. Simulation thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "framework/pv/bridge/BusBridge.h"
#include "framework/pv/bridge/BusBridgeControl.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/port/ValuePort64.h"

namespace ksnapi {
struct SKIVTargetInfo_t;
struct SKIVParameterInfo_t;
}  // namespace ksnapi
namespace cp {
class BaseCheckpoint;
class SerializationInterface;
}  // namespace cp
namespace tv {
class SKIVTraceStub;
}  // namespace tv

namespace pv {

// The byte image readers see and writers supply (little-endian).
struct IDAURegionDescriptor {
    uint64_t base = 0;   // a multiple of 32
    uint64_t limit = 0;  // inclusive, 31 modulo 32
    uint64_t info = 0;   // 7:0 region, 8 valid, 9 non-secure, 10 NSC, 11 exempt
    uint64_t spare = 0;

    bool empty() const { return limit < base; }
    bool holds(uint64_t address) const { return base <= address && address <= limit; }
};
static_assert(sizeof(IDAURegionDescriptor) == 32, "a region descriptor is 32 bytes");

template <uint32_t N>
class IDAU : public tq::Component {
  public:
    static constexpr uint64_t INFO_VALID = 1u << 8;
    static constexpr uint64_t INFO_NON_SECURE = 1u << 9;
    static constexpr uint64_t INFO_NSC = 1u << 10;
    static constexpr uint64_t INFO_EXEMPT = 1u << 11;
    static constexpr uint64_t kRegionSpaceTop = 0xFFFFFFFF;
    static constexpr const char* kNumRegions = "NUM_IDAU_REGION";
    static constexpr const char* kBridgeName = "bus_bridge";

    IDAU(const std::string& instanceName, tq::SimulationContext* context, const tq::Params& params);
    ~IDAU() override;

    // ---- device ----
    Tx_Result readRegionDescriptor(ReadTransaction transaction);
    Tx_Result writeRegionDescriptor(WriteTransaction transaction);

    // The first entry in table order that holds the address, else a new gap entry for the free
    // stretch around it (addresses above the 32-bit region space get a not-valid answer that is
    // not entered in the table).
    IDAURegionDescriptor& findRegion(uint64_t address);

    // "IDAU_REGION" i and the field, e.g. "IDAU_REGION17.LADDR".
    static std::string regionParameterName(uint32_t region, const char* field);
    // The factory's parameter table: 1 + 5 x N entries, ordered by id; built once.
    static const ksnapi::SKIVParameterInfo_t* parameterTable();
    static constexpr uint32_t parameterCount() { return 1 + 5 * N; }

    Bus& pvbus_s() { return bridge_->pvbus_s(); }
    tq::ValuePort64& invalidate_region() { return invalidate_region_; }
    PVBusBridge* bridge() const { return bridge_.get(); }
    const std::deque<IDAURegionDescriptor>& regionTable() const { return regionTable_; }
    // The table into or from a checkpoint stream; a restore replaces the whole table.
    void serializeRegions(cp::SerializationInterface& visitor);
    static constexpr uint64_t kMostRestoredEntries = 1u << 20;

  private:
    void buildRegions(const tq::Params& params);
    static void completeBeats(TransactionRecord& record);

    tq::ValuePort64 invalidate_region_;
    std::unique_ptr<PVBusBridge> bridge_;
    Device device_;
    BusBridgeControl control_;
    // A deque: entries keep their addresses as the table grows.
    std::deque<IDAURegionDescriptor> regionTable_;
    IDAURegionDescriptor outside_;
    std::unique_ptr<tv::SKIVTraceStub> target_;
    std::unique_ptr<cp::BaseCheckpoint> checkpoint_;
};

extern template class IDAU<256>;

template <uint32_t N>
class IDAUFactory : public tq::TVComponentFactory {
  public:
    IDAUFactory();
    ~IDAUFactory() override;
    // Null when the constructor throws (the exception passes on).
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;

  private:
    std::unique_ptr<ksnapi::SKIVTargetInfo_t> targetInfo_;
};

extern template class IDAUFactory<256>;

// A new factory holding one reference; the caller releases it.
IDAUFactory<256>* IDAU_GetFactory();

}  // namespace pv
