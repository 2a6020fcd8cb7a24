// Arbitrary bytes through every reader of the remote wire encoding at 2.0, 6.0 and 7.1: no
// read past the payload, no allocation a count did not pay for, and whatever a record reader
// accepts encodes to bytes that read back and encode to the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "remote/skiv/SKIVWireMarshaller.h"

using namespace ksnapi;
using M = SKIVWireMarshaller;

namespace {

const uint32_t kVersions[] = {0x20000, 0x60000, 0x70001};

// SKIV_WIRE_FUZZ_VERSION (hexadecimal, one of the above) runs one reader set alone, so each
// set can be run as a campaign of its own.
uint32_t onlyVersion = 0;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// A fresh record. The simulation record's constructor lives with the engine, which this target
// does not link: it is made from zero bytes (a trivially copyable record).
template <class T>
T fresh() {
    return T{};
}
template <>
SKIVSimulationInfo_t fresh<SKIVSimulationInfo_t>() {
    alignas(
        SKIVSimulationInfo_t) static const unsigned char zeros[sizeof(SKIVSimulationInfo_t)] = {};
    return *std::launder(reinterpret_cast<const SKIVSimulationInfo_t*>(zeros));
}

template <class T, class Read, class Write>
void records(const uint8_t* data, size_t size, SKIVWireLayout layout, Read read, Write write) {
    SKIVWireReader r(data, size, layout);
    // Read records one after the other until the payload is used up or one fails.
    for (int n = 0; n < 16 && r.ok() && r.remaining(); ++n) {
        const size_t before = r.position();
        T value = fresh<T>();
        read(r, value);
        check(r.position() <= size);
        if (r.failed()) break;
        if (r.position() == before) break;  // an empty record at this version

        SKIVWireWriter w1(nullptr, 0, layout);
        write(w1, value);
        std::vector<uint8_t> once(w1.size());
        SKIVWireWriter w2(once.data(), once.size(), layout);
        write(w2, value);
        check(w2.ok() && w2.size() == once.size());

        SKIVWireReader again(once.data(), once.size(), layout);
        T copy = fresh<T>();
        read(again, copy);
        check(again.ok() && again.position() == once.size());
        std::vector<uint8_t> twice(once.size());
        SKIVWireWriter w3(twice.data(), twice.size(), layout);
        write(w3, copy);
        check(w3.ok() && twice == once);
    }
}

#define RECORD(Type, Name)                                                           \
    records<Type>(                                                                   \
        data, size, layout, [](SKIVWireReader& r, Type& v) { M::read##Name(r, v); }, \
        [](SKIVWireWriter& w, const Type& v) { M::write##Name(w, v); })

void texts(const uint8_t* data, size_t size, SKIVWireLayout layout) {
    SKIVWireReader r(data, size, layout);
    std::string text;
    char member[1024];
    uint64_t a = 0;
    uint32_t u = 0;
    for (int n = 0; n < 64 && r.ok() && r.remaining(); ++n) {
        uint8_t selector = 0;
        M::readByte(r, selector);
        switch (selector % 8) {
            case 0:
                M::readTextZ(r, member);
                break;
            case 1:
                M::readTextZ(r, layout.stringLimit, member, sizeof member);
                break;
            case 2:
                M::readTextF(r, layout.stringLimit, member, sizeof member);
                break;
            case 3:
                M::readTextP(r, text);
                break;
            case 4:
                M::readU32(r, u);
                M::readTextB(r, u, text);
                break;
            case 5:
                M::readTextCopy(r, text);
                break;
            case 6:
                M::readAddr(r, a);
                break;
            case 7:
                M::readTextLFrom6(r, member, sizeof member);
                break;
        }
        check(r.position() <= size);
        if (r.ok() && selector % 8 <= 2) check(strnlen(member, sizeof member) < sizeof member);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* v = std::getenv("SKIV_WIRE_FUZZ_VERSION"))
        onlyVersion = static_cast<uint32_t>(std::strtoul(v, nullptr, 16));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // An exact-size copy, so that a read past the payload is an address-sanitizer finding.
    std::vector<uint8_t> copy(bytes, bytes + size);
    const uint8_t* data = copy.data();
    for (uint32_t version : kVersions) {
        if (onlyVersion && version != onlyVersion) continue;
        const SKIVWireLayout layout{version, M::stringLimitFor(version)};
        texts(data, size, layout);
        RECORD(SKIVLocation_t, Location);
        RECORD(SKIVFullAddress_t, FullAddress);
        RECORD(SKIVBptCondition_t, BptCondition);
        RECORD(SKIVBptRequest_t, BptRequest);
        RECORD(SKIVBptDescription_t, BptDescription);
        RECORD(SKIVTargetFeatures_t, TargetFeatures);
        RECORD(SKIVExecModeEntry_t, ExecMode);
        RECORD(SKIVResetLevelEntry_t, ResetLevel);
        RECORD(SKIVException_t, Exception);
        RECORD(SKIVPipeStage_t, PipeStage);
        RECORD(SKIVPipeStageField_t, PipeStageField);
        RECORD(SKIVMemSpaceInfo_t, MemSpace);
        RECORD(SKIVMemBlockInfo_t, MemBlock);
        RECORD(SKIVRegGroup_t, RegGroup);
        RECORD(SKIVRegDetails_t, RegDetails);
        RECORD(SKIVRegValue_t, RegValue);
        RECORD(SKIVCacheGeometry_t, CacheGeometry);
        RECORD(SKIVParameterInfo_t, ParameterInfo);
        RECORD(SKIVParameterValue_t, ParameterValue);
        RECORD(SKIVFactoryErrorMessage_t, FactoryError);
        RECORD(SKIVTargetInfo_t, TargetInfo);
        RECORD(SKIVSimulationInfo_t, SimulationInfo);
        RECORD(SKIVProfileSetupEntry_t, ProfileSetup);
        RECORD(SKIVRegAccessCount_t, RegAccessCount);
        RECORD(SKIVMemAccessCount_t, MemAccessCount);
        RECORD(SKIVTraceEntry_t, TraceEntry);
        RECORD(SKIVInstructionResult_t, InstructionResult);
        // Register descriptions keep their symbol texts in a store of their own.
        SKIVWireSymbols store, storeAgain;
        records<SKIVRegInfo_t>(
            data, size, layout,
            [&](SKIVWireReader& r, SKIVRegInfo_t& v) { M::readRegInfo(r, v, store); },
            [](SKIVWireWriter& w, const SKIVRegInfo_t& v) { M::writeRegInfo(w, v); });
        SKIVRegSymbols_t symbols;
        SKIVWireReader r(data, size, layout);
        M::readRegSymbols(r, symbols, storeAgain);
        check(r.position() <= size);
    }
    return 0;
}
