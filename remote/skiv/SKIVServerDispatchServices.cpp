// The call families of SKIVServer's handler that do not go to the target's debug interface:
// the profiling side, the disassembler, the calls the server answers itself, and the broker,
// simulation and factory calls.
#include "remote/skiv/SKIVProfilingRecords.h"
#include "remote/skiv/SKIVServerDispatch.h"

namespace ksnapi {

// ---- Profiling ----

bool SKIVServer::Dispatch::profilingCall(uint32_t c) {
    if (!((c >= 32 && c <= 37) || (c >= 119 && c <= 128) || (c >= 146 && c <= 149))) return false;
    SKIVProfiling* p = s.m_profiling;
    auto readU32 = [&]() {
        uint32_t v = 0;
        M::readU32(r, v);
        return v;
    };
    auto readAddr = [&]() {
        uint64_t v = 0;
        M::readAddr(r, v);
        return v;
    };
    // The status alone, or (count 0 / status 4) without a profiling side.
    auto status = [&](auto&& call) { replyStatus(p ? call() : SKIV_STATUS_CmdNotSupported); };
    auto countStatus = [&](uint32_t actual, SKIVReturn_t st) {
        reply([&](SKIVWireWriter& w) {
            M::writeU32(w, actual);
            M::writeU32(w, st);
        });
    };
    // n entries of T from the packet, each read by `read`; false when already answered.
    auto readEntries = [&](auto& entries, uint32_t n, auto&& read) {
        using T = typename std::decay_t<decltype(entries)>::value_type;
        if (!fits(n, sizeof(T))) {
            countStatus(0, SKIV_STATUS_InsufficientResources);
            return false;
        }
        if (n > r.remaining()) r.fail();  // every entry takes at least a byte
        if (!argumentsOk()) return false;
        entries.resize(n ? n : 1);  // never a null array
        for (uint32_t i = 0; i < n && r.ok(); ++i) read(entries[i]);
        return argumentsOk();
    };
    // A list the profiling side fills: u32 actual, the entries, status.
    auto fill = [&](auto& entries, uint32_t n, auto&& call, auto&& write) {
        using T = typename std::decay_t<decltype(entries)>::value_type;
        if (!fits(n, sizeof(T))) return countStatus(0, SKIV_STATUS_InsufficientResources);
        if (!p) return countStatus(0, SKIV_STATUS_CmdNotSupported);
        entries.resize(n ? n : 1);  // never a null array
        uint32_t actual = 0;
        const SKIVReturn_t st = call(&actual, entries.data());
        if (actual > n) actual = n;
        reply([&](SKIVWireWriter& w) {
            M::writeU32(w, actual);
            for (uint32_t i = 0; i < actual; ++i) write(w, entries[i]);
            M::writeU32(w, st);
        });
    };

    switch (c) {
        case 32: {  // LORV_PROFILE_SETUP
            const uint32_t options = readU32(), n = readU32();
            if (!argumentsOk()) return true;
            std::vector<SKIVProfileSetupEntry_t> entries;
            if (!readEntries(entries, n, [&](auto& e) { M::readProfileSetup(r, e); })) return true;
            status([&] { return p->ProfileSetup(options, n, entries.data()); });
            return true;
        }
        case 33: {  // LORV_PROFILE_CONTROL
            const uint32_t control = readU32();
            if (argumentsOk()) status([&] { return p->ProfileControl(control); });
            return true;
        }
        case 34: {  // LORV_PROFILE_TRACECONTROL
            const uint32_t a = readU32(), b = readU32(), d = readU32();
            if (argumentsOk()) status([&] { return p->ProfileTraceControl(a, b, d); });
            return true;
        }
        case 35:    // LORV_PROFILE_GETEXECUTION
        case 36: {  // LORV_PROFILE_GETMEMORY
            const uint32_t start = readU32(), n = readU32();
            if (!argumentsOk()) return true;
            uint32_t info = 0, actual = 0;
            SKIVReturn_t st = SKIV_STATUS_CmdNotSupported;
            std::vector<uint64_t> values;
            if (!fits(n, sizeof(uint64_t))) {
                st = SKIV_STATUS_InsufficientResources;
            } else if (p) {
                values.resize(n ? n : 1);
                uint64_t* out = values.data();
                st = c == 35 ? p->ProfileGetExecution(&info, start, n, &actual, out)
                             : p->ProfileGetMemory(&info, start, n, &actual, out);
                if (actual > n) actual = n;
            }
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, info);
                M::writeU32(w, actual);
                for (uint32_t i = 0; i < actual; ++i) M::writeU64(w, values[i]);
                M::writeU32(w, st);
            });
            return true;
        }
        case 37: {  // LORV_PROFILE_GETTRACE
            const uint32_t start = readU32(), n = readU32();
            if (!argumentsOk()) return true;
            std::vector<SKIVTraceEntry_t> entries;
            fill(
                entries, n,
                [&](uint32_t* actual, SKIVTraceEntry_t* out) {
                    return p->ProfileGetTrace(start, n, actual, out);
                },
                M::writeTraceEntry);
            return true;
        }
        case 119:    // LORV_PROFILE_GET_REG_ACCESSES
        case 120: {  // LORV_PROFILE_SET_REG_ACCESSES
            const uint32_t options = readU32(), n = readU32();
            if (!argumentsOk()) return true;
            std::vector<SKIVRegAccessCount_t> entries;
            if (!readEntries(entries, n, [&](auto& e) { M::readRegAccessCount(r, e); }))
                return true;
            if (c == 119) {
                fill(
                    entries, n,
                    [&](uint32_t* actual, SKIVRegAccessCount_t* out) {
                        return p->ProfileGetRegAccesses(options, n, out, actual);
                    },
                    M::writeRegAccessCount);
                return true;
            }
            uint32_t actual = 0;
            const SKIVReturn_t st =
                p ? p->ProfileSetRegAccesses(options, n, entries.data(), &actual)
                  : SKIV_STATUS_CmdNotSupported;
            countStatus(actual, st);
            return true;
        }
        case 121:    // LORV_PROFILE_GET_MEM_ACCESSES
        case 122: {  // LORV_PROFILE_SET_MEM_ACCESSES
            SKIVFullAddress_t address;
            M::readFullAddress(r, address);
            const uint32_t n = readU32();
            if (!argumentsOk()) return true;
            std::vector<SKIVMemAccessCount_t> entries;
            if (c == 121) {
                fill(
                    entries, n,
                    [&](uint32_t* actual, SKIVMemAccessCount_t* out) {
                        return p->ProfileGetMemAccesses(address, n, out, actual);
                    },
                    M::writeMemAccessCount);
                return true;
            }
            if (!readEntries(entries, n, [&](auto& e) { M::readMemAccessCount(r, e); }))
                return true;
            uint32_t actual = 0;
            const SKIVReturn_t st =
                p ? p->ProfileSetMemAccesses(address, n, entries.data(), &actual)
                  : SKIV_STATUS_CmdNotSupported;
            countStatus(actual, st);
            return true;
        }
        case 123: {  // LORV_PROFILE_GET_ADDR_EXECUTION_FREQUENCY
            const uint64_t start = readAddr();
            const uint32_t n = readU32();
            if (!argumentsOk()) return true;
            std::vector<uint64_t> values;
            fill(
                values, n,
                [&](uint32_t* actual, uint64_t* out) {
                    return p->ProfileGetAddrExecutionFrequency(start, n, out, actual);
                },
                [](SKIVWireWriter& w, uint64_t v) { M::writeAddr(w, v); });
            return true;
        }
        case 124: {  // LORV_PROFILE_SET_ADDR_EXECUTION_FREQUENCY
            const uint64_t start = readAddr();
            const uint32_t n = readU32();
            if (!argumentsOk()) return true;
            std::vector<uint64_t> values;
            if (!readEntries(values, n, [&](uint64_t& v) { M::readAddr(r, v); })) return true;
            uint32_t actual = 0;
            const SKIVReturn_t st =
                p ? p->ProfileSetAddrExecutionFrequency(start, n, values.data(), &actual)
                  : SKIV_STATUS_CmdNotSupported;
            countStatus(actual, st);
            return true;
        }
        case 125: {  // LORV_GET_NUMBER_OF_INSTRUCTIONS
            uint32_t count = 0;
            const SKIVReturn_t st =
                p ? p->GetNumberOfInstructions(&count) : SKIV_STATUS_CmdNotSupported;
            reply([&](SKIVWireWriter& w) {
                if (w.version() >= V::k7_0) {
                    M::writeU32(w, count);
                    M::writeU32(w, st);
                } else {
                    // One word: the count, or the status when there is no profiling side.
                    M::writeU32(w, p ? count : st);
                }
            });
            return true;
        }
        case 126: {  // LORV_PROFILE_INIT_INSTRUCTION_RESULT_ARRAY
            const uint32_t n = readU32();
            if (!argumentsOk()) return true;
            std::vector<SKIVInstructionResult_t> entries;
            fill(
                entries, n,
                [&](uint32_t* actual, SKIVInstructionResult_t* out) {
                    return p->InitInstructionResultArray(n, out, actual);
                },
                M::writeInstructionResult);
            return true;
        }
        case 127:    // LORV_PROFILE_GET_INSTRUCTION_EXECUTION_FREQUENCY
        case 128: {  // LORV_PROFILE_SET_INSTRUCTION_EXECUTION_FREQUENCY
            const uint32_t n = readU32();
            if (!argumentsOk()) return true;
            const bool withIds = version() > V::k6_0;
            std::vector<SKIVInstructionResult_t> entries;
            if (c == 127 && !withIds) {
                if (!fits(n, sizeof(SKIVInstructionResult_t))) {
                    countStatus(0, SKIV_STATUS_InsufficientResources);
                    return true;
                }
                entries.resize(n ? n : 1);  // never a null array
            } else if (!readEntries(entries, n, [&](SKIVInstructionResult_t& e) {
                           if (withIds) M::readU32(r, e.instructionId);
                           if (c == 128) M::readAddr(r, e.executionCount);
                       })) {
                return true;
            }
            if (c == 127) {
                fill(
                    entries, n,
                    [&](uint32_t* actual, SKIVInstructionResult_t* out) {
                        return p->GetInstructionExecutionFrequency(n, out, actual);
                    },
                    [](SKIVWireWriter& w, const SKIVInstructionResult_t& e) {
                        M::writeAddr(w, e.executionCount);
                    });
                return true;
            }
            uint32_t actual = 0;
            const SKIVReturn_t st =
                p ? p->SetInstructionExecutionFrequency(n, entries.data(), &actual)
                  : SKIV_STATUS_CmdNotSupported;
            countStatus(actual, st);
            return true;
        }
        case 146: {  // SKIV_SKIVRegisterProfileResourceAccess
            std::string name;
            uint32_t value = 0;
            M::readTextP(r, name);
            M::readU32From(r, V::k6_0, value);
            if (argumentsOk())
                status([&] { return p->RegisterProfileResourceAccess(name.c_str(), value); });
            return true;
        }
        case 147: {  // SKIVUnregisterProfileResourceAccess
            std::string name;
            M::readTextP(r, name);
            if (argumentsOk())
                status([&] { return p->UnregisterProfileResourceAccess(name.c_str()); });
            return true;
        }
        case 148:  // SKIVProfileRegisterCallBack
            status([&] { return p->RegisterCallBack(static_cast<SKIVProfilingCallbacks*>(&s)); });
            return true;
        case 149:  // SKIVProfileUnregisterCallBack
            status([&] { return p->UnregisterCallBack(static_cast<SKIVProfilingCallbacks*>(&s)); });
            return true;
    }
    return false;
}

// ---- Disassembler ----

bool SKIVServer::Dispatch::disassemblerCall(uint32_t c) {
    if (c < 152 || c > 159) return false;
    SKIVDisassembler* d = s.getDisassembler();
    const bool withStatus = version() >= V::k7_0;  // codes 156 to 159
    // Arguments that ran past the payload: status 3 where the reply has a status.
    auto argsOk = [&]() {
        if (r.ok()) return true;
        if (withStatus) replyStatus(SKIV_STATUS_IllegalArgument);
        return false;
    };
    auto writeStatus = [&](SKIVWireWriter& w, SKIVReturn_t st) {
        if (withStatus) M::writeU32(w, st);
    };
    SKIVServerDisassemblerCB collected;
    switch (c) {
        case 152: {  // SKIVDISASM_GetType
            const uint32_t type = d ? d->GetType() : 0;
            reply([&](SKIVWireWriter& w) {
                if (w.version() >= V::k7_0) M::writeU32(w, type);
            });
            return true;
        }
        case 153:    // SKIVDISASM_GetModeCount
        case 155: {  // SKIVDISASM_GetCurrentMode
            const uint32_t value = !d         ? 0xFFFFFFFFu
                                   : c == 153 ? d->GetModeCount()
                                              : d->GetCurrentMode();
            reply([&](SKIVWireWriter& w) { M::writeU32(w, value); });
            return true;
        }
        case 154: {  // SKIVDISASM_GetModeNames
            if (d) d->GetModeNames(&collected);
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, uint32_t(collected.m_modeIds.size()));
                for (size_t i = 0; i < collected.m_modeIds.size(); ++i) {
                    M::writeU32(w, collected.m_modeIds[i]);
                    M::writeTextP(w, collected.m_modeNames[i].c_str());
                }
            });
            return true;
        }
        case 156: {  // SKIVDISASM_GetSourceReferenceForAddress
            SKIVLocation_t address;
            M::readLocation(r, address);
            if (!argsOk()) return true;
            const SKIVReturn_t st = d ? d->GetSourceReferenceForAddress(&collected, address)
                                      : SKIV_STATUS_IllegalArgument;
            reply([&](SKIVWireWriter& w) {
                M::writeLocation(w, collected.m_sourceAddress);
                M::writeTextP(w, collected.m_sourceFile.c_str());
                M::writeU32(w, collected.m_sourceLine);
                writeStatus(w, st);
            });
            return true;
        }
        case 157: {  // SKIVDISASM_GetAddressForSourceReference
            std::string file;
            uint32_t line = 0;
            M::readTextP(r, file);
            M::readU32(r, line);
            if (!argsOk()) return true;
            SKIVLocation_t address;
            const SKIVReturn_t st =
                d ? d->GetAddressForSourceReference(file.c_str(), line, &address)
                  : SKIV_STATUS_IllegalArgument;
            reply([&](SKIVWireWriter& w) {
                M::writeLocation(w, address);
                writeStatus(w, st);
            });
            return true;
        }
        case 158: {  // SKIVDISASM_GetDisassembly
            SKIVLocation_t address, next;
            uint32_t mode = 0, desired = 0;
            M::readLocation(r, address);
            M::readU32(r, mode);
            M::readU32(r, desired);
            if (!argsOk()) return true;
            const SKIVReturn_t st = d ? d->GetDisassembly(&collected, address, &next, mode, desired)
                                      : SKIV_STATUS_IllegalArgument;
            reply([&](SKIVWireWriter& w) {
                M::writeU32(w, uint32_t(collected.m_addresses.size()));
                for (size_t i = 0; i < collected.m_addresses.size(); ++i) {
                    M::writeLocation(w, collected.m_addresses[i]);
                    M::writeTextP(w, collected.m_opcodes[i].c_str());
                    M::writeTextP(w, collected.m_disassembly[i].c_str());
                }
                M::writeLocation(w, next);
                writeStatus(w, st);
            });
            return true;
        }
        case 159: {  // SKIVDISASM_GetInstructionType
            SKIVLocation_t address;
            M::readLocation(r, address);
            if (!argsOk()) return true;
            uint32_t type = 0;
            const SKIVReturn_t st =
                d ? d->GetInstructionType(address, &type) : SKIV_STATUS_IllegalArgument;
            reply([&](SKIVWireWriter& w) {
                if (!withStatus) return;
                M::writeU32(w, type);
                M::writeU32(w, st);
            });
            return true;
        }
    }
    return false;
}

// ---- Calls the server answers itself ----

bool SKIVServer::Dispatch::serverCall(uint32_t c) {
    auto readU32 = [&]() {
        uint32_t v = 0;
        M::readU32(r, v);
        return v;
    };
    auto noChannels = [&]() {
        reply([&](SKIVWireWriter& w) {
            M::writeU32(w, 0);
            M::writeU32(w, SKIV_STATUS_CmdNotSupported);
        });
    };
    switch (c) {
        case 104:  // LORV_SEMI_HOSTING_GET_INPUT_CHANNELS
        case 106:  // LORV_CONSOLE_GET_CHANNELS
            readU32();
            readU32();
            if (argumentsOk()) noChannels();
            return true;
        case 105: {  // LORV_SEMI_HOSTING_SEND_INPUT
            readU32();
            const uint32_t n = readU32();
            if (r.ok() && n > r.remaining() / 4) r.fail();
            if (r.ok()) r.take(size_t(n) * 4);
            if (argumentsOk()) replyStatus(SKIV_STATUS_CmdNotSupported);
            return true;
        }
        case 107: {  // LORV_CONSOLE_NOTIFY_INPUT
            const uint32_t channelId = readU32();
            if (!argumentsOk()) return true;
            if (channelId == 0xFFFFFFFFu) {
                s.notifyInputReady();
                replyStatus(SKIV_STATUS_OK);
            } else {
                replyStatus(SKIV_STATUS_CmdNotSupported);
            }
            return true;
        }
        case 108:    // LORV_EXEC_TO
        case 109: {  // LORV_EXEC_WHILE
            uint64_t a = 0;
            M::readAddr(r, a);
            M::readAddr(r, a);
            if (argumentsOk()) replyStatus(SKIV_STATUS_CmdNotSupported);
            return true;
        }
        case 111:    // LORV_EXEC_SET_APPLICATION
        case 112: {  // LORV_EXEC_SET_APPLICATION_PARAMETERS
            const uint32_t n = readU32();
            std::string text;
            M::readTextB(r, n, text);
            if (!argumentsOk()) return true;
            if (c == 112) {
                replyStatus(SKIV_STATUS_CmdNotSupported);
            } else {
                SKIVWrapperHostInterface* host = s.m_wrapperHost;
                replyStatus(host ? host->setApplication(text.c_str()) : SKIV_STATUS_GeneralError);
            }
            return true;
        }
    }
    return false;
}

// ---- Shutdown, broker, simulation and factory calls ----

SKIVSimulationFactory* SKIVServer::findFactory(uint64_t handle) {
    if (!m_broker || handle == 0 || handle - 1 > 0xFFFFFFFFu) return nullptr;
    SKIVSimulationFactory* factory = nullptr;
    uint32_t actual = 0;
    if (m_broker->GetSimulationFactories(uint32_t(handle - 1), 1, &actual, &factory) !=
            SKIV_STATUS_OK ||
        actual != 1)
        return nullptr;
    return factory;
}

bool SKIVServer::Dispatch::brokerCall(uint32_t c) {
    auto readAddr = [&]() {
        uint64_t v = 0;
        M::readAddr(r, v);
        return v;
    };
    auto handleReply = [&]() {
        const uint64_t handle = s.m_simulation ? kSimulationHandle : 0;
        reply([&](SKIVWireWriter& w) { M::writeAddr(w, handle); });
    };
    // The error and simulation callback handles and the 3 enables of codes 163 and 171.
    auto readForwarders = [&](uint64_t& errorHandle, uint64_t& simulationHandle,
                              uint8_t(&enable)[3]) {
        errorHandle = readAddr();
        simulationHandle = readAddr();
        M::readRaw(r, enable, 3);
        return r.ok();
    };
    auto addForwarders = [&](uint64_t errorHandle, uint64_t simulationHandle,
                             const uint8_t(&enable)[3]) {
        s.addErrorCallback(channel, errorHandle);
        s.addSimulationCallback(channel, simulationHandle, enable);
    };
    switch (c) {
        case 161: {  // SKIV_SHUTDOWN: no reply
            uint32_t flag = 0;
            M::readU32(r, flag);
            if (r.failed()) return true;
            if (s.m_simulationSelected && s.m_simulation) s.m_simulation->Release(flag != 0);
            if (SKIVHostInterface* host = hostInterface()) host->shutdownRequested(flag != 0);
            return true;
        }
        case 163: {  // SKIVBroker_SelectSimulation
            uint32_t unused = 0;
            uint64_t errorHandle = 0, simulationHandle = 0;
            uint8_t enable[3] = {};
            M::readU32(r, unused);
            if (!readForwarders(errorHandle, simulationHandle, enable)) return true;
            addForwarders(errorHandle, simulationHandle, enable);
            if (s.m_broker) {
                SKIVSimulationInfo_t info;
                uint32_t actual = 0;
                if (s.m_broker->GetSimulationInfos(0, 1, &info, &actual) == SKIV_STATUS_OK &&
                    actual >= 1) {
                    SKIVSimulation* simulation =
                        s.m_broker->SelectSimulation(info.id, &s, &s, kAllEnabled);
                    s.m_simulation = simulation;
                    s.m_simulationSelected = simulation != nullptr;
                    if (simulation)
                        if (SKIVHostInterface* host = hostInterface()) host->simulationSelected();
                }
            }
            handleReply();
            return true;
        }
        case 164: {  // SKIVSimulation_GetTargetInfos
            uint32_t start = 0, desired = 0;
            readAddr();
            M::readU32(r, start);
            M::readU32(r, desired);
            if (!argumentsOk()) return true;
            SKIVSimulation* simulation = s.m_simulation;
            if (!simulation) {
                emptyList(Order::StatusCountRecords, SKIV_STATUS_GeneralError);
                return true;
            }
            list<SKIVTargetInfo_t>(
                desired, Order::StatusCountRecords,
                [&](uint32_t* actual, SKIVTargetInfo_t* out) {
                    return simulation->GetTargetInfos(start, desired, out, actual);
                },
                M::writeTargetInfo);
            return true;
        }
        case 165: {  // SKIVSimulation_Release: no reply
            uint8_t unused = 0;
            readAddr();
            M::readByte(r, unused);
            if (r.failed()) return true;
            s.removeErrorCallbacks(channel);
            s.removeSimulationCallbacks(channel);
            return true;
        }
        case 170: {  // SKIVSimulationFactory_GetParameterInfos
            uint32_t start = 0, desired = 0;
            const uint64_t handle = readAddr();
            M::readU32(r, start);
            M::readU32(r, desired);
            if (!argumentsOk()) return true;
            SKIVSimulationFactory* factory = s.findFactory(handle);
            if (!factory) {
                emptyList(Order::StatusCountRecords, SKIV_STATUS_GeneralError);
                return true;
            }
            list<SKIVParameterInfo_t>(
                desired, Order::StatusCountRecords,
                [&](uint32_t* actual, SKIVParameterInfo_t* out) {
                    return factory->GetParameterInfos(start, desired, out, actual);
                },
                M::writeParameterInfo);
            return true;
        }
        case 171: {  // SKIVSimulationFactory_Instantiate
            const uint64_t handle = readAddr();
            std::vector<SKIVParameterValue_t> values;
            for (;;) {
                // Below 6.0 a value takes no bytes: the list is its terminator alone.
                SKIVParameterValue_t value(0xFFFFFFFFu);
                M::readParameterValue(r, value);
                if (r.failed()) return true;
                values.push_back(value);
                if (value.parameterID == 0xFFFFFFFFu) break;
            }
            uint64_t errorHandle = 0, simulationHandle = 0;
            uint8_t enable[3] = {};
            if (!readForwarders(errorHandle, simulationHandle, enable)) return true;
            addForwarders(errorHandle, simulationHandle, enable);
            if (!s.m_simulation)
                if (SKIVSimulationFactory* factory = s.findFactory(handle)) {
                    s.m_simulation = factory->Instantiate(values.data(), &s, &s, kAllEnabled);
                    s.m_simulationSelected = s.m_simulation != nullptr;
                }
            handleReply();
            return true;
        }
    }
    return false;
}

}  // namespace ksnapi
