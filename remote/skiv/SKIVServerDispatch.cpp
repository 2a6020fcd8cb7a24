// The remote call handler of SKIVServer: decodes one call packet, performs it on the target (or
// on the profiling side, the disassembler, the broker or the selected simulation) and sends the
// one reply.
//
// Every reply is written twice by the same code: once over no buffer to learn its exact size,
// then into a buffer of that size. No buffer the client's counts ask for, and no reply, may pass
// the frame limit: such a call answers status 6 before anything is allocated. Arguments that run
// past the payload answer status 3 (calls whose reply has no status get no reply). A call the
// server cannot serve (no cache line size, no buffer) is answered too: its status says why, and
// the server's line on standard error says what was missing.
#include "remote/skiv/SKIVServerDispatch.h"

#include <cstdio>
#include <new>

namespace ksnapi {

namespace {

void unserved(const char* what, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", what, why.c_str());
}

std::string statusName(SKIVReturn_t status) {
    const char* name = SKIVStatusName(status);
    return name ? name : "status " + std::to_string(status);
}

}  // namespace

void SKIVServer::handleRequest(const RequestPacket& packet) {
    m_reply.request = packet;
    Dispatch(*this, packet).run();
}

void SKIVServer::Dispatch::run() {
    uint32_t first = 0;
    M::readU32(r, first);
    if (channel && channel->getVersion() >= V::k7_1 && first == SKIVCallSender::kSequenceWord) {
        hasSequence = true;
        M::readU32(r, sequence);
        M::readU32(r, first);  // the kind
    }
    M::readU32(r, code);
    if (r.failed()) return;  // not even a call code to answer

    if (code <= 1 || (code >= 4 && code <= 5)) return interfaceCall(code);
    if (code == 6) return bypassCall();
    if (targetCall(code) || memoryCall(code) || registerCall(code) || cacheCall(code) ||
        parameterCall(code) || profilingCall(code) || disassemblerCall(code) || serverCall(code) ||
        brokerCall(code))
        return;
    replyStatus(SKIV_STATUS_UnknownCommand);
}

// ---- Interface calls ----

void SKIVServer::Dispatch::interfaceCall(uint32_t c) {
    SKIVWrapperHostInterface* host = s.m_wrapperHost;
    switch (c) {
        case 0: {  // LORV_XFACE_ADDREF
            uint16_t count = 1;
            const SKIVReturn_t status = host ? host->addRef(&count) : SKIV_STATUS_GeneralError;
            reply([&](SKIVWireWriter& w) {
                M::writeU16(w, count);
                M::writeU32(w, status);
            });
            return;
        }
        case 1: {  // LORV_XFACE_RELEASE
            uint16_t count = 0;
            M::readU16(r, count);
            if (!argumentsOk()) return;
            const SKIVReturn_t status = host ? host->release(count) : SKIV_STATUS_GeneralError;
            reply([&](SKIVWireWriter& w) {
                M::writeU16(w, count);
                M::writeU32(w, status);
            });
            if (host && s.m_version.load() < V::k7_1) host->afterRelease();
            return;
        }
        case 4: {  // LORV_XFACE_ADDCALLBACK
            uint8_t enable[SKIV_CB_Last] = {};
            // The two profiling enables came with 2.1; a 2.0 client leaves them off.
            M::readRaw(r, enable, s.m_version.load() == V::k2_0 ? 14u : uint32_t(SKIV_CB_Last));
            if (!argumentsOk()) return;
            s.addCallback(channel, enable);
            replyStatus(s.m_registeredWithTarget ? SKIV_STATUS_OK : SKIV_STATUS_CmdNotSupported);
            return;
        }
        case 5:  // LORV_XFACE_REMOVECALLBACK
            s.removeClient(channel);
            replyStatus(SKIV_STATUS_OK);
            return;
    }
}

void SKIVServer::Dispatch::bypassCall() {
    uint32_t commandLength = 0, maxResponseLength = 0;
    M::readU32(r, commandLength);
    if (commandLength > kBypassCommandSize) return replyStatus(SKIV_STATUS_IllegalArgument);
    std::string text;
    M::readTextB(r, commandLength, text);
    M::readU32(r, maxResponseLength);
    if (!argumentsOk()) return;

    auto answer = [&](uint32_t responseLength, const char* response, SKIVReturn_t status) {
        reply([&](SKIVWireWriter& w) {
            if (response)
                M::writeRaw(w, response, responseLength);
            else
                w.fill(0, responseLength);
            M::writeU32(w, status);
        });
    };

    if (startsWith(text, kVersionCommand)) {
        const uint32_t v = M::versionFromText(text.c_str() + std::strlen(kVersionCommand));
        s.m_version = v;
        s.m_marshaller.setVersion(v);
        if (s.m_wrapperHost) s.m_wrapperHost->setProtocolVersion(v);
        if (channel) channel->setVersion(v);
        return answer(0, nullptr, SKIV_STATUS_OK);
    }
    if (!fits(maxResponseLength, 1) || maxResponseLength > kReplyLimit - 256)
        return answer(0, nullptr, SKIV_STATUS_InsufficientResources);
    if (startsWith(text, kAcceptsAppliInput)) {
        const size_t colon = text.find(':');
        s.acceptAppliInput(channel,
                           colon == std::string::npos ? kDefaultInputName : text.substr(colon + 1));
        return answer(maxResponseLength, nullptr, SKIV_STATUS_OK);
    }
    // Loading code from a host path is for local debuggers only.
    if (startsWith(text, "LoadApp:") && !(channel && channel->isPeerLoopback()))
        return answer(maxResponseLength, nullptr, SKIV_STATUS_PermissionDenied);

    std::vector<char> command(kBypassCommandSize, 0);
    std::memcpy(command.data(), text.data(), text.size());
    std::vector<char> response(size_t(maxResponseLength) + 1, 0);  // never null
    const SKIVReturn_t status =
        target().SKIVXfaceBypass(commandLength, command.data(), maxResponseLength, response.data());
    answer(maxResponseLength, response.data(), status);
}

// ---- Target features, breakpoints, execution, applications ----

bool SKIVServer::Dispatch::targetCall(uint32_t c) {
    SKIV& t = target();
    auto statusOnly = [&](SKIVReturn_t status) { replyStatus(status); };
    auto readU32 = [&]() {
        uint32_t v = 0;
        M::readU32(r, v);
        return v;
    };
    switch (c) {
        case 2: {  // LORV_XFACE_GETFEATURES
            SKIVTargetFeatures_t features(nullptr, nullptr, 0, false, false, 0, 0, 0, 0, 0, 0,
                                          0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu, nullptr, nullptr, false);
            const SKIVReturn_t status = t.SKIVXfaceGetFeatures(&features);
            reply([&](SKIVWireWriter& w) {
                M::writeTargetFeatures(w, features);
                M::writeU32(w, status);
            });
            return true;
        }
        case 3: {  // LORV_XFACE_GETERROR
            const uint32_t maxLength = readU32();
            if (!argumentsOk()) return true;
            if (maxLength > kReplyLimit - 256) {
                reply([&](SKIVWireWriter& w) {
                    M::writeU32(w, 0);
                    M::writeByte(w, 0);
                    M::writeU32(w, SKIV_STATUS_InsufficientResources);
                });
                return true;
            }
            std::vector<char> message(size_t(maxLength) + 1, 0);
            uint32_t actual = 0;
            const SKIVReturn_t status = t.SKIVXfaceGetError(maxLength, &actual, message.data());
            const uint32_t n = status == SKIV_STATUS_OK ? actual : 0;
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, n);
                M::writeTextZ(w, n, message.data(), maxLength);
                M::writeU32(w, status);
            });
            return true;
        }
        case 145: {  // SKIV_GET_TARGET_INFO
            SKIVTargetInfo_t info;
            const SKIVReturn_t status = t.SKIVGetTargetInfo(&info);
            reply([&](SKIVWireWriter& w) {
                M::writeTargetInfo(w, info);
                M::writeU32(w, status);
            });
            return true;
        }
        case 129:  // LORV_GET_DISASSEMBLER
            reply([&](SKIVWireWriter& w) {
                M::writeByte(w, 1);
                M::writeU32(w, SKIV_STATUS_OK);
            });
            return true;
        case 7: {  // LORV_BPT_GETLIST
            const uint32_t start = readU32(), desired = readU32();
            if (!argumentsOk()) return true;
            list<SKIVBptDescription_t>(
                desired, Order::CountRecordsStatus,
                [&](uint32_t* actual, SKIVBptDescription_t* out) {
                    return t.SKIVBptGetList(start, desired, actual, out);
                },
                M::writeBptDescription);
            return true;
        }
        case 8: {  // LORV_BPT_SET
            SKIVBptRequest_t request;
            request.useFormalCondition = true;
            M::readBptRequest(r, request);
            if (!argumentsOk()) return true;
            uint32_t breakpoint = 0;
            const SKIVReturn_t status = t.SKIVBptSet(&request, &breakpoint);
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, breakpoint);
                M::writeU32(w, status);
            });
            return true;
        }
        case 9: {  // LORV_BPT_CLEAR
            const uint32_t id = readU32();
            if (argumentsOk()) statusOnly(t.SKIVBptClear(id));
            return true;
        }
        case 10: {  // LORV_BPT_CONFIGURE
            const uint32_t id = readU32(), configuration = readU32();
            if (argumentsOk())
                statusOnly(t.SKIVBptConfigure(id, SKIVBptConfigure_t(configuration)));
            return true;
        }
        case 138: {  // SKIV_BPT_READ
            const uint32_t id = readU32();
            if (!argumentsOk()) return true;
            SKIVBptRequest_t request;
            request.useFormalCondition = true;
            const SKIVReturn_t status = t.SKIVBptRead(id, &request);
            reply([&](SKIVWireWriter& w) {
                M::writeBptRequest(w, request);
                M::writeU32(w, status);
            });
            return true;
        }
        case 11:    // LORV_EXEC_GETMODES
        case 12: {  // LORV_EXEC_GETRESETLEVELS
            const uint32_t start = readU32(), desired = readU32();
            if (!argumentsOk()) return true;
            list<SKIVExecMode_t>(
                desired, Order::CountRecordsStatus,
                [&](uint32_t* actual, SKIVExecMode_t* out) {
                    return c == 11 ? t.SKIVExecGetModes(start, desired, actual, out)
                                   : t.SKIVExecGetResetLevels(start, desired, actual, out);
                },
                c == 11 ? M::writeExecMode : M::writeResetLevel);
            return true;
        }
        case 13: {  // LORV_EXEC_SETMODE
            const uint32_t mode = readU32();
            if (argumentsOk()) statusOnly(t.SKIVExecSetMode(mode));
            return true;
        }
        case 14: {  // LORV_EXEC_GETMODE
            uint32_t mode = 0;
            const SKIVReturn_t status = t.SKIVExecGetMode(&mode);
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, mode);
                M::writeU32(w, status);
            });
            return true;
        }
        case 15: {  // LORV_EXEC_SINGLESTEP
            const uint32_t count = readU32();
            uint8_t stepCycle = 0, stepOver = 0;
            M::readByte(r, stepCycle);
            M::readByte(r, stepOver);
            if (argumentsOk()) statusOnly(t.SKIVExecSingleStep(count, stepCycle, stepOver));
            return true;
        }
        case 16: {  // LORV_EXEC_RESET
            const uint32_t level = readU32();
            if (argumentsOk()) statusOnly(t.SKIVExecReset(level));
            return true;
        }
        case 17:  // LORV_EXEC_CONTINUE
            statusOnly(t.SKIVExecContinue());
            return true;
        case 18:  // LORV_EXEC_STOP
            statusOnly(t.SKIVExecStop());
            return true;
        case 19: {  // LORV_EXEC_GETEXCEPTIONS
            const uint32_t start = readU32(), desired = readU32();
            if (!argumentsOk()) return true;
            list<SKIVException_t>(
                desired, Order::CountRecordsStatus,
                [&](uint32_t* actual, SKIVException_t* out) {
                    return t.SKIVExecGetExceptions(start, desired, actual, out);
                },
                M::writeException);
            return true;
        }
        case 20: {  // LORV_EXEC_ASSERTEXCEPTION
            const uint32_t exception = readU32(), action = readU32();
            if (argumentsOk())
                statusOnly(t.SKIVExecAssertException(exception, SKIVExceptionAction_t(action)));
            return true;
        }
        case 21: {  // LORV_EXEC_GETPIPESTAGES
            const uint32_t start = readU32(), desired = readU32();
            if (!argumentsOk()) return true;
            list<SKIVPipeStage_t>(
                desired, Order::CountRecordsStatus,
                [&](uint32_t* actual, SKIVPipeStage_t* out) {
                    return t.SKIVExecGetPipeStages(start, desired, actual, out);
                },
                M::writePipeStage);
            return true;
        }
        case 110: {  // LORV_EXEC_GET_PIPE_STAGE_FIELDS
            const uint32_t start = readU32(), desired = readU32();
            if (!argumentsOk()) return true;
            list<SKIVPipeStageField_t>(
                desired, Order::CountRecordsStatus,
                [&](uint32_t* actual, SKIVPipeStageField_t* out) {
                    return t.SKIVExecGetPipeStageFields(start, desired, actual, out);
                },
                M::writePipeStageField);
            return true;
        }
        case 113: {  // LORV_EXEC_GET_INSTRUCTION_COUNT
            uint64_t count = 0;
            const SKIVReturn_t status = t.SKIVGetInstructionCount(&count);
            reply([&](SKIVWireWriter& w) {
                M::writeAddr(w, count);
                M::writeU32(w, status);
            });
            return true;
        }
        case 114: {  // LORV_EXEC_GET_CYCLE_COUNT
            uint8_t systemCycles = 0;
            M::readByte(r, systemCycles);
            if (!argumentsOk()) return true;
            uint64_t count = 0;
            const SKIVReturn_t status = t.SKIVGetCycleCount(&count, systemCycles != 0);
            reply([&](SKIVWireWriter& w) {
                M::writeAddr(w, count);
                M::writeU32(w, status);
            });
            return true;
        }
        case 115: {  // LORV_GET_PC
            const uint64_t pc = t.SKIVGetPC();
            reply([&](SKIVWireWriter& w) { M::writeAddr(w, pc); });
            return true;
        }
        case 116: {  // LORV_GET_PC2
            bool isVirtual = false;
            const uint64_t pc = t.SKIVGetPC(&isVirtual);
            reply([&](SKIVWireWriter& w) {
                M::writeBool(w, isVirtual);
                M::writeAddr(w, pc);
            });
            return true;
        }
        case 142: {  // SKIV_GET_COMMITED_PCS
            const uint32_t start = readU32(), desired = readU32();
            if (!argumentsOk()) return true;
            list<uint64_t>(
                desired, Order::CountRecordsStatus,
                [&](uint32_t* actual, uint64_t* out) {
                    return t.SKIVGetCommitedPCs(start, desired, actual, out);
                },
                [](SKIVWireWriter& w, uint64_t pc) { M::writeAddr(w, pc); });
            return true;
        }
        case 139: {  // SKIV_EXEC_GET_LOADED_APPLICATIONS
            const uint32_t start = readU32(), desired = readU32();
            const uint32_t nameLength = readU32(), parametersLength = readU32();
            if (!argumentsOk()) return true;
            const uint64_t names = uint64_t(desired) * nameLength;
            const uint64_t params = uint64_t(desired) * parametersLength;
            if (names + params > kReplyLimit - 256) {
                emptyList(Order::CountRecordsStatus, SKIV_STATUS_InsufficientResources);
                return true;
            }
            std::vector<char> nameBuffer(size_t(names) + 1, 0), paramBuffer(size_t(params) + 1, 0);
            uint32_t actual = 0;
            const SKIVReturn_t status =
                t.SKIVExecGetLoadedApplications(start, desired, &actual, nameBuffer.data(),
                                                nameLength, paramBuffer.data(), parametersLength);
            if (actual > desired) actual = desired;
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, actual);
                M::writeRaw(w, nameBuffer.data(), size_t(actual) * nameLength);
                M::writeRaw(w, paramBuffer.data(), size_t(actual) * parametersLength);
                M::writeU32(w, status);
            });
            return true;
        }
        case 140: {  // SKIV_EXEC_LOAD_APPLICATION
            std::string filename, parameters;
            uint8_t loadData = 0, verbose = 0;
            M::readTextP(r, filename);
            M::readByte(r, loadData);
            M::readByte(r, verbose);
            M::readTextP(r, parameters);
            if (!argumentsOk()) return true;
            // Loading code from a host path is for local debuggers only.
            if (!(channel && channel->isPeerLoopback()))
                statusOnly(SKIV_STATUS_PermissionDenied);
            else
                statusOnly(t.SKIVExecLoadApplication(filename.c_str(), loadData, verbose,
                                                     parameters.c_str()));
            return true;
        }
        case 141: {  // SKIV_EXEC_UNLOAD_APPLICATION
            std::string filename;
            M::readTextP(r, filename);
            if (argumentsOk()) statusOnly(t.SKIVExecUnloadApplication(filename.c_str()));
            return true;
        }
    }
    return false;
}

// ---- Memory and address translation ----

bool SKIVServer::Dispatch::memoryCall(uint32_t c) {
    SKIV& t = target();
    auto readU32 = [&]() {
        uint32_t v = 0;
        M::readU32(r, v);
        return v;
    };
    auto readSideEffects = [&]() {
        uint32_t v = 0;
        if (version() >= V::k6_0) {
            uint8_t b = 0;
            M::readByte(r, b);
            v = b;
        } else {
            M::readU32(r, v);
        }
        return uint8_t(v != 0);
    };
    switch (c) {
        case 22: {  // LORV_MEM_GETSPACES
            const uint32_t start = readU32(), desired = readU32();
            if (!argumentsOk()) return true;
            list<SKIVMemSpaceInfo_t>(
                desired, Order::CountRecordsStatus,
                [&](uint32_t* actual, SKIVMemSpaceInfo_t* out) {
                    return t.SKIVMemGetSpaces(start, desired, actual, out);
                },
                M::writeMemSpace);
            return true;
        }
        case 23: {  // LORV_MEM_GETBLOCKS
            const uint32_t space = readU32(), start = readU32(), desired = readU32();
            if (!argumentsOk()) return true;
            list<SKIVMemBlockInfo_t>(
                desired, Order::CountRecordsStatus,
                [&](uint32_t* actual, SKIVMemBlockInfo_t* out) {
                    return t.SKIVMemGetBlocks(space, start, desired, actual, out);
                },
                M::writeMemBlock);
            return true;
        }
        case 24: {  // LORV_MEM_WRITE
            SKIVFullAddress_t address;
            M::readFullAddress(r, address);
            const uint32_t units = readU32(), unitSize = readU32();
            const uint64_t size = uint64_t(units) * unitSize;
            static const uint8_t none = 0;
            const uint8_t* data = &none;
            if (size > r.remaining())
                r.fail();
            else if (size)
                data = r.take(size_t(size));
            const uint8_t sideEffects = readSideEffects();
            if (!argumentsOk()) return true;
            uint32_t written = 0;
            const SKIVReturn_t status =
                t.SKIVMemWrite(address, units, unitSize, data, &written, sideEffects);
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, written);
                M::writeU32(w, status);
            });
            return true;
        }
        case 25: {  // LORV_MEM_READ
            SKIVFullAddress_t address;
            M::readFullAddress(r, address);
            const uint32_t units = readU32(), unitSize = readU32();
            const uint8_t sideEffects = readSideEffects();
            if (!argumentsOk()) return true;
            const uint64_t size = uint64_t(units) * unitSize;
            if (size > kReplyLimit - 256) {
                emptyList(Order::CountRecordsStatus, SKIV_STATUS_InsufficientResources);
                return true;
            }
            std::vector<uint8_t> data;
            try {
                data.assign(size_t(size) + 1, 0);  // never empty: no null buffer
            } catch (const std::bad_alloc&) {
                unserved(kCannotAllocate, "out of memory");
                emptyList(Order::CountRecordsStatus, SKIV_STATUS_InsufficientResources);
                return true;
            }
            uint32_t read = 0;
            const SKIVReturn_t status =
                t.SKIVMemRead(address, units, unitSize, data.data(), &read, sideEffects);
            if (read > units) read = units;
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, read);
                M::writeRaw(w, data.data(), size_t(read) * unitSize);
                M::writeU32(w, status);
            });
            return true;
        }
        case 26: {  // LORV_MEM_GETOVERLAYS
            const uint32_t start = readU32(), desired = readU32();
            if (!argumentsOk()) return true;
            list<uint32_t>(
                desired, Order::CountRecordsStatus,
                [&](uint32_t* actual, uint32_t* out) {
                    return t.SKIVMemGetOverlays(start, desired, actual, out);
                },
                M::writeU32);
            return true;
        }
        case 117:    // LORV_VIRTUAL_TO_PHYSICAL
        case 118: {  // LORV_PHYSICAL_TO_VIRTUAL
            SKIVFullAddress_t address;
            M::readFullAddress(r, address);
            if (r.failed()) return true;  // no status to carry the failure
            const SKIVFullAddress_t result =
                c == 117 ? t.SKIVVirtualToPhysical(address) : t.SKIVPhysicalToVirtual(address);
            reply([&](SKIVWireWriter& w) { M::writeFullAddress(w, result); });
            return true;
        }
    }
    return false;
}

// ---- Registers ----

bool SKIVServer::Dispatch::registerCall(uint32_t c) {
    SKIV& t = target();
    auto readU32 = [&]() {
        uint32_t v = 0;
        M::readU32(r, v);
        return v;
    };
    // n register values from the packet; false (answered) when they cannot be there.
    auto readValues = [&](std::vector<SKIVRegValue_t>& values, uint32_t n) {
        if (!fits(n, sizeof(SKIVRegValue_t))) {
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, 0);
                M::writeU32(w, SKIV_STATUS_InsufficientResources);
            });
            return false;
        }
        if (n > r.remaining()) r.fail();       // every value takes at least a byte
        if (r.ok()) values.resize(n ? n : 1);  // never a null array
        for (uint32_t i = 0; i < n && r.ok(); ++i) M::readRegValue(r, values[i]);
        return true;
    };
    switch (c) {
        case 27: {  // LORV_REG_GETGROUPS
            const uint32_t start = readU32(), desired = readU32();
            if (!argumentsOk()) return true;
            list<SKIVRegGroup_t>(
                desired, Order::CountStatusRecords,
                [&](uint32_t* actual, SKIVRegGroup_t* out) {
                    return t.SKIVRegGetGroups(start, desired, actual, out);
                },
                M::writeRegGroup);
            return true;
        }
        case 28: {  // LORV_REG_GETMAP
            const uint32_t group = readU32(), start = readU32(), desired = readU32();
            if (!argumentsOk()) return true;
            list<SKIVRegInfo_t>(
                desired, Order::CountStatusRecords,
                [&](uint32_t* actual, SKIVRegInfo_t* out) {
                    return t.SKIVRegGetMap(group, start, desired, actual, out);
                },
                M::writeRegInfo);
            return true;
        }
        case 29: {  // LORV_REG_GETCOMPOUND
            const uint32_t reg = readU32(), start = readU32(), desired = readU32();
            if (!argumentsOk()) return true;
            list<uint32_t>(
                desired, Order::CountRecordsStatus,
                [&](uint32_t* actual, uint32_t* out) {
                    return t.SKIVRegGetCompound(reg, start, desired, actual, out);
                },
                M::writeU32);
            return true;
        }
        case 30: {  // LORV_REG_WRITE
            const uint32_t count = readU32();
            if (!argumentsOk()) return true;
            std::vector<SKIVRegValue_t> values;
            if (!readValues(values, count)) return true;
            const uint32_t sideEffects = readU32();
            if (!argumentsOk()) return true;
            uint32_t written = 0;
            const SKIVReturn_t status =
                t.SKIVRegWrite(count, values.data(), &written, sideEffects != 0);
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, written);
                M::writeU32(w, status);
            });
            return true;
        }
        case 31: {  // LORV_REG_READ
            const uint32_t count = readU32();
            if (!argumentsOk()) return true;
            std::vector<SKIVRegValue_t> values;
            if (!readValues(values, count)) return true;
            uint8_t sideEffects = 0;
            M::readByte(r, sideEffects);
            if (!argumentsOk()) return true;
            uint32_t read = 0;
            const SKIVReturn_t status =
                t.SKIVRegRead(count, values.data(), &read, sideEffects != 0);
            if (read > count) read = count;
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, read);
                for (uint32_t i = 0; i < read; ++i) M::writeRegValue(w, values[i]);
                M::writeU32(w, status);
            });
            return true;
        }
    }
    return false;
}

// ---- Caches ----

bool SKIVServer::Dispatch::cacheCall(uint32_t c) {
    if (c != 98 && c != 99 && c != 100) return false;
    SKIV& t = target();
    if (c == 98) {  // LORV_CACHE_GETINFO
        uint32_t space = 0;
        M::readU32(r, space);
        if (!argumentsOk()) return true;
        SKIVCacheInfo_t info;
        const SKIVReturn_t status = t.SKIVGetCacheInfo(space, &info);
        reply([&](SKIVWireWriter& w) {
            if (w.version() != V::k2_0) M::writeCacheGeometry(w, info);
            M::writeU32(w, status);
        });
        return true;
    }
    SKIVLocation_t location;
    uint32_t lines = 0;
    M::readLocation(r, location);
    M::readU32(r, lines);
    if (!argumentsOk()) return true;
    SKIVAddrComplete_t address;
    address.location = location;
    // Both calls answer a count, then (for a read, after the lines) the status: a call that
    // cannot be served gets no lines and a status that says why.
    auto refuse = [&](SKIVReturn_t status) {
        emptyList(Order::CountRecordsStatus, status);
        return true;
    };
    SKIVCacheInfo_t info;
    const SKIVReturn_t infoStatus = t.SKIVGetCacheInfo(location.spaceId, &info);
    if (infoStatus != SKIV_STATUS_OK || info.cacheLineSize == 0) {
        const std::string why = "the target has no cache in memory space " +
                                std::to_string(location.spaceId) +
                                (infoStatus != SKIV_STATUS_OK ? " (" + statusName(infoStatus) + ")"
                                                              : " (it reports lines of 0 bytes)");
        unserved(kCannotGetCacheLineSize, why);
        return refuse(infoStatus != SKIV_STATUS_OK ? infoStatus : SKIV_STATUS_CmdNotSupported);
    }
    // The lines' data, then their tag, dirty and valid bytes: the bound of every reply holds
    // the buffers, the work and the answer to a few times the frame limit.
    const uint64_t dataSize = uint64_t(lines) * info.cacheLineSize;
    if (dataSize + 3ull * lines > kReplyLimit - 256)
        return refuse(SKIV_STATUS_InsufficientResources);
    // The lines to write must all be in the packet before anything is allocated for them: like
    // every argument past the payload, they answer status 3 alone.
    if (c == 100 && dataSize + 3ull * lines > r.remaining()) {
        replyStatus(SKIV_STATUS_IllegalArgument);
        return true;
    }
    std::vector<uint8_t> data, tags;
    std::unique_ptr<bool[]> dirty, valid;
    try {
        // One spare element each: never a null buffer, also for no lines.
        data.assign(size_t(dataSize) + 1, 0);
        tags.assign(size_t(lines) + 1, 0);
        dirty.reset(new bool[size_t(lines) + 1]());
        valid.reset(new bool[size_t(lines) + 1]());
    } catch (const std::bad_alloc&) {
        unserved(kCannotAllocate, "out of memory");
        return refuse(SKIV_STATUS_InsufficientResources);
    }
    uint32_t done = 0;
    if (c == 99) {  // LORV_CACHE_READ
        uint32_t sideEffects = 0;
        M::readU32(r, sideEffects);
        if (!argumentsOk()) return true;
        const SKIVReturn_t status =
            t.SKIVCacheRead(address, lines, data.data(), tags.data(), dirty.get(), valid.get(),
                            &done, sideEffects != 0);
        if (done > lines) done = lines;
        // The per-line bytes in their wire order, written at once (the reply's body runs twice).
        std::vector<uint8_t> perLine(size_t(done) * 3 + 1);
        for (uint32_t i = 0; i < done; ++i) {
            perLine[3 * size_t(i)] = tags[i];
            perLine[3 * size_t(i) + 1] = dirty[i] ? 1 : 0;
            perLine[3 * size_t(i) + 2] = valid[i] ? 1 : 0;
        }
        reply([&](SKIVWireWriter& w) {
            M::writeU32(w, done);
            M::writeRaw(w, data.data(), size_t(done) * info.cacheLineSize);
            M::writeRaw(w, perLine.data(), size_t(done) * 3);
            M::writeU32(w, status);
        });
        return true;
    }
    // LORV_CACHE_WRITE
    M::readRaw(r, data.data(), size_t(dataSize));
    for (uint32_t i = 0; i < lines && r.ok(); ++i) {
        M::readByte(r, tags[i]);
        M::readBool(r, dirty[i]);
        M::readBool(r, valid[i]);
    }
    uint32_t sideEffects = 0;
    M::readU32(r, sideEffects);
    if (!argumentsOk()) return true;
    const SKIVReturn_t status = t.SKIVCacheWrite(address, lines, data.data(), tags.data(),
                                                 dirty.get(), valid.get(), &done, sideEffects != 0);
    reply([&](SKIVWireWriter& w) {
        M::writeU32(w, done);
        M::writeU32(w, status);
    });
    return true;
}

// ---- Parameters ----

bool SKIVServer::Dispatch::parameterCall(uint32_t c) {
    SKIV& t = target();
    switch (c) {
        case 102: {  // LORV_GET_PARAMETERS
            uint32_t start = 0, desired = 0;
            M::readU32(r, start);
            M::readU32(r, desired);
            if (!argumentsOk()) return true;
            list<SKIVParameterInfo_t>(
                desired, Order::CountRecordsStatus,
                [&](uint32_t* actual, SKIVParameterInfo_t* out) {
                    return t.SKIVGetParameters(start, desired, actual, out);
                },
                M::writeParameterInfo);
            return true;
        }
        case 103: {  // LORV_SET_PARAMETERS
            uint32_t count = 0;
            M::readU32(r, count);
            if (!argumentsOk()) return true;
            SKIVFactoryErrorMessage_t error;
            auto answer = [&](SKIVReturn_t status) {
                reply([&](SKIVWireWriter& w) {
                    M::writeFactoryError(w, error);
                    M::writeU32(w, status);
                });
            };
            if (!fits(count, sizeof(SKIVParameterValue_t))) {
                answer(SKIV_STATUS_InsufficientResources);
                return true;
            }
            // Below 6.0 a value takes no bytes on the wire.
            if (version() >= V::k6_0 && count > r.remaining()) r.fail();
            if (!argumentsOk()) return true;
            std::vector<SKIVParameterValue_t> values(count ? count : 1);
            for (uint32_t i = 0; i < count && r.ok(); ++i) M::readParameterValue(r, values[i]);
            if (!argumentsOk()) return true;
            answer(t.SKIVSetParameters(count, values.data(), &error));
            return true;
        }
        case 143: {  // SKIV_GET_PARAMETER_INFO
            std::string name;
            M::readTextP(r, name);
            if (!argumentsOk()) return true;
            SKIVParameterInfo_t info;
            const SKIVReturn_t status = t.SKIVGetParameterInfo(name.c_str(), &info);
            reply([&](SKIVWireWriter& w) {
                M::writeParameterInfo(w, info);
                M::writeU32(w, status);
            });
            return true;
        }
        case 144: {  // SKIV_GET_PARAMETER_VALUES
            uint32_t count = 0;
            M::readU32(r, count);
            if (!argumentsOk()) return true;
            if (!fits(count, sizeof(SKIVParameterValue_t))) {
                emptyList(Order::CountRecordsStatus, SKIV_STATUS_InsufficientResources);
                return true;
            }
            const bool withIds = version() > V::k7_1;
            if (withIds && count > r.remaining() / 8) r.fail();
            if (!argumentsOk()) return true;
            std::vector<SKIVParameterValue_t> values(count ? count : 1);
            for (uint32_t i = 0; withIds && i < count; ++i) {
                M::readU32(r, values[i].parameterID);
                M::readU32From(r, V::k6_0, values[i].dataType);
            }
            if (!argumentsOk()) return true;
            uint32_t read = 0;
            const SKIVReturn_t status = t.SKIVGetParameterValues(count, &read, values.data());
            if (read > count) read = count;
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, read);
                for (uint32_t i = 0; i < read; ++i) M::writeParameterValue(w, values[i]);
                M::writeU32(w, status);
            });
            return true;
        }
    }
    return false;
}

}  // namespace ksnapi
