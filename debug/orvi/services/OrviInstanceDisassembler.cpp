#include "debug/orvi/services/OrviInstanceDisassembler.h"

#include "debug/orvi/services/OrviInstanceServiceHost.h"
#include "debug/orvi/services/OrviServiceCall.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kName("name");
constexpr OrviU64JsonKey kDescr("descr");
constexpr OrviU64JsonKey kAddr("addr");
constexpr OrviU64JsonKey kOpcode("opcode");
constexpr OrviU64JsonKey kDisass("disass");
constexpr OrviU64JsonKey kSpaceId("spaceId");
constexpr OrviU64JsonKey kAddress("address");
constexpr OrviU64JsonKey kMaxAddr("maxAddr");
constexpr OrviU64JsonKey kAttrib("attrib");
constexpr OrviU64JsonKey kCount("count");
constexpr OrviU64JsonKey kMode("mode");
constexpr OrviU64JsonKey kContext("context");
constexpr OrviU64JsonKey kByteWidth("byteWidth");
constexpr OrviU64JsonKey kData("data");
constexpr OrviU64JsonKey kError("error");
}  // namespace

void writeU64Json(OrviU64JsonWriter& writer, const DisassemblyMode& mode) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kName, mode.name);
    scope.addMember(kDescr, mode.description);
}

void writeU64Json(OrviU64JsonWriter& writer, const DisassemblyLine& line) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kAddr, line.addr);
    scope.addMember(kOpcode, line.opcode);
    scope.addMember(kDisass, line.disass);
}

OrviInstanceDisassembler::OrviInstanceDisassembler(OrviServiceHost* instance) {
    if (instance) attachTo(*instance);
}

OrviInstanceDisassembler::OrviInstanceDisassembler(OrviInstance& instance) { attachTo(instance); }

void OrviInstanceDisassembler::attachTo(OrviInstance& instance) {
    ownedHost_.reset(new OrviInstanceServiceHost(instance));
    attachTo(*ownedHost_);
}

void OrviInstanceDisassembler::attachTo(OrviServiceHost& instance) {
    instance_ = &instance;
    instance.registerFunction("disassembler_getModes", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) { getModes(r); }));
    instance.registerFunction(
        "disassembler_getCurrentMode", kOwnerTypeName,
        makeServiceHandler([this](OrviServiceRequest& r) { getCurrentMode(r); }));
    instance.registerFunction(
        "disassembler_getDisassembly", kOwnerTypeName,
        makeServiceHandler([this](OrviServiceRequest& r) { getDisassembly(r); }));
    instance.registerFunction(
        "disassembler_disassembleOpcode", kOwnerTypeName,
        makeServiceHandler([this](OrviServiceRequest& r) { disassembleOpcode(r); }));
}

std::string OrviInstanceDisassembler::checkMode(const std::string& mode) {
    if (mode == kCurrentMode) {
        // The current mode is whatever the model names; its code is not looked at.
        std::string current;
        currentMode_(current);
        return current;
    }
    for (const DisassemblyMode& m : modes_)
        if (m.name == mode) return mode;
    throw orviServiceError(E_unknown_disassembly_mode, kModeNotSupported);
}

void OrviInstanceDisassembler::getModes(OrviServiceRequest& request) {
    OrviU64JsonWriter& w = request.beginResult();
    OrviU64JsonWriterScope array = w.beginArray();
    for (const DisassemblyMode& m : modes_) {
        array.beginElement();
        writeU64Json(w, m);
    }
}

void OrviInstanceDisassembler::getCurrentMode(OrviServiceRequest& request) {
    std::string mode;
    OrviErrorCode code = currentMode_(mode);
    if (code != E_ok) throw orviServiceError(code, kCurrentModeFailed);
    request.beginResult().writeString(mode);
}

void OrviInstanceDisassembler::getDisassembly(OrviServiceRequest& request) {
    uint64_t spaceId = request.getArgU64(kSpaceId);
    uint64_t address = request.getArgU64(kAddress);
    uint64_t maxAddr = ~uint64_t(0);
    request.getOptionalArgU64(kMaxAddr, maxAddr);
    OrviValueMap attrib;
    request.getOptionalArgObject(kAttrib, attrib);
    uint64_t count = request.getArgU64(kCount);
    if (count == 0) throw orviServiceError(E_data_size_error, kCountZero);
    std::string mode = checkMode(request.getArgString(kMode));

    if (!instance_) throw orviServiceError(E_not_connected, kDisassemblyFailed);
    OrviRequest call;
    call.beginRequest("memory_read", instance_->getInstId());
    call.params().addMember(kSpaceId, spaceId);
    call.params().addMember(kAddress, address);
    call.params().addMember(kByteWidth, uint64_t(1));
    call.params().addMember(kCount, count);
    OrviErrorCode code = callAndWait(*instance_, call);
    if (code != E_ok) throw OrviErrorExceptionString(code, call.getErrorMessage(), std::string());
    MemoryReadResult bytes;
    OrviU64JsonReader result = call.resultReader();
    if (!result.atEnd() && result.peekType() == OrviValue::Object) {
        OrviU64JsonObjectReader object = result.openObject();
        if (object.findMember(kData)) object.getU64Array(kData, bytes.data);
        if (object.findMember(kError)) object.getU64Array(kError, bytes.error);
    }
    // Never more than the bytes asked for, whatever the answer held.
    size_t words = size_t(count / 8 + (count % 8 != 0));
    if (bytes.data.size() > words) bytes.data.resize(words);

    std::vector<DisassemblyLine> lines;
    code = disassembly_(address, mode, bytes, count, maxAddr, lines);
    if (code != E_ok) throw orviServiceError(code, kDisassemblyFailed);
    OrviU64JsonWriter& w = request.beginResult();
    OrviU64JsonWriterScope array = w.beginArray();
    for (const DisassemblyLine& line : lines) {
        array.beginElement();
        writeU64Json(w, line);
    }
}

void OrviInstanceDisassembler::disassembleOpcode(OrviServiceRequest& request) {
    uint64_t address = request.getArgU64(kAddress);
    std::vector<uint64_t> opcode;
    request.getArgU64Array(kOpcode, opcode);
    OrviValueMap context;
    request.getOptionalArgObject(kContext, context);
    std::string mode = checkMode(request.getArgString(kMode));
    DisassemblyLine line;
    OrviErrorCode code = opcode_(opcode, address, mode, context, line);
    if (code != E_ok) throw orviServiceError(code, kOpcodeFailed);
    writeU64Json(request.beginResult(), line);
}

}  // namespace r0master
}  // namespace orvi
