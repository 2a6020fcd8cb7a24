// The address-map router: one slave-side port "pvbus_s", any number of range ports made at run
// time through the control port "pvbus_m_range", and at most one default range. An access goes
// to the newest range that holds its address, translated into the range's remap window, with
// its channel narrowed to one 4 KiB page; an access no range holds is answered ABORT on every
// beat. Discovery probes, DVM discovery, snoops and map-change notices pass through.
//
// Simulation thread only. Callbacks made during a walk over the range list (discovery steps,
// map-change notices, DVM discovery) may add or remove ranges of the same decoder: removal
// during a walk leaves a hole that walks skip, and the outermost walk compacts the list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/pv/bus/BusNode.h"
#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/LegacyAccessAdapter.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/mapper/AddressMapControl.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"

namespace pv {

// Ends a request with ABORT on every beat.
template <class Access>
class AbortingDownStreamRequestEndpoint : public Channel<Access>::Handler {
  public:
    void handle(Tx_Result& out, DownstreamRequest<Access>* request) override;
};

class BusDecoder : public tq::Component {
  public:
    static constexpr const char* kNotAddressRouted =
        ": received a request that is marked as not being routed based on the address\n"
        "field of the transaction.  However, this component routes based on address.\n"
        "Typically this indicates a topological error where the bus has been connect to "
        "somewhere\n"
        "it shouldn't have.";

    // One range port; not published, reachable through the pointer mapRange returned.
    class BusMapping : public Bus {
      public:
        BusMapping(BusDecoder* owner, const std::string& portName, uint64_t first, uint64_t end,
                   uint64_t remapBase, uint64_t period);
        ~BusMapping() override;

        bool holds(uint64_t address) const { return first <= address && address < end; }

        BusDecoder* const decoder;
        Bus* const upstream;
        const uint64_t first;
        const uint64_t end;  // exclusive; 0 means empty
        const uint64_t remapBase;
        const uint64_t period;
    };

    explicit BusDecoder(const std::string& name);
    ~BusDecoder() override;

    // The behaviours of "pvbus_m_range".
    tq::Port* mapRange(uint64_t first, uint64_t last, uint64_t remapFirst, uint64_t remapLast);
    void unmapRange(tq::Port* port);
    tq::Port* mapDefault();

    // The behaviours of "pvbus_s".
    Tx_Result doReadAccess(DownstreamRequest<AccessRead>* request);
    Tx_Result doWriteAccess(DownstreamRequest<AccessWrite>* request);
    void discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor);

    // The newest range holding the address, else the default range (possibly null).
    BusMapping* findMapping(uint64_t address);

    DecoderBusNode& node() { return node_; }
    Bus& slavePort() { return upstream_; }
    LegacyAccessAdapter& legacyAdapter() { return legacy_; }
    AddressMapControl& controlPort() { return control_; }
    // Slots of the range list (holes read null during a walk).
    uint32_t rangeCount() const { return count_; }
    BusMapping* rangeAt(uint32_t i) const { return slot(i); }
    BusMapping* defaultRange() const { return default_; }
    bool rangesOverflow() const { return !overflow_.empty(); }

  private:
    struct Walk {
        explicit Walk(BusDecoder& d) : decoder(d) { ++decoder.walkDepth_; }
        ~Walk() {
            if (--decoder.walkDepth_ == 0) decoder.compactRanges();
        }
        BusDecoder& decoder;
    };

    template <class Access>
    Tx_Result route(DownstreamRequest<Access>* request,
                    AbortingDownStreamRequestEndpoint<Access>& abort);
    bool isAddressRouted(const TransactionAttributes& attributes);
    void discoverRanges();
    void rangeBusMapChanged(BusMapping* range, uint64_t base, uint64_t size);
    static void rangeBusMapChangedThunk(void* range, uint64_t base, uint64_t size);
    void announce(uint64_t base, uint64_t size);
    BusMapping* makeRange(const std::string& portName, uint64_t first, uint64_t end,
                          uint64_t remapBase, uint64_t period);

    BusMapping* slot(uint32_t i) const { return i < kInline ? inline_[i] : overflow_[i - kInline]; }
    BusMapping*& slotRef(uint32_t i) { return i < kInline ? inline_[i] : overflow_[i - kInline]; }
    void appendRange(BusMapping* range);
    void removeRange(BusMapping* range);
    void compactRanges();
    void dropLast();

    static constexpr uint32_t kInline = 4;

    DecoderBusNode node_;
    AddressMapControl control_;
    Bus upstream_;
    LegacyAccessAdapter legacy_;  // "pvbus_s" old-style accesses
    BusMapping* inline_[kInline] = {};
    std::vector<BusMapping*> overflow_;  // entries from the fifth on
    uint32_t count_ = 0;
    uint32_t walkDepth_ = 0;
    bool holes_ = false;  // a removal during a walk left an empty slot
    BusMapping* default_ = nullptr;
    AbortingDownStreamRequestEndpoint<AccessRead> abortRead_;
    AbortingDownStreamRequestEndpoint<AccessWrite> abortWrite_;
};

class BusDecoderFactory : public tq::TVComponentFactory {
  public:
    // The decoder is made from the instance name alone: no context, no parameters.
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;
};

// A new factory holding one reference; the caller releases it.
BusDecoderFactory* BusDecoder_GetFactory();

extern template class AbortingDownStreamRequestEndpoint<AccessRead>;
extern template class AbortingDownStreamRequestEndpoint<AccessWrite>;

}  // namespace pv
