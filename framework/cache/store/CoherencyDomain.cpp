/*
 * Works out whether a request leaves the coherency domain at this cache, and in what form. The
 * setters store their value and call recompute, which boils the signals down to a shareability
 * threshold and two table pointers, so a decision costs little more than a compare and a lookup.
 * convert_at_boundary asks ends_here first, then rewrites operation and flags from one table byte.
 * promote_non_shared sets the marker that this rewriting can take off again.
 */
#include "framework/cache/store/CoherencyDomain.h"

namespace cache {

namespace {

using namespace ACE;
constexpr uint8_t S = kClearShareability;

// Rows in operation order, ReadNoSnoop (0) to DebugWrite (23).
constexpr uint8_t kIoCoherent[ace_operation_count] = {
    ReadNoSnoop,     ReadOnce,        ReadOnce,        ReadOnce,        ReadOnce,
    ReadOnce,        NoOperation,     NoOperation,     NoOperation,     NoOperation,
    NoOperation,     WriteNoSnoop,    PseudoWriteOnce, PseudoWriteOnce, PseudoWriteOnce,
    PseudoWriteOnce, PseudoWriteOnce, NoOperation,     NoOperation,     NoOperation,
    NoOperation,     NoOperation,     DebugRead,       DebugWrite};
// Snooping reads and writes turn into their NoSnoop forms and lose shareability and marker,
// whereas kIoCoherent sends ReadOnce or PseudoWriteOnce with the flags untouched.
constexpr uint8_t kNonCoherent[ace_operation_count] = {
    ReadNoSnoop,      ReadNoSnoop | S,  ReadNoSnoop | S,  ReadNoSnoop | S,  ReadNoSnoop | S,
    ReadNoSnoop | S,  NoOperation,      NoOperation,      NoOperation,      NoOperation,
    NoOperation,      WriteNoSnoop,     WriteNoSnoop | S, WriteNoSnoop | S, WriteNoSnoop | S,
    WriteNoSnoop | S, WriteNoSnoop | S, NoOperation,      NoOperation,      NoOperation,
    NoOperation,      NoOperation,      DebugRead | S,    DebugWrite | S};
// A maintenance operation that ends here keeps its code but loses its shareability; through
// kSilent it becomes NoOperation with its flags kept, and send stays true.
constexpr uint8_t kBroadcast[ace_operation_count] = {
    NoOperation,     NoOperation,      NoOperation,     NoOperation, NoOperation, NoOperation,
    CleanShared | S, CleanInvalid | S, MakeInvalid | S, NoOperation, NoOperation, NoOperation,
    NoOperation,     NoOperation,      NoOperation,     NoOperation, NoOperation, NoOperation,
    NoOperation,     NoOperation,      NoOperation,     NoOperation, NoOperation, NoOperation};
constexpr uint8_t kSilent[ace_operation_count] = {
    ReadNoSnoop,  ReadNoSnoop,  ReadNoSnoop,  ReadNoSnoop,  ReadNoSnoop,  ReadNoSnoop,
    NoOperation,  NoOperation,  NoOperation,  NoOperation,  NoOperation,  WriteNoSnoop,
    WriteNoSnoop, WriteNoSnoop, WriteNoSnoop, WriteNoSnoop, WriteNoSnoop, NoOperation,
    NoOperation,  NoOperation,  NoOperation,  NoOperation,  DebugRead,    DebugWrite};

bool is_cmo(uint32_t op) { return op == CleanShared || op == CleanInvalid || op == MakeInvalid; }

// Indexed by the values of signal, as driven_ is, so the order must match the enum.
constexpr const char* kSignalNames[3] = {"broadcastinner", "broadcastouter", "broadcastcachemaint"};

}  // namespace

uint32_t promote_non_shared(uint32_t flags, int32_t port, uint64_t ports, bool inner_cacheable,
                            bool maintenance_counts) {
    const bool listed = port < 0 ? ports != 0 : port < 64 && ((ports >> port) & 1);
    // An incoming marker is dropped, or a listed downstream port would end the domain for this
    // request.
    if (!listed) return flags & ~kReallyNonShared;
    if ((flags & 0x300u) != 0) return flags;
    const bool maintenance = maintenance_counts && (flags & (1u << 19));
    const bool allocating = inner_cacheable ? (flags & 0xCu) : (flags & 0xC0u);
    // With inner_cacheable, flags 0x0C become 0x80020C; clearing bits 9:8 and 23 at the boundary
    // gives 0x0C back.
    if (maintenance || allocating) return (flags & ~0x300u) | 0x200u | kReallyNonShared;
    return flags;
}

void downstream_side::set_signal(signal which, bool value) {
    asserted_[int(which)] = value;
    // Set even if the value equals the default of 1, because first_use_check asks whether the
    // signal was driven.
    driven_[int(which)] = true;
    recompute();
}

void downstream_side::set_iocoherent(bool value) {
    iocoherent_ = value;
    recompute();
}

void downstream_side::set_really_non_shared_boundary_ports(uint64_t ports) {
    boundary_ports = ports;
    recompute();
}

void downstream_side::recompute() {
    const bool inner = asserted_[int(signal::inner)], outer = asserted_[int(signal::outer)];
    // Shareability below the threshold ends here: only 0 with both signals set, 0 and 1 with one
    // set, 0 to 2 with neither. Marked requests and maintenance operations have further rules in
    // would_end_here.
    threshold_ = inner && outer ? 1 : (!inner && !outer ? 3 : 2);
    table = iocoherent_ ? kIoCoherent : kNonCoherent;
    cmo_table = asserted_[int(signal::cachemaint)] ? kBroadcast : kSilent;
}

void downstream_side::first_use_check() {
    // Set before report is tested, so the first decision uses up the check even when no report is
    // installed.
    warned = true;
    if (!report) return;
    for (int i = 0; i < 3; ++i)
        if (!driven_[i])
            report(std::string("Signal ") + kSignalNames[i] +
                       " has not been initialised\n  defaulting to " + kSignalNames[i] + "=1\n",
                   false);
    if (asserted_[int(signal::inner)] && !asserted_[int(signal::outer)])
        report(
            "Invalid configuration:\n  broadcastinner=1\n  broadcastouter=0\nif broadcastouter "
            "is deasserted, broadcastinner must also be deasserted\n",
            true);
}

uint8_t downstream_side::conversion_byte(uint32_t operation) const {
    // Keeps the index inside the tables; a larger code becomes NoOperation with its flags
    // unchanged.
    if (operation >= ace_operation_count) return NoOperation;
    return is_cmo(operation) ? cmo_table[operation] : table[operation];
}

downstream_side::conversion downstream_side::convert_at_boundary(uint32_t port, uint32_t operation,
                                                                 uint32_t flags) {
    conversion c{true, operation, flags};
    if (!ends_here(port, operation, flags)) return c;
    if (operation == Evict) {
        c.send = false;
        return c;
    }
    const uint8_t entry = conversion_byte(operation);
    c.operation = entry & 0x7Fu;
    if (entry & kClearShareability) c.flags &= 0xff7ffcffu;
    return c;
}

}  // namespace cache
