// Helper process of the trace tests: a second process of the user for the shared-object
// registry, the fatal paths that end a process, and the bypass printer under the real
// environment variables.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <systemc>
#include <vector>

#include "framework/tq/component/HostServices.h"
#include "framework/tq/component/SharedObjectRegistry.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "framework/tq/trace/EventSource.h"
#include "tests/trace/SharedObjectTestLibrary.h"
#include "tests/trace/TraceTestSupport.h"

namespace ps = ProcessSingleton;

namespace {

// Gives the table index of the process, or -1 when it has no entry. The table is open only during
// the search, so the index describes that moment.
int64_t entryOf(uint64_t pid) {
    ps::OpenTable open = ps::openGlobalTable();
    int64_t found = -1;
    for (uint64_t i = 0; i < open.table->entryCount; ++i)
        if (open.table->entries[i].processId == pid) found = static_cast<int64_t>(i);
    ps::closeGlobalTable(open);
    return found;
}

uint64_t entryCount() {
    ps::OpenTable open = ps::openGlobalTable();
    const uint64_t n = open.table->entryCount;
    ps::closeGlobalTable(open);
    return n;
}

// Holds the shared counter next to the parent process, reports what the table shows.
int hold(uint64_t parent) {
    // The pointer is made before the table is read, because holding a shared object is what should
    // enter this process there.
    auto* p = new ps::Pointer<SharedCounter>(kSharedCounterName);
    const int64_t own = entryOf(tq::getProcessId());
    ps::OpenTable open = ps::openGlobalTable();
    // The index is tested first, as it may be -1. The entry must hold the address of the registry
    // that this process has cached.
    const bool ownIsMine = own >= 0 && open.table->entries[own].registryAddress ==
                                           reinterpret_cast<uint64_t>(ps::cachedRegistry());
    // Closed before the report, whose arguments open the table again through entryCount() and
    // entryOf().
    ps::closeGlobalTable(open);
    std::printf("entries=%llu parent=%d own=%d value=%llu\n",
                static_cast<unsigned long long>(entryCount()), entryOf(parent) >= 0 ? 1 : 0,
                ownIsMine ? 1 : 0, static_cast<unsigned long long>((*p)->value));
    // Giving up the only pointer should remove this process from the table; the second line of
    // output shows whether it did.
    delete p;
    std::printf("after: own=%d entries=%llu\n", entryOf(tq::getProcessId()) >= 0 ? 1 : 0,
                static_cast<unsigned long long>(entryCount()));
    return 0;
}

// Eight bytes against the sixteen of SharedCounter, so that one name can be requested with two
// different sizes.
struct Small {
    char bytes[8];
};

// Both marks hold, so the sizes are checked: the table size first.
int corruptSizes(bool tableSize, bool registrySize) {
    {
        ps::OpenTable open = ps::openGlobalTable();
        if (tableSize) open.table->tableSize = 1;
        if (registrySize) open.table->registrySize = 2;
        ps::closeGlobalTable(open);
    }
    // The altered sizes are in place and the table is closed again, so creating this pointer is
    // what meets them.
    ps::Pointer<Small> p("Small");
    return 0;
}

int bypass() {
    tracetest::FakeDebugInterface parent;
    parent.instance = "top";
    tq::ComponentTrace trace;
    trace.setParent(&parent);
    // Starts the stream in decimal so that the last line of output can show whether printing the
    // events left it that way: 255 would read "ff" if the base had stayed hexadecimal.
    std::cerr << std::dec;

    tq::EventSource<uint64_t, uint32_t> x("X", "");
    x.addField("A", "", tq::kFieldUnsigned, 8, 0);
    x.addField("B", "", tq::kFieldUnsigned, 4, 0);
    trace.addTraceSource(&x);
    x.fire(16, 2);

    // This source is never added to the trace, so it fires without a component around it. The
    // value 0 has a name and 7 has none, which covers both ways to print an enum.
    tq::EventSource<uint32_t> r("R", "");
    r.addField("RESULT", "", tq::kFieldEnum, 4, 0);
    r.addEnumName(0, 0, "SUCCESS");
    r.addEnumName(0, 1, "READ_FAIL");
    r.fire(0);
    r.fire(7);

    // A source without a name, to see how its events are labelled.
    tq::EventSource<uint32_t> unnamed;
    unnamed.addField("V", "", tq::kFieldUnsigned, 4, 0);
    trace.addTraceSource(&unnamed);
    unnamed.fire(5);

    tq::EventSource<> z("Z", "");
    trace.addTraceSource(&z);
    z.fire();

    tq::EventSource<tq::size_and_pointer<16>> d("D", "");
    d.addField("DATA", "", tq::kFieldUnsigned, 0, 16);
    trace.addTraceSource(&d);
    const uint8_t bytes[] = {1, 2, 255};
    // Three bytes are passed where the type allows sixteen; the size travels with the pointer.
    d.fire(tq::size_and_pointer<16>{3, bytes});

    std::cerr << "n=" << 255 << "\n";
    return 0;
}

}  // namespace

// The first argument picks the mode and the second names the table. Missing arguments and unknown
// modes return 2, which keeps them apart from the 0 of a mode that ran to its end.
int sc_main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "bypass") return bypass();
    // Expected to end the process here; if it returned, no later mode would match and the result
    // would be 2.
    if (mode == "hosterror") tq::fatalHostError("CreateMutex", 13);
    if (argc < 3) return 2;
    // Has to come before the first pointer, so that the modes below work on the table chosen by
    // the caller.
    ps::setTableName(argv[2]);
    if (mode == "hold") return hold(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0);
    if (mode == "mismatch") {
        ps::Pointer<Small> a("Same");
        // The name is still held by the 8-byte object when the 16-byte one asks for it.
        ps::Pointer<SharedCounter> b("Same");
        return 0;
    }
    if (mode == "full") {
        std::vector<std::unique_ptr<ps::Pointer<Small>>> all;
        // The names n0 to n680 all differ and the vector keeps each pointer, so no place is given
        // back while the loop runs.
        for (int i = 0; i < 681; ++i)
            all.push_back(std::make_unique<ps::Pointer<Small>>(("n" + std::to_string(i)).c_str()));
        return 0;
    }
    if (mode == "tablesize") return corruptSizes(true, false);
    if (mode == "registrysize") return corruptSizes(false, true);
    if (mode == "bothsizes") return corruptSizes(true, true);
    return 2;
}
