/*
 * Turns the attributes of a bus access into one dash-separated text. The member printer writes the
 * privilege, security and instruction letters, then user flags and master id in hex, shareability,
 * the inner and outer memory types, and last the optional kind and routing marks. Both dump and
 * the stream operator go through it, so a change to the text shows in both.
 */
#include "framework/pv/bus/TransactionAttributes.h"

#include <iostream>
#include <ostream>

#include "framework/pv/bus/StreamFormatGuard.h"

namespace pv {

std::ostream& printMemoryType(std::ostream& os, uint32_t memType, bool transient, bool gathering,
                              bool reordering) {
    memType &= 0xFu;
    // Bits 2 and 3 are the allocate hints, so types 4 to 15 land here: 0xA with transient set
    // gives "WTtrwaC", 0xF without it "rawaC", and 0x5 "[ERROR:BcRw]".
    if (memType & 0xCu) {
        if (!TransactionAttributes::isModifiable(memType)) {
            // An allocate hint without the modifiable bit is not a memory type.
            os << "[ERROR:" << ((memType & 1u) ? 'B' : 'b') << ((memType & 2u) ? 'C' : 'c')
               << ((memType & 4u) ? 'R' : 'r') << ((memType & 8u) ? 'W' : 'w') << ']';
            return os;
        }
        if (!TransactionAttributes::isBufferable(memType)) os << "WT";
        if (transient) os << "tr";
        if (TransactionAttributes::isReadAllocate(memType)) os << "ra";
        if (TransactionAttributes::isWriteAllocate(memType)) os << "wa";
        os << 'C';
    } else if (TransactionAttributes::isModifiable(memType)) {
        os << "NC";
        if (!TransactionAttributes::isBufferable(memType)) os << "-NB";
    } else if (TransactionAttributes::isBufferable(memType)) {
        if (gathering)
            os << (reordering ? "GRE" : "[ERROR:GnRE not supported]");
        else
            os << (reordering ? "nGRE" : "DV");
    } else {
        os << "SO";
    }
    return os;
}

std::ostream& printKind(std::ostream& os, uint32_t kind) {
    if (kind == TransactionAttributes::KIND_PCIE)
        os << "PCIe";
    else if (kind == TransactionAttributes::KIND_FAR_ATOMIC)
        os << "FarAtomic";
    return os;
}

std::ostream& TransactionAttributes::printTransactionAttributes(std::ostream& os) const {
    os << (isPrivileged() ? 'P' : 'p') << (isNonSecure() ? 'N' : 'S')
       << (isInstruction() ? 'I' : 'D');
    {
        // The inner scope ends the guard early, so hex does not reach later output. A caller's
        // showbase would double the literal 0x, and the cast drops the kind bits 35:32, which are
        // printed by name below.
        StreamFormatGuard guard(os);
        os << std::hex << std::noshowbase << std::nouppercase << "-u0x"
           << static_cast<uint32_t>(userFlags) << "-m0x" << masterId;
    }
    const uint32_t domain = shareability();
    // Outer shareable gets both marks, "-ish-osh"; non-shareable gets none.
    if (domain == INNER_SHAREABLE || domain == OUTER_SHAREABLE) os << "-ish";
    if (domain == OUTER_SHAREABLE) os << "-osh";
    if (domain == SYSTEM_SHAREABLE) os << "-sys";
    // Taken from the outer type but used for both calls below: inner type 1 with outer type 3
    // prints "DV-NC" whatever the R and G bits say.
    const bool gathering = isDeviceGathering();
    const bool reordering = isDeviceReordering();
    os << '-';
    printMemoryType(os, innerMemoryType(), isInnerTransient(), gathering, reordering);
    os << '-';
    printMemoryType(os, outerMemoryType(), isOuterTransient(), gathering, reordering);
    if (const uint32_t k = kind()) {
        os << '-';
        printKind(os, k);
    }
    if (isNotAddressRouted()) os << "-non-address-routed";
    return os;
}

void TransactionAttributes::dump() const { printTransactionAttributes(std::cerr); }

std::ostream& operator<<(std::ostream& os, const TransactionAttributes& attributes) {
    return attributes.printTransactionAttributes(os);
}

}  // namespace pv
