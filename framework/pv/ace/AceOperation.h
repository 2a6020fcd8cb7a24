// The operation codes every bus request carries. The values index 24-entry tables (opcode maps,
// effective-operation tables), so they are fixed.
#pragma once

#include <cstdint>

namespace ACE {

enum ace_operation_t : uint32_t {
    ReadNoSnoop = 0,
    ReadOnce = 1,
    ReadClean = 2,
    ReadShared = 3,
    ReadNotSharedDirty = 4,
    ReadUnique = 5,
    CleanShared = 6,
    CleanInvalid = 7,
    MakeInvalid = 8,
    CleanUnique = 9,
    MakeUnique = 10,
    WriteNoSnoop = 11,
    PseudoWriteOnce = 12,
    WriteUnique = 13,
    WriteLineUnique = 14,
    WriteBack = 15,
    WriteClean = 16,
    Evict = 17,
    Default = 18,
    MemoryBarrier = 19,
    SynchronisationBarrier = 20,
    NoOperation = 21,
    DebugRead = 22,
    DebugWrite = 23,
};

constexpr uint32_t ace_operation_count = 24;

}  // namespace ACE
