// The bypass commands every component answers.
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/skiv/SKIVBase.h"

namespace tq {

namespace {

const char* const kGetProperty = "GetProperty:";
const char* const kGetSystemProperty = "getSystemProperty:";
const char* const kGetProfiledRegs = "GetProfiledRegs";
const char* const kGetDwarfIndex = "GetDWARFIndexForRegNumber:";

bool matches(const char* command, uint32_t commandLength, const char* keyword) {
    const size_t n = std::strlen(keyword);
    return n < commandLength && std::strncmp(command, keyword, n) == 0;
}

// The whole value with its terminator and `status`, or as much as fits, terminated in the last
// byte, and BufferSize. An empty buffer takes nothing.
SKIVReturn_t copyResponse(const std::string& value, uint32_t maxResponseLength, char* response,
                          SKIVReturn_t status) {
    if (maxResponseLength == 0) return ksnapi::SKIV_STATUS_BufferSize;
    if (value.size() < maxResponseLength) {
        std::memcpy(response, value.c_str(), value.size() + 1);
        return status;
    }
    std::memcpy(response, value.data(), maxResponseLength - 1);
    response[maxResponseLength - 1] = '\0';
    return ksnapi::SKIV_STATUS_BufferSize;
}

}  // namespace

SKIVReturn_t SKIVBase::handleXfaceBypassCommand(uint32_t commandLength, const char* command,
                                                uint32_t maxResponseLength, char* response) {
    if (!command || commandLength == 0) return ksnapi::SKIV_STATUS_IllegalArgument;
    // Never read more than the caller said it gave (plus its terminator).
    const size_t textLength = strnlen(command, static_cast<size_t>(commandLength) + 1);
    if (textLength > commandLength) return ksnapi::SKIV_STATUS_IllegalArgument;

    if (matches(command, commandLength, kLoadAppCommand)) {
        const std::string file(command + std::strlen(kLoadAppCommand),
                               textLength - std::strlen(kLoadAppCommand));
        return SKIVExecLoadApplication(file.c_str(), true, false, nullptr);
    }
    if (matches(command, commandLength, kGetProperty)) {
        if (m_skivPort.GetProperty.isUnbound()) return ksnapi::SKIV_STATUS_GeneralError;
        const std::string name(command + std::strlen(kGetProperty),
                               textLength - std::strlen(kGetProperty));
        std::string value;
        const SKIVReturn_t status = m_skivPort.GetProperty(name, value);
        if (!response) return ksnapi::SKIV_STATUS_IllegalArgument;
        return copyResponse(value, maxResponseLength, response, status);
    }
    if (matches(command, commandLength, kGetSystemProperty)) {
        if (m_skivExecPort.getSystemProperty.isUnbound()) return ksnapi::SKIV_STATUS_GeneralError;
        if (!response) return ksnapi::SKIV_STATUS_IllegalArgument;
        const std::string name(command + std::strlen(kGetSystemProperty),
                               textLength - std::strlen(kGetSystemProperty));
        const std::string value = m_skivExecPort.getSystemProperty(name);
        return copyResponse(value, maxResponseLength, response, ksnapi::SKIV_STATUS_OK);
    }
    if (matches(command, commandLength, kGetProfiledRegs)) {
        if (!response) return ksnapi::SKIV_STATUS_IllegalArgument;
        const uint64_t needed = 4 * static_cast<uint64_t>(m_registerTable.size()) + 4;
        if (maxResponseLength < needed) return ksnapi::SKIV_STATUS_BufferSize;
        const uint32_t none = 0;
        std::memcpy(response, &none, sizeof none);
        return ksnapi::SKIV_STATUS_OK;
    }
    if (matches(command, commandLength, kGetDwarfIndex)) {
        if (!response) return ksnapi::SKIV_STATUS_IllegalArgument;
        const std::string argument(command + std::strlen(kGetDwarfIndex),
                                   textLength - std::strlen(kGetDwarfIndex));
        const unsigned long long number = std::strtoull(argument.c_str(), nullptr, 0);
        auto it = number <= 0xFFFFFFFFull ? m_compoundRegisters.find(static_cast<uint32_t>(number))
                                          : m_compoundRegisters.end();
        if (it == m_compoundRegisters.end() || it->second.empty())
            return ksnapi::SKIV_STATUS_ArgNotSupported;
        if (maxResponseLength < 5) return ksnapi::SKIV_STATUS_BufferSize;
        const uint32_t dwarf = m_registerTable[it->second.front()].dwarfIndex;
        for (int i = 0; i < 4; ++i) response[i] = static_cast<char>((dwarf >> (8 * i)) & 0xFF);
        response[4] = '\0';
        return ksnapi::SKIV_STATUS_OK;
    }
    return ksnapi::SKIV_STATUS_UnknownCommand;
}

}  // namespace tq
