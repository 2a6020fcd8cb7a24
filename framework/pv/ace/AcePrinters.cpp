/*
 * Turns operation codes and snoop response flags into text for traces and reports. Each stream
 * printer sets up a format guard and zeroes the field width first, so a width set by the caller
 * does not pad the first word; the two response printers share writeState() for the pass and share
 * words.
 */
#include "framework/pv/ace/AcePrinters.h"

#include <ostream>

#include "framework/pv/bus/StreamFormatGuard.h"

const char* aceOperationName(uint32_t operation) {
    // Indexed directly by the operation code, so the order must follow ace_operation_t: code 5
    // gives "ReadUnique".
    static const char* const names[ACE::ace_operation_count] = {
        "ReadNoSnoop",     "ReadOnce",           "ReadClean",
        "ReadShared",      "ReadNotSharedDirty", "ReadUnique",
        "CleanShared",     "CleanInvalid",       "MakeInvalid",
        "CleanUnique",     "MakeUnique",         "WriteNoSnoop",
        "PseudoWriteOnce", "WriteUnique",        "WriteLineUnique",
        "WriteBack",       "WriteClean",         "Evict",
        "Default",         "MemoryBarrier",      "SynchronisationBarrier",
        "NoOperation",     "DebugRead",          "DebugWrite",
    };
    return operation < ACE::ace_operation_count ? names[operation] : "<Error>";
}

// The printers leave the caller's width for whatever follows them.
std::ostream& printAceOperation(std::ostream& os, uint32_t operation) {
    pv::StreamFormatGuard guard(os);
    os.width(0);
    return os << aceOperationName(operation);
}

namespace {

// Both words are printed whether or not their bit is set, so flags of 0 give "PassClean-Unique".
void writeState(std::ostream& os, uint8_t flags) {
    os << (flags & ACE::CRRESP_PASS_DIRTY ? "PassDirty" : "PassClean")
       << (flags & ACE::CRRESP_SHARED ? "-Shared" : "-Unique");
}

}  // namespace

// Flags 0x0D (data transfer, pass dirty, shared) print as "PassDirty-Shared-DataTransfer".
std::ostream& printSnoopResponseFlags(std::ostream& os, uint8_t flags) {
    pv::StreamFormatGuard guard(os);
    os.width(0);
    writeState(os, flags);
    if (flags & ACE::CRRESP_DATA_TRANSFER) os << "-DataTransfer";
    if (flags & ACE::CRRESP_WAS_UNIQUE) os << "-WasUnique";
    if (flags & ACE::CRRESP_ERROR) os << "-Error";
    return os;
}

std::ostream& printSnoopResponse(std::ostream& os, uint64_t responseWord) {
    return printSnoopResponseFlags(os, ACE::snoopResponseFlags(responseWord));
}

std::ostream& printSnoopResponseState(std::ostream& os, uint64_t responseWord) {
    pv::StreamFormatGuard guard(os);
    os.width(0);
    writeState(os, ACE::snoopResponseFlags(responseWord));
    return os;
}
