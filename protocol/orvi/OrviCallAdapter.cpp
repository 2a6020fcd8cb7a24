#include "protocol/orvi/OrviCallAdapter.h"

#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviU64JsonReader.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kEvSrcId("evSrcId");
constexpr OrviU64JsonKey kEcInstId("ecInstId");
constexpr OrviU64JsonKey kFields("fields");
constexpr OrviU64JsonKey kEcFunc("ecFunc");
constexpr OrviU64JsonKey kCounter("counter");
constexpr OrviU64JsonKey kStartVal("startVal");
constexpr OrviU64JsonKey kCounterMode("counterMode");
constexpr OrviU64JsonKey kDisable("disable");
constexpr OrviU64JsonKey kRingBuffer("ringBuffer");
constexpr OrviU64JsonKey kSyncEc("syncEc");
constexpr OrviU64JsonKey kEsId("esId");
constexpr OrviU64JsonKey kName("name");
constexpr OrviU64JsonKey kTag("tag");
constexpr OrviU64JsonKey kPosition("position");
constexpr OrviU64JsonKey kSize("size");
constexpr OrviU64JsonKey kEnd("end");
constexpr OrviU64JsonKey kData("data");
constexpr OrviU64JsonKey kPrefix("prefix");
constexpr OrviU64JsonKey kInstName("instName");
constexpr OrviU64JsonKey kInstId("instId");
constexpr OrviU64JsonKey kChannelId("channelId");
constexpr OrviU64JsonKey kUniquify("uniquify");
constexpr OrviU64JsonKey kAInstId("aInstId");
constexpr OrviU64JsonKey kFunctions("functions");
constexpr OrviU64JsonKey kArgs("args");
constexpr OrviU64JsonKey kSpaceId("spaceId");
constexpr OrviU64JsonKey kAddress("address");
constexpr OrviU64JsonKey kByteWidth("byteWidth");
constexpr OrviU64JsonKey kCount("count");
constexpr OrviU64JsonKey kAttrib("attrib");
constexpr OrviU64JsonKey kError("error");
constexpr OrviU64JsonKey kEnable("enable");
constexpr OrviU64JsonKey kParamValues("paramValues");
constexpr OrviU64JsonKey kValue("value");
constexpr OrviU64JsonKey kSuccess("success");
constexpr OrviU64JsonKey kErrors("errors");
constexpr OrviU64JsonKey kPath("path");
constexpr OrviU64JsonKey kTicks("ticks");
constexpr OrviU64JsonKey kTickHz("tickHz");
constexpr OrviU64JsonKey kRunning("running");
constexpr OrviU64JsonKey kMinPort("minPort");
constexpr OrviU64JsonKey kMaxPort("maxPort");

struct NoArgs {
    void operator()(OrviU64JsonWriterScope&) const {}
};
struct NoResult {
    void operator()(OrviU64JsonReader&) const {}
};

void readInstanceInfo(OrviU64JsonReader& r, InstanceInfo& info) {
    OrviU64JsonObjectReader object = r.openObject();
    object.getU64(kInstId, info.instId);
    object.getString(kInstName, info.instName);
    object.skipToEnd();
}

void readInstanceInfoList(OrviU64JsonReader& r, std::vector<InstanceInfo>& list) {
    std::vector<InstanceInfo> result;
    OrviU64JsonArrayReader array = r.openArray();
    while (array.nextElement()) {
        OrviU64JsonReader element = r.nextValueReader();
        InstanceInfo info;
        readInstanceInfo(element, info);
        result.push_back(std::move(info));
    }
    list.swap(result);
}
}  // namespace

// Begins the message unless the caller prepared it, sends it and decodes a successful result.
template <class Write, class Read>
static OrviErrorCode callFunction(OrviInstanceClient* client, bool throwOnError,
                                  OrviRequest& request, const char* method, uint64_t target,
                                  Write write, Read read) {
    if (!request.isBegun()) {
        request.beginRequest(method, target);
        write(request.params());
    }
    if (client->instance->sendRequestAndWait(request, throwOnError)) {
        OrviU64JsonReader result = request.resultReader();
        read(result);
    }
    return request.getErrorCode();
}

bool OrviCallAdapter::sendRequest(OrviRequest& request) {
    return client_->instance->sendRequestAndWait(request, throwOnError_);
}

#define QN_PLAIN(call)          \
    OrviRequest request(false); \
    return call

OrviErrorCode OrviCallAdapter::eventStream_create(uint64_t target, uint64_t evSrcId,
                                                  uint64_t ecInstId,
                                                  const OrviEventStreamCreateOptions& options,
                                                  uint64_t& esId) {
    QN_PLAIN(eventStream_create(request, target, evSrcId, ecInstId, options, esId));
}

OrviErrorCode OrviCallAdapter::eventStream_create(OrviRequest& request, uint64_t target,
                                                  uint64_t evSrcId, uint64_t ecInstId,
                                                  const OrviEventStreamCreateOptions& options,
                                                  uint64_t& esId) {
    return callFunction(
        client_, throwOnError_, request, "eventStream_create", target,
        [&](OrviU64JsonWriterScope& p) {
            p.addMember(kEvSrcId, evSrcId);
            p.addMember(kEcInstId, ecInstId);
            if (options.fields) p.addMember(kFields, *options.fields);
            if (!options.ecFunc.empty()) p.addMember(kEcFunc, options.ecFunc);
            if (options.counter) p.addMember(kCounter, true);
            if (options.startVal != 0) p.addMember(kStartVal, options.startVal);
            if (options.counterMode) {
                const OrviEventCounterMode& m = *options.counterMode;
                p.addMemberName(kCounterMode);
                OrviU64JsonWriterScope mode = p.writer().beginObject();
                if (m.overflowReload) mode.addMember(OrviU64JsonKey("overflowReload"), true);
                if (m.overflowDisableTrace)
                    mode.addMember(OrviU64JsonKey("overflowDisableTrace"), true);
                if (m.overflowStopSim) mode.addMember(OrviU64JsonKey("overflowStopSim"), true);
                if (m.overflowTrace) mode.addMember(OrviU64JsonKey("overflowTrace"), true);
                if (m.nonOverflowTrace) mode.addMember(OrviU64JsonKey("nonOverflowTrace"), true);
            }
            if (options.disable) p.addMember(kDisable, true);
            if (options.ringBuffer) p.addMember(kRingBuffer, true);
            if (options.syncEc) p.addMember(kSyncEc, true);
        },
        [&](OrviU64JsonReader& r) { esId = r.readU64(); });
}

OrviErrorCode OrviCallAdapter::eventStream_disable(uint64_t target, uint64_t esId) {
    QN_PLAIN(eventStream_disable(request, target, esId));
}
OrviErrorCode OrviCallAdapter::eventStream_disable(OrviRequest& request, uint64_t target,
                                                   uint64_t esId) {
    return callFunction(
        client_, throwOnError_, request, "eventStream_disable", target,
        [&](OrviU64JsonWriterScope& p) { p.addMember(kEsId, esId); }, NoResult());
}

OrviErrorCode OrviCallAdapter::eventStream_enable(uint64_t target, uint64_t esId) {
    QN_PLAIN(eventStream_enable(request, target, esId));
}
OrviErrorCode OrviCallAdapter::eventStream_enable(OrviRequest& request, uint64_t target,
                                                  uint64_t esId) {
    return callFunction(
        client_, throwOnError_, request, "eventStream_enable", target,
        [&](OrviU64JsonWriterScope& p) { p.addMember(kEsId, esId); }, NoResult());
}

OrviErrorCode OrviCallAdapter::event_getEventSource(uint64_t target, const std::string& name,
                                                    uint64_t& evSrcId, OrviValue* sourceInfo) {
    QN_PLAIN(event_getEventSource(request, target, name, evSrcId, sourceInfo));
}
OrviErrorCode OrviCallAdapter::event_getEventSource(OrviRequest& request, uint64_t target,
                                                    const std::string& name, uint64_t& evSrcId,
                                                    OrviValue* sourceInfo) {
    return callFunction(
        client_, throwOnError_, request, "event_getEventSource", target,
        [&](OrviU64JsonWriterScope& p) { p.addMember(kName, name); },
        [&](OrviU64JsonReader& r) {
            OrviU64JsonReader whole = r;
            OrviU64JsonObjectReader object = r.openObject();
            std::string sourceName;
            object.getString(kName, sourceName);
            object.getU64(kEvSrcId, evSrcId);
            if (sourceInfo) readValue(whole, *sourceInfo);
        });
}

OrviErrorCode OrviCallAdapter::image_loadDataRead(uint64_t target, uint64_t tag, uint64_t position,
                                                  uint64_t size, bool end,
                                                  std::vector<uint64_t>& data, uint64_t& dataSize) {
    QN_PLAIN(image_loadDataRead(request, target, tag, position, size, end, data, dataSize));
}
OrviErrorCode OrviCallAdapter::image_loadDataRead(OrviRequest& request, uint64_t target,
                                                  uint64_t tag, uint64_t position, uint64_t size,
                                                  bool end, std::vector<uint64_t>& data,
                                                  uint64_t& dataSize) {
    return callFunction(
        client_, throwOnError_, request, "image_loadDataRead", target,
        [&](OrviU64JsonWriterScope& p) {
            p.addMember(kTag, tag);
            p.addMember(kPosition, position);
            p.addMember(kSize, size);
            if (end) p.addMember(kEnd, true);
        },
        [&](OrviU64JsonReader& r) {
            OrviU64JsonObjectReader object = r.openObject();
            std::vector<uint64_t> words;
            uint64_t n = 0;
            object.getU64Array(kData, words);
            object.getU64(kSize, n);
            data.swap(words);
            dataSize = n;
        });
}

OrviErrorCode OrviCallAdapter::instanceRegistry_getList(const std::string& prefix,
                                                        std::vector<InstanceInfo>& list) {
    QN_PLAIN(instanceRegistry_getList(request, prefix, list));
}
OrviErrorCode OrviCallAdapter::instanceRegistry_getList(OrviRequest& request,
                                                        const std::string& prefix,
                                                        std::vector<InstanceInfo>& list) {
    return callFunction(
        client_, throwOnError_, request, "instanceRegistry_getList", 0,
        [&](OrviU64JsonWriterScope& p) {
            if (!prefix.empty()) p.addMember(kPrefix, prefix);
        },
        [&](OrviU64JsonReader& r) { readInstanceInfoList(r, list); });
}

OrviErrorCode OrviCallAdapter::instanceRegistry_registerInstance(const std::string& instName,
                                                                 uint64_t channelId, bool uniquify,
                                                                 InstanceInfo& info) {
    QN_PLAIN(instanceRegistry_registerInstance(request, instName, channelId, uniquify, info));
}
OrviErrorCode OrviCallAdapter::instanceRegistry_registerInstance(OrviRequest& request,
                                                                 const std::string& instName,
                                                                 uint64_t channelId, bool uniquify,
                                                                 InstanceInfo& info) {
    return callFunction(
        client_, throwOnError_, request, "instanceRegistry_registerInstance", 0,
        [&](OrviU64JsonWriterScope& p) {
            p.addMember(kInstName, instName);
            p.addMember(kChannelId, channelId);
            if (uniquify) p.addMember(kUniquify, true);
        },
        [&](OrviU64JsonReader& r) { readInstanceInfo(r, info); });
}

OrviErrorCode OrviCallAdapter::instanceRegistry_unregisterInstance(uint64_t aInstId) {
    QN_PLAIN(instanceRegistry_unregisterInstance(request, aInstId));
}
OrviErrorCode OrviCallAdapter::instanceRegistry_unregisterInstance(OrviRequest& request,
                                                                   uint64_t aInstId) {
    return callFunction(
        client_, throwOnError_, request, "instanceRegistry_unregisterInstance", 0,
        [&](OrviU64JsonWriterScope& p) { p.addMember(kAInstId, aInstId); }, NoResult());
}

OrviErrorCode OrviCallAdapter::instance_checkFunctionSupport(
    uint64_t target, const std::vector<OrviFunctionSupportQuery>& functions, bool& supported) {
    QN_PLAIN(instance_checkFunctionSupport(request, target, functions, supported));
}
OrviErrorCode OrviCallAdapter::instance_checkFunctionSupport(
    OrviRequest& request, uint64_t target, const std::vector<OrviFunctionSupportQuery>& functions,
    bool& supported) {
    return callFunction(
        client_, throwOnError_, request, "instance_checkFunctionSupport", target,
        [&](OrviU64JsonWriterScope& p) {
            p.addMemberName(kFunctions);
            OrviU64JsonWriterScope array = p.writer().beginArray();
            for (const OrviFunctionSupportQuery& f : functions) {
                array.beginElement();
                OrviU64JsonWriterScope object = p.writer().beginObject();
                object.addMember(kName, f.name);
                if (!f.args.empty()) object.addMember(kArgs, f.args);
            }
        },
        [&](OrviU64JsonReader& r) { supported = r.readBool(); });
}

static void writeAttrib(OrviU64JsonWriterScope& p, const OrviValue& attrib) {
    if (attrib.getType() == OrviValue::Object) p.addMember(kAttrib, attrib);
}

OrviErrorCode OrviCallAdapter::memory_read(uint64_t target, uint64_t spaceId, uint64_t address,
                                           uint64_t byteWidth, uint64_t count,
                                           const OrviValue& attrib, std::vector<uint64_t>& data,
                                           OrviValue& error) {
    QN_PLAIN(memory_read(request, target, spaceId, address, byteWidth, count, attrib, data, error));
}
OrviErrorCode OrviCallAdapter::memory_read(OrviRequest& request, uint64_t target, uint64_t spaceId,
                                           uint64_t address, uint64_t byteWidth, uint64_t count,
                                           const OrviValue& attrib, std::vector<uint64_t>& data,
                                           OrviValue& error) {
    return callFunction(
        client_, throwOnError_, request, "memory_read", target,
        [&](OrviU64JsonWriterScope& p) {
            p.addMember(kSpaceId, spaceId);
            p.addMember(kAddress, address);
            p.addMember(kByteWidth, byteWidth);
            p.addMember(kCount, count);
            writeAttrib(p, attrib);
        },
        [&](OrviU64JsonReader& r) {
            OrviU64JsonObjectReader object = r.openObject();
            std::vector<uint64_t> words;
            object.getU64Array(kData, words);
            OrviValue e;
            object.getOptionalValue(kError, e);
            data.swap(words);
            error = e;
        });
}

OrviErrorCode OrviCallAdapter::memory_write(uint64_t target, uint64_t spaceId, uint64_t address,
                                            uint64_t byteWidth, uint64_t count,
                                            const std::vector<uint64_t>& data,
                                            const OrviValue& attrib, OrviValue& error) {
    QN_PLAIN(
        memory_write(request, target, spaceId, address, byteWidth, count, data, attrib, error));
}
OrviErrorCode OrviCallAdapter::memory_write(OrviRequest& request, uint64_t target, uint64_t spaceId,
                                            uint64_t address, uint64_t byteWidth, uint64_t count,
                                            const std::vector<uint64_t>& data,
                                            const OrviValue& attrib, OrviValue& error) {
    return callFunction(
        client_, throwOnError_, request, "memory_write", target,
        [&](OrviU64JsonWriterScope& p) {
            p.addMember(kSpaceId, spaceId);
            p.addMember(kAddress, address);
            p.addMember(kByteWidth, byteWidth);
            p.addMember(kCount, count);
            p.addMember(kData, data);
            writeAttrib(p, attrib);
        },
        [&](OrviU64JsonReader& r) {
            OrviU64JsonObjectReader object = r.openObject();
            OrviValue e;
            object.getOptionalValue(kError, e);
            error = e;
        });
}

OrviErrorCode OrviCallAdapter::perInstanceExecution_getState(uint64_t target, bool& enable) {
    QN_PLAIN(perInstanceExecution_getState(request, target, enable));
}
OrviErrorCode OrviCallAdapter::perInstanceExecution_getState(OrviRequest& request, uint64_t target,
                                                             bool& enable) {
    return callFunction(client_, throwOnError_, request, "perInstanceExecution_getState", target,
                        NoArgs(), [&](OrviU64JsonReader& r) {
                            OrviU64JsonObjectReader object = r.openObject();
                            bool e = false;
                            object.getOptionalBool(kEnable, e);
                            enable = e;
                        });
}

OrviErrorCode OrviCallAdapter::perInstanceExecution_setState(uint64_t target, bool enable) {
    QN_PLAIN(perInstanceExecution_setState(request, target, enable));
}
OrviErrorCode OrviCallAdapter::perInstanceExecution_setState(OrviRequest& request, uint64_t target,
                                                             bool enable) {
    return callFunction(
        client_, throwOnError_, request, "perInstanceExecution_setState", target,
        [&](OrviU64JsonWriterScope& p) { p.addMember(kEnable, enable); }, NoResult());
}

OrviErrorCode OrviCallAdapter::plugin_getInstantiationParameterInfo(uint64_t target,
                                                                    OrviValue& parameters) {
    QN_PLAIN(plugin_getInstantiationParameterInfo(request, target, parameters));
}
OrviErrorCode OrviCallAdapter::plugin_getInstantiationParameterInfo(OrviRequest& request,
                                                                    uint64_t target,
                                                                    OrviValue& parameters) {
    return callFunction(client_, throwOnError_, request, "plugin_getInstantiationParameterInfo",
                        target, NoArgs(), [&](OrviU64JsonReader& r) { readValue(r, parameters); });
}

OrviErrorCode OrviCallAdapter::plugin_instantiate(
    uint64_t target, const std::string& instName,
    const std::vector<OrviInstantiationParameterArgument>& values, bool& success,
    OrviValue& errors) {
    QN_PLAIN(plugin_instantiate(request, target, instName, values, success, errors));
}
OrviErrorCode OrviCallAdapter::plugin_instantiate(
    OrviRequest& request, uint64_t target, const std::string& instName,
    const std::vector<OrviInstantiationParameterArgument>& values, bool& success,
    OrviValue& errors) {
    return callFunction(
        client_, throwOnError_, request, "plugin_instantiate", target,
        [&](OrviU64JsonWriterScope& p) {
            p.addMember(kInstName, instName);
            p.addMemberName(kParamValues);
            OrviU64JsonWriterScope array = p.writer().beginArray();
            for (const OrviInstantiationParameterArgument& v : values) {
                array.beginElement();
                OrviU64JsonWriterScope object = p.writer().beginObject();
                object.addMember(kName, v.name);
                object.addMember(kValue, v.value);
            }
        },
        [&](OrviU64JsonReader& r) {
            OrviU64JsonObjectReader object = r.openObject();
            bool s = false;
            OrviValue e;
            object.getBool(kSuccess, s);
            object.getValue(kErrors, e);
            success = s;
            errors = e;
        });
}

OrviErrorCode OrviCallAdapter::plugin_load(const std::string& path,
                                           std::vector<InstanceInfo>& instances) {
    QN_PLAIN(plugin_load(request, path, instances));
}
OrviErrorCode OrviCallAdapter::plugin_load(OrviRequest& request, const std::string& path,
                                           std::vector<InstanceInfo>& instances) {
    return callFunction(
        client_, throwOnError_, request, "plugin_load", 0,
        [&](OrviU64JsonWriterScope& p) { p.addMember(kPath, path); },
        [&](OrviU64JsonReader& r) { readInstanceInfoList(r, instances); });
}

OrviErrorCode OrviCallAdapter::getSimulationTime(uint64_t target, OrviSimulationTime& time) {
    QN_PLAIN(getSimulationTime(request, target, time));
}
OrviErrorCode OrviCallAdapter::getSimulationTime(OrviRequest& request, uint64_t target,
                                                 OrviSimulationTime& time) {
    return callFunction(client_, throwOnError_, request, "simulationTime_get", target, NoArgs(),
                        [&](OrviU64JsonReader& r) {
                            OrviU64JsonObjectReader object = r.openObject();
                            OrviSimulationTime t;
                            object.getU64(kTicks, t.ticks);
                            object.getU64(kTickHz, t.tickHz);
                            object.getBool(kRunning, t.running);
                            time = t;
                        });
}

OrviErrorCode OrviCallAdapter::simulationTime_stop(uint64_t target) {
    QN_PLAIN(simulationTime_stop(request, target));
}
OrviErrorCode OrviCallAdapter::simulationTime_stop(OrviRequest& request, uint64_t target) {
    return callFunction(client_, throwOnError_, request, "simulationTime_stop", target, NoArgs(),
                        NoResult());
}

OrviErrorCode OrviCallAdapter::tcpServer_getPort(uint16_t& port) {
    QN_PLAIN(tcpServer_getPort(request, port));
}
OrviErrorCode OrviCallAdapter::tcpServer_getPort(OrviRequest& request, uint16_t& port) {
    return callFunction(client_, throwOnError_, request, "tcpServer_getPort", 0, NoArgs(),
                        [&](OrviU64JsonReader& r) { port = uint16_t(r.readU64()); });
}

OrviErrorCode OrviCallAdapter::tcpServer_start(uint16_t minPort, uint16_t maxPort, uint16_t& port) {
    QN_PLAIN(tcpServer_start(request, minPort, maxPort, port));
}
OrviErrorCode OrviCallAdapter::tcpServer_start(OrviRequest& request, uint16_t minPort,
                                               uint16_t maxPort, uint16_t& port) {
    return callFunction(
        client_, throwOnError_, request, "tcpServer_start", 0,
        [&](OrviU64JsonWriterScope& p) {
            p.addMember(kMinPort, uint64_t(minPort));
            p.addMember(kMaxPort, uint64_t(maxPort));
        },
        [&](OrviU64JsonReader& r) { port = uint16_t(r.readU64()); });
}

OrviErrorCode OrviCallAdapter::tcpServer_stop() { QN_PLAIN(tcpServer_stop(request)); }
OrviErrorCode OrviCallAdapter::tcpServer_stop(OrviRequest& request) {
    return callFunction(client_, throwOnError_, request, "tcpServer_stop", 0, NoArgs(), NoResult());
}

#undef QN_PLAIN

}  // namespace r0master
}  // namespace orvi
