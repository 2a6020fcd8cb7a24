/*
 * Drives one target's debug interface on the engine's behalf. Assigning an object fetches the
 * interface and its features first, since the later operations test these before they call the
 * target. Status codes kept from those calls are what the error text is built from afterwards. The
 * component look-up at the end is independent of this state and walks from registry to component
 * to interface.
 */
#include "runtime/engine/SKIVUtils.h"

#include <cstring>
#include <vector>

#include "framework/tq/component/ComponentRegistry.h"
#include "runtime/engine/EngineTraces.h"
#include "runtime/engine/SKIVInterfaces.h"

namespace vov {

namespace {

constexpr const char* kType = "SKIVUtils";
constexpr const char* kTypeQuery = "SKIVUtils()";
constexpr const char* kThreadToken = "threadID=CONTEXTIDR";
// A program counter register number with this value means that the target has none.
constexpr uint32_t kNoRegister = 0xFFFFFFFFu;
constexpr uint16_t kProgramBreakpoints = 0x01;
constexpr uint32_t kThreadCondition = 0x80000000u;
constexpr uint32_t kErrorTextSize = 1024;

#define SKIV_UTILS_TRACE(type, ...) VOV_TRACE(type, kSKIVUtilsSource, __VA_ARGS__)

ksnapi::SKIVAddrComplete_t addressOf(uint32_t spaceId, uint64_t address) {
    ksnapi::SKIVAddrComplete_t a;
    a.overlay = 0;
    a.location.spaceId = spaceId;
    a.location.addr = address;
    return a;
}

}  // namespace

SKIVUtils::SKIVUtils() { SKIV_UTILS_TRACE(kTypeQuery, "SKIVUtils()"); }

// Delegating first leaves the target null and the status OK before assign runs, and it writes the
// default constructor's trace as well.
SKIVUtils::SKIVUtils(ksnapi::CAInterface* if_) : SKIVUtils() {
    SKIV_UTILS_TRACE(kTypeQuery, "SKIVUtils(if_=%p)", static_cast<void*>(if_));
    assign(if_);
}

void SKIVUtils::assign(ksnapi::CAInterface* if_) {
    SKIV_UTILS_TRACE(kType, "assign(if_=%p)", static_cast<void*>(if_));
    // A null object, or one without the interface, leaves the target null, and the operations then
    // refuse. The features are read here and not refreshed later, so a new target needs a new
    // assign.
    target = obtainSKIV(if_);
    if (target) lastStatus = target->SKIVXfaceGetFeatures(&features);
}

bool SKIVUtils::bptSet(uint64_t addr_, bool condThreadID_, uint32_t threadID_) {
    SKIV_UTILS_TRACE(kType, "bptSet(addr_=%#llx, condThreadID_=%s, threadID_=%u)",
                     static_cast<unsigned long long>(addr_), condThreadID_ ? "true" : "false",
                     threadID_);
    if (!target) {
        SKIV_UTILS_TRACE(kType, "bptSet(): target has no SKIV");
        return false;
    }
    // A single bit is tested, so other kinds of breakpoint in the mask neither help nor hinder.
    if (!(features.handledBreakpoints & kProgramBreakpoints)) {
        SKIV_UTILS_TRACE(kType, "bptSet(): %p: target cannot handle breakpoints",
                         static_cast<void*>(target));
        return false;
    }
    uint32_t spaceId = 0;
    {
        std::vector<ksnapi::SKIVMemSpaceInfo_t> spaces(features.nrMemSpaces);
        uint32_t count = 0;
        lastStatus = target->SKIVMemGetSpaces(0, features.nrMemSpaces, &count, spaces.data());
        if (lastStatus != ksnapi::SKIV_STATUS_OK) {
            SKIV_UTILS_TRACE(kType, "bptSet(): %p: error retrieving memory spaces",
                             static_cast<void*>(target));
            return false;
        }
        // The flag is separate from spaceId because the initial 0 could also be the id of a real
        // space.
        bool found = false;
        // Both limits matter: count is the target's own figure and the vector's size is what there
        // is room for. With room for 2 and a count of 5, the loop ends after 2. The first program
        // memory wins.
        for (uint32_t i = 0; i < count && i < spaces.size(); ++i) {
            if (spaces[i].isProgramMemory) {
                spaceId = spaces[i].memSpaceId;
                found = true;
                break;
            }
        }
        if (!found) {
            SKIV_UTILS_TRACE(kType, "bptSet(): %p: program memory not found",
                             static_cast<void*>(target));
            return false;
        }
    }
    ksnapi::SKIVBptRequest_t request;
    request.address = addressOf(spaceId, addr_);
    request.sizeOfAddressRange = 0;
    request.enabled = 1;
    request.useFormalCondition = true;
    if (condThreadID_) {
        request.formalCondition.conditionOperator = kThreadCondition;
        request.formalCondition.threadID = threadID_;
    }
    request.type = ksnapi::SKIV_BPT_PROGRAM;
    // The number the target assigns is not kept, so a breakpoint set here cannot be addressed
    // again through this class.
    uint32_t number = 0;
    lastStatus = target->SKIVBptSet(&request, &number);
    if (lastStatus != ksnapi::SKIV_STATUS_OK) {
        SKIV_UTILS_TRACE(kType, "bptSet(): %p: error setting breakpoint",
                         static_cast<void*>(target));
        return false;
    }
    return true;
}

bool SKIVUtils::setPC(uint64_t addr_) {
    SKIV_UTILS_TRACE(kType, "setPC(addr_=%#llx)", static_cast<unsigned long long>(addr_));
    if (!target) {
        SKIV_UTILS_TRACE(kType, "setPC(): target has no SKIV");
        return false;
    }
    if (features.nPCRegNum == kNoRegister) {
        SKIV_UTILS_TRACE(kType, "setPC(): %p: target has no PC register",
                         static_cast<void*>(target));
        return false;
    }
    ksnapi::SKIVRegValue_t value;
    value.regNumber = features.nPCRegNum;
    // The lowest byte goes first whatever the host's byte order: 0x80001234 becomes 34 12 00 80
    // and four zero bytes.
    for (int i = 0; i < 8; ++i) value.bytes[i] = static_cast<uint8_t>(addr_ >> (8 * i));
    value.offset128 = 0;
    value.isUndefined = false;
    value.attribute = ksnapi::SKIV_REG_READ_WRITE;
    uint32_t written = 0;
    lastStatus = target->SKIVRegWrite(1, &value, &written, true);
    // An OK status alone is not enough, as the target also reports how many registers it wrote. If
    // that count is not 1, lastStatus stays OK and getError answers "unknown error".
    if (lastStatus != ksnapi::SKIV_STATUS_OK || written != 1) {
        SKIV_UTILS_TRACE(kType, "setPC(): %p: error writing PC register",
                         static_cast<void*>(target));
        return false;
    }
    return true;
}

bool SKIVUtils::writeMemory(uint32_t memSpaceId, uint64_t address, uint32_t unitsToWrite,
                            uint32_t unitSizeInBytes, const uint8_t* data) {
    SKIV_UTILS_TRACE(kType, "writeMemory(%u, %#llx, %u, %u, %p)", memSpaceId,
                     static_cast<unsigned long long>(address), unitsToWrite, unitSizeInBytes,
                     static_cast<const void*>(data));
    if (!target) {
        SKIV_UTILS_TRACE(kType, "writeMemory(): target has no SKIV");
        return false;
    }
    uint32_t written = 0;
    // Unlike in bptSet, the caller names the memory space, and the target's status alone decides
    // the answer.
    const ksnapi::SKIVReturn_t status = target->SKIVMemWrite(
        addressOf(memSpaceId, address), unitsToWrite, unitSizeInBytes, data, &written, false);
    if (status == ksnapi::SKIV_STATUS_OK) return true;
    SKIV_UTILS_TRACE(kType, "writeMemory(): %p: error writing to address=%#llx",
                     static_cast<void*>(target), static_cast<unsigned long long>(address));
    return false;
}

// Collects the text slice by slice until the first zero byte, which is not stored. If a later
// slice fails, the text already gathered stays in the string, so callers must go by the result and
// not by whether the string is empty.
bool SKIVUtils::regStringRead(uint32_t regno_, std::string& text) {
    SKIV_UTILS_TRACE(kType, "regStringRead(regno_=%u)", regno_);
    text.clear();
    if (!target) return false;
    // A slice without a zero byte leads to another read, so a text that exactly fills its slices
    // needs one more to find its end.
    for (uint16_t slice = 0;; ++slice) {
        ksnapi::SKIVRegValue_t value;
        value.regNumber = regno_;
        value.offset128 = slice;
        value.attribute = ksnapi::SKIV_REG_READ_ONLY;
        uint32_t count = 0;
        lastStatus = target->SKIVRegRead(1, &value, &count, false);
        if (lastStatus != ksnapi::SKIV_STATUS_OK || count != 1) {
            SKIV_UTILS_TRACE(kType, "regStringRead(): %p: error reading register %u",
                             static_cast<void*>(target), regno_);
            return false;
        }
        for (uint8_t byte : value.bytes) {
            if (byte == 0) return true;
            text += static_cast<char>(byte);
        }
        // A slice id wrapping round would read the register again from the start.
        if (slice == 0xFFFF) return true;
    }
}

bool SKIVUtils::hasThreadAwareBpt() {
    SKIV_UTILS_TRACE(kType, "hasThreadAwareBpt()");
    // The register number means something only when this flag is set, so it is tested before the
    // read. A null target is caught inside regStringRead.
    if (!features.nExtendedTargetFeaturesRegNumValid) {
        SKIV_UTILS_TRACE(kTypeQuery, "hasThreadAwareBpt(): %p: target has no extended features",
                         static_cast<void*>(target));
        return false;
    }
    std::string text;
    if (!regStringRead(features.nExtendedTargetFeaturesRegNum, text)) {
        SKIV_UTILS_TRACE(kTypeQuery, "hasThreadAwareBpt(): %p: error retrieving extended features",
                         static_cast<void*>(target));
        return false;
    }
    const size_t at = text.find(kThreadToken);
    if (at == std::string::npos) return false;
    const size_t end = at + std::strlen(kThreadToken);
    // The token must be a whole field between colons. In "a:threadID=CONTEXTIDR:b" it starts at 2
    // and ends before 21, with a colon on both sides; "threadID=CONTEXTIDR2" is refused because of
    // the "2". Testing for position 0 and for the end of the text first keeps both index accesses
    // within the string.
    return (at == 0 || text[at - 1] == ':') && (end == text.size() || text[end] == ':');
}

std::string SKIVUtils::getError() {
    SKIV_UTILS_TRACE(kType, "getError()");
    if (!target) return "target has no SKIV";
    // This is reached after a refusal that involved no failing call, such as a missing program
    // counter register.
    if (lastStatus == ksnapi::SKIV_STATUS_OK) return "unknown error";
    char buffer[kErrorTextSize] = {};
    uint32_t length = kErrorTextSize;
    // The length is taken to include the closing zero, so 1 means an empty text and falls through
    // to the numeric answer. The result of this call is not stored, which keeps the original
    // status for that answer.
    if (target->SKIVXfaceGetError(kErrorTextSize, &length, buffer) == ksnapi::SKIV_STATUS_OK &&
        length > 1) {
        // A reported length of 6 leaves 5 usable characters, and 2000 is cut to 1024 and leaves
        // 1023. An earlier zero byte shortens the text further.
        const size_t usable = (length > kErrorTextSize ? kErrorTextSize : length) - 1;
        return std::string(buffer, strnlen(buffer, usable));
    }
    return "target returned error " + std::to_string(static_cast<unsigned>(lastStatus));
}

// Checks the arguments in order and reports the first failure. The texts are string literals, so
// callers may keep the pointer without freeing it.
ksnapi::CAInterface* obtainComponentInterface(ksnapi::CAInterface* componentRegistryInterface,
                                              const char* componentName, const char* ifName,
                                              uint32_t minRev, uint32_t* actualRev,
                                              const char** errorText) {
    const char* failure = nullptr;
    ksnapi::CAInterface* found = nullptr;
    if (!componentRegistryInterface) {
        failure = "componentRegistryInterface pointer may not be NULL";
    } else if (!componentName) {
        failure = "componentName pointer may not be NULL";
    } else if (!ifName) {
        failure = "ifName pointer may not be NULL";
    } else {
        auto* registry =
            static_cast<tq::ComponentRegistry*>(componentRegistryInterface->ObtainInterface(
                tq::ComponentRegistry::IFNAME(), 0, nullptr));
        ksnapi::CAInterface* component =
            registry ? registry->findComponent(componentName) : nullptr;
        // Each step depends on the one before, so the order of the tests picks the text that names
        // the first missing link. The actual revision is passed on only in the last step and stays
        // untouched when an earlier one fails.
        if (!registry)
            failure = "ComponentRegistry interface not found";
        else if (!component)
            failure = "component not found in component registry";
        else if (!(found = component->ObtainInterface(ifName, minRev, actualRev)))
            failure = "interface not found";
    }
    // On success errorText is not written, so a caller that inspects it must set it beforehand or
    // go by the returned pointer.
    if (failure && errorText) *errorText = failure;
    return failure ? nullptr : found;
}

}  // namespace vov
