// The IDAU labeller: stamps every access of the bus path it guards with the IDAU's verdict on
// the target address (bit 1 of the user flags: 1 in a present region that is not non-secure).
// The IDAU is asked once per region and its records are cached by their last address. A page
// that lies in one region is labelled once, in its route; a page that a region boundary crosses
// gets the labeller's per-access hook, which splits every access at the boundaries and issues
// each piece, with its own label, through "remap_busmaster".
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/bus/ChannelHandler.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "framework/pv/master/TransactionGenerator.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(LabellerIdauSecurity)
class Component__LabellerIdauSecurity : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    static constexpr uint64_t kPageSize = 0x1000;

    // The record the IDAU answers for a 32-byte block (attribute bit 8 present, bit 9
    // non-secure). A record that does not hold the address looked up (the all-zero one of a
    // refused query) says nothing about it.
    struct IdauRegionRecord {
        uint64_t first = 0;
        uint64_t last = 0;
        uint64_t attributes = 0;
        uint64_t spare = 0;
        bool holds(uint64_t a) const { return first <= a && a <= last; }
    };
    static_assert(sizeof(IdauRegionRecord) == 32, "the IDAU's record is 32 bytes");
    using RegionCache = std::map<uint64_t, IdauRegionRecord>;

    // The per-access hook of pages that a region boundary crosses.
    class RemapRegionTrans : public pv::RemapTransactionIntermediary {
      public:
        explicit RemapRegionTrans(Component__LabellerIdauSecurity* owner) : owner_(owner) {}
        void read(pv::Tx_Result& out, uint64_t address, pv::TransactionRecord* transaction,
                  pv::RemapContextTransactionGenerator* next) override;
        void write(pv::Tx_Result& out, uint64_t address, pv::TransactionRecord* transaction,
                   pv::RemapContextTransactionGenerator* next) override;

      private:
        Component__LabellerIdauSecurity* owner_;
    };

    // Hears the IDAU master revoke what it was granted: the IDAU's regions changed there.
    class IdauBusObserver : public pv::BusMasterObserver {
      public:
        explicit IdauBusObserver(Component__LabellerIdauSecurity* owner) : owner_(owner) {}
        void rangeInvalidated(tq::range_t<uint64_t> range) override {
            owner_->invalidateRegions(range.first, range.last);
        }
        void resetSeen(bool, bool, bool) override {}

      private:
        Component__LabellerIdauSecurity* owner_;
    };

    Component__LabellerIdauSecurity(const char* name, tq::SimulationContext* context,
                                    const tq::Params& params);
    ~Component__LabellerIdauSecurity() override;

    PVBus_EA pvbus_s;
    PVBus_EA pvbus_m;
    PVBus_EA idau;
    Value_64_EA idau_invalidate_region;
    // Internal: joined to the "control" ports of pvbusmodifier, idau_busmaster, remap_busmaster.
    PVBusMapperControl_EA mapperControl;
    PVTransactionMaster_EA idauMasterControl;
    PVTransactionMaster_EA remapMasterControl;

    // The label (0 or 1) of the address and, in `size`, the bytes from it to the end of its
    // region; `size` is left alone when nothing is known of the address (no IDAU, or a record
    // that does not hold it), and the label is then 0.
    uint32_t lookupRegion(uint64_t address, const pv::TransactionAttributes& attributes,
                          uint64_t& size);
    // Drops the cached regions that overlap first..last (all of them for an empty range) and
    // has every page routed, and labelled, anew.
    void invalidateRegions(uint64_t first, uint64_t last);
    void invalidateRegionValue(uint64_t value);
    uint32_t remap(pv::RemapRequest& request);
    // One access of a hooked page, split at the region boundaries.
    pv::Tx_Result labelAndForward(uint64_t address, pv::TransactionRecord* transaction,
                                  const pv::TransactionAttributes& attributes, bool isRead);

    void initLabeller();
    void terminateLabeller();

    const RegionCache& regions() const { return regionCache; }
    uint64_t idauQueries() const { return idauQueries_; }

  protected:
    void bindBehaviours() override;

  private:
    IdauRegionRecord queryIdau(uint64_t block, const pv::TransactionAttributes& attributes);

    RegionCache regionCache;
    RegionCache::const_iterator lastRegion;
    bool hasLastRegion = false;
    pv::TransactionGenerator* idauGenerator = nullptr;
    pv::RandomContextTransactionGenerator* remapGenerator = nullptr;
    std::unique_ptr<IdauBusObserver> idauObserver;
    std::unique_ptr<RemapRegionTrans> regionRemapper;
    uint64_t idauQueries_ = 0;
};
QN_DECLARE_PORT_HOLDER(LabellerIdauSecurity)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
