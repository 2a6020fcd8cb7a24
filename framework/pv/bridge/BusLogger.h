// The bus logger: a component in a bus path ("pvbus_s" upstream, "pvbus_m" downstream) that
// passes every transaction through unchanged and publishes it as trace events, one when an
// access starts and one when it has completed, reads and writes apart, and optionally each
// snoop travelling upstream and its response.
//
// An internal bus mapper (its child "<name>:mapper") does the routing. While none of the four
// access sources has a consumer, the logger is not in the transaction path at all: accesses and
// direct-access ranges pass through the mapper untouched. When a consumer attaches, the logger
// declares the bus map changing, and its remap decision then makes it the intermediary of every
// new path (debug accesses only with `trace_debug`); when the last consumer goes, the map is
// declared changing again and paths are routed directly once more.
//
// Simulation thread only; all work happens inside the bus calls it traces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/pv/bus/ChannelHandler.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/mapper/PVBusMapperControl.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/trace/TraceSourceT.h"

namespace ACE {
class SnoopRequest;
}

namespace ksnapi {
struct SKIVTargetInfo_t;
struct SKIVParameterInfo_t;
}  // namespace ksnapi

namespace tv {
class SKIVTraceStub;
}

namespace pv {

class PVBusLogger : public tq::Component, public RemapTransactionIntermediary {
  public:
    static constexpr const char* kTypeName = "PVBusLogger";
    static constexpr const char* kDescription = "Bus Logger";
    static constexpr const char* kComponentType = "Bus";
    static constexpr const char* kVersion = "unreleased";
    static constexpr const char* kTraceSnoops = "trace_snoops";
    static constexpr const char* kTraceDebug = "trace_debug";
    static constexpr const char* kTraceSnoopsDescription = "Enable tracing of ACE snoop requests";
    static constexpr const char* kTraceDebugDescription = "Enable tracing of debug transactions";
    static constexpr uint32_t kMaxData = 2048;
    static constexpr uint32_t kMaxSnoopData = 128;

    // RESPONSE values.
    enum Response : uint8_t { RESP_OK = 0, RESP_EXOKAY = 1, RESP_SLVERR = 2, RESP_DECERR = 3 };

    using Data = tq::size_and_pointer<kMaxData>;
    using SnoopData = tq::size_and_pointer<kMaxSnoopData>;

    // PADDR, ACCESS_SIZE, NUMBER_OF_BEATS, MASTER_ID, ATTR, ACE, RESPONSE, USER_FLAGS, LATENCY,
    // DATA.
    struct trace_access_base_t
        : trace_source_t<void(uint64_t, uint8_t, uint16_t, uint32_t, uint32_t, uint8_t, uint8_t,
                              uint32_t, uint32_t, Data)> {
        void describe() override;
    };
    // PADDR, ACCESS_SIZE, NUMBER_OF_BEATS, MASTER_ID, ATTR, ACE, USER_FLAGS, DATA.
    struct trace_pre_access_base_t : trace_source_t<void(uint64_t, uint8_t, uint16_t, uint32_t,
                                                         uint32_t, uint8_t, uint32_t, Data)> {
        void describe() override;
    };
    // PADDR, SIZE, NS, DOMAIN, ACE_OPERATION, FOR_ACE_OPERATION.
    struct trace_snoop_request_t
        : trace_source_t<void(uint64_t, uint32_t, bool, uint8_t, uint8_t, uint8_t)> {
        void describe() override;
    };
    // The request's six fields, the five CRRESP flags and DATA.
    struct trace_snoop_response_t
        : trace_source_t<void(uint64_t, uint32_t, bool, uint8_t, uint8_t, uint8_t, bool, bool, bool,
                              bool, bool, SnoopData)> {
        void describe() override;
    };
    // The access sources tell their logger when their activity changes.
    struct trace_access_t : trace_access_base_t {
        void activationChanged(bool value) override;
        PVBusLogger* logger = nullptr;
    };
    struct trace_pre_access_t : trace_pre_access_base_t {
        void activationChanged(bool value) override;
        PVBusLogger* logger = nullptr;
    };

    PVBusLogger(const std::string& instanceName, tq::SimulationContext* context,
                const tq::Params& params);
    ~PVBusLogger() override;

    // RemapTransactionIntermediary
    void read(Tx_Result& out, uint64_t address, TransactionRecord* transaction,
              RemapContextTransactionGenerator* next) override;
    void write(Tx_Result& out, uint64_t address, TransactionRecord* transaction,
               RemapContextTransactionGenerator* next) override;

    // RESPONSE for a result under the access's attribute flags.
    static uint8_t responseOf(Tx_Result result, uint32_t attributeFlags);
    // "false", "FALSE", "False", "0" and the empty text are false; an absent parameter too.
    static bool parameterFlag(const tq::Params& params, const char* name);

    // The mapper's ports, published as the logger's own.
    Bus& slavePort() { return mapper->slavePort(0); }
    Bus& masterPort() { return mapper->masterPort(0); }
    PVBusMapper<1, 64>* mapperComponent() const { return mapper; }
    bool tracingActive() const { return tracing_active; }
    bool tracesSnoops() const { return trace_snoops; }
    bool tracesDebug() const { return trace_debug; }
    tv::SKIVTraceStub* traceStub() const { return stub.get(); }

    trace_access_t& writeAccess() { return WRITE_ACCESS; }
    trace_access_t& readAccess() { return READ_ACCESS; }
    trace_pre_access_t& writeAccessStart() { return WRITE_ACCESS_START; }
    trace_pre_access_t& readAccessStart() { return READ_ACCESS_START; }
    trace_snoop_request_t& snoopRequest() { return SNOOP_REQUEST; }
    trace_snoop_response_t& snoopResponse() { return SNOOP_RESPONSE; }

  private:
    uint32_t remap(RemapRequest& request);
    void handleSnoopRequest(ACE::SnoopRequest* snoop, bool debug);
    void accessSourceChanged();
    template <bool IsRead>
    void access(Tx_Result& out, uint64_t address, TransactionRecord* t,
                RemapContextTransactionGenerator* next);

    // A child, owned through the component tree. The logger serves and calls the behaviours of
    // the mapper's control port itself; that port is never published.
    PVBusMapper<1, 64>* mapper = nullptr;
    bool tracing_active = false;
    trace_access_t WRITE_ACCESS;
    trace_access_t READ_ACCESS;
    trace_pre_access_t WRITE_ACCESS_START;
    trace_pre_access_t READ_ACCESS_START;
    trace_snoop_request_t SNOOP_REQUEST;
    trace_snoop_response_t SNOOP_RESPONSE;
    std::unique_ptr<tv::SKIVTraceStub> stub;
    bool trace_snoops = false;
    bool trace_debug = false;
};

class PVBusLoggerFactory : public tq::TVComponentFactory {
  public:
    PVBusLoggerFactory();
    ~PVBusLoggerFactory() override;
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;

  private:
    std::unique_ptr<ksnapi::SKIVTargetInfo_t> targetInfo_;
    std::unique_ptr<ksnapi::SKIVParameterInfo_t[]> parameters_;
};

// A new factory holding one reference; the caller releases it.
PVBusLoggerFactory* PVBusLogger_GetFactory();

}  // namespace pv
