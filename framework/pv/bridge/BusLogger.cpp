#include "framework/pv/bridge/BusLogger.h"

#include <algorithm>

#include "framework/pv/ace/AceOperation.h"
#include "framework/pv/ace/AcePrinters.h"
#include "framework/pv/ace/SnoopRequest.h"
#include "framework/skiv/SKIVParameter.h"
#include "framework/skiv/SKIVTraceStub.h"
#include "host/SKIVRecords.h"

namespace pv {

namespace {

constexpr const char* kAccessDescription = "Trace access at this point in the PVBus hierarchy";

// Every operation name, or all but PseudoWriteOnce and NoOperation.
tq::TraceFieldDescription operationField(const char* text, bool all) {
    tq::TraceFieldDescription d(text);
    for (uint32_t op = 0; op < ACE::ace_operation_count; ++op)
        if (all || (op != ACE::PseudoWriteOnce && op != ACE::NoOperation))
            d(static_cast<int32_t>(op), ::aceOperationName(op));
    return d;
}

tq::TraceFieldDescription snoopOperationField() {
    tq::TraceFieldDescription d("Encodes the ACE operation");
    for (uint32_t op : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 13u, 18u, 19u, 20u})
        d(static_cast<int32_t>(op), ::aceOperationName(op));
    return d;
}

// The fields every access event starts with.
template <class Source>
void defineAccessHead(Source& s) {
    s.defineField("PADDR", "Physical address of access", tq::kFieldUnsigned, 8);
    s.defineField("ACCESS_SIZE",
                  "Log2 of access size (i.e. 0=byte, 1=halfword, 2=word, 3=doubleword ...)",
                  tq::kFieldUnsigned, 1);
    s.defineField("NUMBER_OF_BEATS", "The number of data transfers (beats) in this burst",
                  tq::kFieldUnsigned, 2);
    s.defineField("MASTER_ID", "The AXI Master ID", tq::kFieldUnsigned, 4);
    s.defineField(
        "ATTR",
        "Transaction Attributes: [12] Instruction fetch [11] Non-secure, [10] Privileged, [9:8] "
        "shareability domain (0=nsh, 1=ish, 2=osh, 3=system), [7:4] outer memory attributes, "
        "[3:0] inner memory attributes ([7]/[3] Allocate (Other Allocate when read), [6]/[2] "
        "Allocate (Other Allocate when write), [5]/[1] Modifiable, [4]/[0] Bufferable). All "
        "other bits are implementation defined",
        tq::kFieldUnsigned, 4);
}

template <class Source>
void defineSnoopHead(Source& s) {
    s.defineField("PADDR", "Physical address of snoop", tq::kFieldUnsigned, 8);
    s.defineField("SIZE", "Number of bytes snooped", tq::kFieldUnsigned, 4);
    s.defineField("NS", "Non-secure", tq::kFieldBool, 1);
    s.defineField(
        "DOMAIN",
        tq::TraceFieldDescription("Shareability domain")(0, "nsh")(1, "ish")(2, "osh")(3, "sys"),
        tq::kFieldEnum, 1);
    s.defineField("ACE_OPERATION", snoopOperationField(), tq::kFieldEnum, 1);
    s.defineField(
        "FOR_ACE_OPERATION",
        operationField("Encodes the downstream ACE operation that triggered the snoop", false),
        tq::kFieldEnum, 1);
}

const tq::TraceFieldDescription kResponseField =
    tq::TraceFieldDescription("Whether the transaction was successful, or an error occurred")(
        0, "OK")(1, "EXOKAY")(2, "SLVERR")(3, "DECERR");

const uint8_t kZeroByte = 0;

// Bytes of the transfer, capped to the field's size; one zero byte without a buffer.
template <size_t N>
tq::size_and_pointer<N> dataOf(const void* data, uint64_t bytes) {
    if (!data) return {1, &kZeroByte};
    return {static_cast<int32_t>(std::min<uint64_t>(bytes, N)), data};
}

}  // namespace

// ---- trace sources ----

void PVBusLogger::trace_access_base_t::describe() {
    if (!*getName()) setName("TRACE_ACCESS");
    if (!*getDescription()) setDescription(kAccessDescription);
    defineAccessHead(*this);
    defineField("ACE", operationField("Encodes the ACE operation", true), tq::kFieldEnum, 1);
    defineField("RESPONSE", kResponseField, tq::kFieldEnum, 1);
    defineField("USER_FLAGS", "Core specific additional signals", tq::kFieldUnsigned, 4);
    defineField("LATENCY", "Time downstream (ticks)", tq::kFieldUnsigned, 4);
    defineField("DATA", "The data transferred", tq::kFieldUnsigned, 0, kMaxData);
}

void PVBusLogger::trace_pre_access_base_t::describe() {
    if (!*getName()) setName("TRACE_PRE_ACCESS");
    if (!*getDescription()) setDescription(kAccessDescription);
    defineAccessHead(*this);
    defineField("ACE", operationField("Encodes the ACE operation", false), tq::kFieldEnum, 1);
    defineField("USER_FLAGS", "Core specific additional signals", tq::kFieldUnsigned, 4);
    defineField("DATA", "The data transferred", tq::kFieldUnsigned, 0, kMaxData);
}

void PVBusLogger::trace_snoop_request_t::describe() {
    if (!*getName()) setName("SNOOP_REQUEST");
    if (!*getDescription())
        setDescription("Trace upstream snoop request at this point in the PVBus hierarchy");
    defineSnoopHead(*this);
}

void PVBusLogger::trace_snoop_response_t::describe() {
    if (!*getName()) setName("SNOOP_RESPONSE");
    if (!*getDescription())
        setDescription("Trace downstream snoop response at this point in the PVBus hierarchy");
    defineSnoopHead(*this);
    defineField("CRRESP_DATA_TRANSFER", "Snoop response includes a full cache line of data",
                tq::kFieldBool, 1);
    defineField("CRRESP_ERROR", "Snoop request generated an error", tq::kFieldBool, 1);
    defineField("CRRESP_PASS_DIRTY",
                "Cache line was dirty and is now passing the dirty responsibility downstream",
                tq::kFieldBool, 1);
    defineField("CRRESP_SHARED", "Snooped cache retains a copy of the cache line", tq::kFieldBool,
                1);
    defineField("CRRESP_WAS_UNIQUE", "Cache line was in the unique state", tq::kFieldBool, 1);
    defineField("DATA", "Full cache line data", tq::kFieldUnsigned, 0, kMaxSnoopData);
}

void PVBusLogger::trace_access_t::activationChanged(bool) {
    if (logger) logger->accessSourceChanged();
}

void PVBusLogger::trace_pre_access_t::activationChanged(bool) {
    if (logger) logger->accessSourceChanged();
}

// ---- construction ----

bool PVBusLogger::parameterFlag(const tq::Params& params, const char* name) {
    if (!params[name].exists()) return false;
    const std::string& v = params[name].str();
    return !(v.empty() || v == "false" || v == "FALSE" || v == "False" || v == "0");
}

PVBusLogger::PVBusLogger(const std::string& instanceName, tq::SimulationContext* context,
                         const tq::Params& params)
    : tq::Component(instanceName, context) {
    trace_snoops = parameterFlag(params, kTraceSnoops);
    trace_debug = parameterFlag(params, kTraceDebug);

    stub = std::make_unique<tv::SKIVTraceStub>(context, kTypeName, instanceName, this);
    {
        const tq::BasicSKIVParameter infos[] = {
            {kTraceSnoops, ksnapi::SKIV_PARAM_BOOL, kTraceSnoopsDescription, 0, 0, 1, 0, ""},
            {kTraceDebug, ksnapi::SKIV_PARAM_BOOL, kTraceDebugDescription, 0, 0, 1, 0, ""},
        };
        ksnapi::SKIVParameterInfo_t records[2] = {infos[0].info(), infos[1].info()};
        records[0].id = 0;
        records[1].id = 1;
        stub->installParameterStore(records, 2, params);
    }

    tq::Params mapperParams;
    if (trace_snoops) mapperParams[BusMapperTexts::kSnoops] = "handle";
    PVBusMapperFactory* factory = PVBusMapper_GetFactory();
    mapper = static_cast<PVBusMapper<1, 64>*>(
        factory->instantiate(subcomponentName("mapper"), context, mapperParams));
    addChild(mapper);
    factory->release();

    PVBusMapperControl& control = mapper->controlPort();
    control.remap.bindMember<&PVBusLogger::remap>(this);
    control.handleSnoopRequest.bindMember<&PVBusLogger::handleSnoopRequest>(this);

    publishSlavePort("pvbus_s", &mapper->slavePort(0));
    publishMasterPort("pvbus_m", &mapper->masterPort(0));

    tq::ComponentTrace& trace = stub->getComponentTrace();
    trace_access_t* const accesses[] = {&READ_ACCESS, &WRITE_ACCESS};
    trace_pre_access_t* const starts[] = {&READ_ACCESS_START, &WRITE_ACCESS_START};
    for (trace_access_t* s : accesses) {
        s->ensureDescribed();
        trace.addTraceSource(s);
    }
    for (trace_pre_access_t* s : starts) {
        s->ensureDescribed();
        trace.addTraceSource(s);
    }
    READ_ACCESS.setName("READ_ACCESS");
    WRITE_ACCESS.setName("WRITE_ACCESS");
    READ_ACCESS_START.setName("READ_ACCESS_START");
    WRITE_ACCESS_START.setName("WRITE_ACCESS_START");
    for (trace_access_t* s : accesses) s->logger = this;
    for (trace_pre_access_t* s : starts) s->logger = this;
    if (trace_snoops) {
        SNOOP_REQUEST.ensureDescribed();
        trace.addTraceSource(&SNOOP_REQUEST);
        SNOOP_RESPONSE.ensureDescribed();
        trace.addTraceSource(&SNOOP_RESPONSE);
    }
}

PVBusLogger::~PVBusLogger() {
    // Paths through the logger end before its sources and ports go.
    releaseHandlers();
    for (trace_access_t* s : {&READ_ACCESS, &WRITE_ACCESS}) s->logger = nullptr;
    for (trace_pre_access_t* s : {&READ_ACCESS_START, &WRITE_ACCESS_START}) s->logger = nullptr;
    stub.reset();
}

// ---- routing ----

void PVBusLogger::accessSourceChanged() {
    const bool now = READ_ACCESS.hasConsumers() || WRITE_ACCESS.hasConsumers() ||
                     READ_ACCESS_START.hasConsumers() || WRITE_ACCESS_START.hasConsumers();
    if (now == tracing_active) return;
    tracing_active = now;
    mapper->controlPort().allBusMapChanging();
}

uint32_t PVBusLogger::remap(RemapRequest& request) {
    request.addressIndependent = 1;
    if (tracing_active && (trace_debug || !request.attributes.isDebug())) {
        request.intermediary = this;
        request.intermediaryContext = 0;
    }
    return 0;
}

// ---- accesses ----

uint8_t PVBusLogger::responseOf(Tx_Result result, uint32_t attributeFlags) {
    switch (result) {
        case Tx_Result::OK:
            return (attributeFlags & TransactionAttributes::EXCLUSIVE) ? RESP_EXOKAY : RESP_OK;
        case Tx_Result::EXCLUSIVEABORT:
            return RESP_OK;
        case Tx_Result::ABORT:
            return RESP_SLVERR;
        default:
            return RESP_DECERR;
    }
}

template <bool IsRead>
void PVBusLogger::access(Tx_Result& out, uint64_t address, TransactionRecord* t,
                         RemapContextTransactionGenerator* next) {
    trace_pre_access_t& start = IsRead ? READ_ACCESS_START : WRITE_ACCESS_START;
    trace_access_t& done = IsRead ? READ_ACCESS : WRITE_ACCESS;
    const TransactionAttributes& a = next->attributes;
    const uint64_t bytes = uint64_t(t->beats) * t->width();
    if (t->beats && start.isActive()) {
        const Data data = IsRead ? Data{1, &kZeroByte} : dataOf<kMaxData>(t->data, bytes);
        start.fire(address, static_cast<uint8_t>(t->log2Width), static_cast<uint16_t>(t->beats),
                   a.masterId, a.flags, static_cast<uint8_t>(t->operation),
                   static_cast<uint32_t>(a.userFlags), data);
    }
    const uint64_t before = t->latency;
    next->issueDownstream(out, address, t, false);
    if (t->beats && done.isActive())
        done.fire(address, static_cast<uint8_t>(t->log2Width), static_cast<uint16_t>(t->beats),
                  a.masterId, a.flags, static_cast<uint8_t>(t->operation), responseOf(out, a.flags),
                  static_cast<uint32_t>(a.userFlags), static_cast<uint32_t>(t->latency - before),
                  dataOf<kMaxData>(t->data, bytes));
}

void PVBusLogger::read(Tx_Result& out, uint64_t address, TransactionRecord* transaction,
                       RemapContextTransactionGenerator* next) {
    access<true>(out, address, transaction, next);
}

void PVBusLogger::write(Tx_Result& out, uint64_t address, TransactionRecord* transaction,
                        RemapContextTransactionGenerator* next) {
    access<false>(out, address, transaction, next);
}

// ---- snoops ----

void PVBusLogger::handleSnoopRequest(ACE::SnoopRequest* s, bool debug) {
    const bool traced = trace_debug || !debug;
    const uint64_t first = s->range.first, last = s->range.last;
    const uint32_t size = last < first ? 0 : static_cast<uint32_t>(last - first + 1);
    const uint64_t paddr = first & ~tagged_range::NS_BIT;
    const bool ns = (first >> 63) != 0;
    const uint8_t domain = static_cast<uint8_t>(s->shareability & 3);
    const uint8_t op = static_cast<uint8_t>(s->operation);
    const uint8_t cause = static_cast<uint8_t>(s->originating_operation);
    if (traced && SNOOP_REQUEST.isActive()) SNOOP_REQUEST.fire(paddr, size, ns, domain, op, cause);
    mapper->controlPort().injectSnoopRequest(s, debug);
    if (traced && SNOOP_RESPONSE.isActive()) {
        const uint8_t f = s->response_flags;
        // The snoop's buffer holds one line; never more than the field takes.
        const SnoopData data =
            (f & 1) && s->data ? dataOf<kMaxSnoopData>(s->data, size) : SnoopData{1, &kZeroByte};
        SNOOP_RESPONSE.fire(paddr, size, ns, domain, op, cause, (f & 1) != 0, (f & 2) != 0,
                            (f & 4) != 0, (f & 8) != 0, (f & 16) != 0, data);
    }
}

// ---- factory ----

PVBusLoggerFactory::PVBusLoggerFactory() {
    const tq::BasicSKIVParameter infos[] = {
        {PVBusLogger::kTraceSnoops, ksnapi::SKIV_PARAM_BOOL, PVBusLogger::kTraceSnoopsDescription,
         0, 0, 1, 0, ""},
        {PVBusLogger::kTraceDebug, ksnapi::SKIV_PARAM_BOOL, PVBusLogger::kTraceDebugDescription, 0,
         0, 1, 0, ""},
    };
    parameters_.reset(new ksnapi::SKIVParameterInfo_t[3]());
    for (uint32_t i = 0; i < 2; ++i) {
        parameters_[i] = infos[i].info();
        parameters_[i].id = i;
    }
    targetInfo_ = std::make_unique<ksnapi::SKIVTargetInfo_t>(
        0, PVBusLogger::kTypeName, "", PVBusLogger::kVersion, PVBusLogger::kDescription,
        PVBusLogger::kComponentType, 2);
    tq::TargetInfoEntry entry;
    entry.targetInfo = targetInfo_.get();
    entry.parameterCount = 2;
    entry.parameters = parameters_.get();
    targetInfos.push_back(entry);
}

PVBusLoggerFactory::~PVBusLoggerFactory() = default;

tq::ComponentBase* PVBusLoggerFactory::instantiate(const std::string& instanceName,
                                                   tq::SimulationContext* context,
                                                   const tq::Params& params) {
    return new PVBusLogger(instanceName, context, params);
}

PVBusLoggerFactory* PVBusLogger_GetFactory() { return new PVBusLoggerFactory; }

}  // namespace pv
