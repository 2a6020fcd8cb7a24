/*
 * Packs maintenance messages into two 64-bit words, rebuilds message objects from such words and
 * prints them as dash-separated text. Bits 14:12 of the first word name the kind;
 * createFromEncoding picks the class from them and lets that class decode the remaining fields.
 * The meaning of bits 31:16 depends on the kind, so a word must be read by the class that matches
 * it. The domain is not part of either word, so a decoded message keeps the domain it was
 * constructed with. Neither encode nor decode checks isWellFormed; the printers that use it put
 * "ERROR-" in front instead.
 */
#include "framework/pv/dvm/DVMMessages.h"

#include <ostream>

#include "framework/checkpoint/TextScan.h"
#include "framework/pv/bus/StreamFormatGuard.h"

namespace DVM {

namespace {

// First-word fields.
constexpr uint64_t kHasAddress = 1u << 0;
constexpr unsigned kStageShift = 2;  // TLB: 1 stage 1 only, 2 by IPA
constexpr uint64_t kLeaf = 1u << 4;
constexpr uint64_t kAsidValid = 1u << 5;
constexpr uint64_t kVmidValid = 1u << 6;
// Both valid bits together announce a virtual index in bits 31:16, the space where other kinds
// keep the low ASID byte and the VMID.
constexpr uint64_t kVaIndexValid = kAsidValid | kVmidValid;  // physical icache invalidate
constexpr unsigned kSecurityShift = 8;
constexpr unsigned kRegimeShift = 10;
constexpr unsigned kKindShift = 12;
constexpr uint64_t kSyncBit = 1u << 15;
constexpr unsigned kAsidLowShift = 16;
constexpr unsigned kVaIndexShift = 16;
constexpr unsigned kVmidShift = 24;
// A 16-bit ASID cannot be contiguous because the VMID sits at bits 31:24: its low byte goes to
// bits 23:16 and its high byte to bits 39:32.
constexpr unsigned kAsidHighShift = 32;

constexpr uint64_t kLowNibble = 0xF;

uint64_t field(uint64_t word, unsigned shift, uint64_t mask) { return (word >> shift) & mask; }

constexpr uint64_t kindBits(kind_t kind) { return uint64_t(kind) << kKindShift; }

// The stream's own state must not change what a number looks like, nor outlive it.
void writeHex(std::ostream& os, uint64_t value) {
    pv::StreamFormatGuard guard(os);
    os.unsetf(std::ios_base::uppercase);
    os.width(0);
    cp::streamHex64(os, value);
}

void writeDecimal(std::ostream& os, uint64_t value) {
    pv::StreamFormatGuard guard(os);
    // Replaces the whole flag set, so a caller's hex, showbase, showpos or alignment has no effect
    // on the digits.
    os.flags(std::ios_base::dec);
    os.width(0);
    os << value;
}

// Keeps the common text short: an inner domain goes unmentioned. TLB invalidations do not use this
// and print their domain every time.
void writeDomainUnlessInner(std::ostream& os, domain_t domain) {
    if (domain != DOMAIN_INNER) os << '-' << domain;
}

bool isSOrNs(security_t security) { return security == SECURITY_S || security == SECURITY_NS; }

// TLB invalidations carry address bits 56:4: bits 39:4 in place in the second word, the rest
// spread over its free low nibble, its bits 47:40 and the first word's bits 47:40.
void packTlbAddress(uint64_t address, uint64_t& first, uint64_t& second) {
    // Adds to the first word but overwrites the second. Address 0xA12345678000 puts 5 (its bits
    // 48:45) at bit 40 of the first word and makes the second 0x2345678008, where the trailing 8
    // is address bit 40 moved to bit 3. Bits 3:0 and 63:57 of the address are lost.
    first |= field(address, 45, 0xF) << 40 | field(address, 53, 0xF) << 44;
    second = (address & 0xFFFFFFFFF0ull) | field(address, 40, 0x1) << 3 |
             field(address, 41, 0xF) << 40 | field(address, 49, 0xF) << 44;
}

// Exact inverse of packTlbAddress for bits 56:4. The top bits come back as zero and are not
// sign-extended, so an address with bits 63:57 set does not survive the round trip.
uint64_t unpackTlbAddress(uint64_t first, uint64_t second) {
    return (second & 0xFFFFFFFFF0ull) | field(second, 3, 0x1) << 40 | field(second, 40, 0xF) << 41 |
           field(first, 40, 0xF) << 45 | field(second, 44, 0xF) << 49 | field(first, 44, 0xF) << 53;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, kind_t kind) {
    switch (kind) {
        case KIND_TLB_INVALIDATE:
            return os << "tlbinv";
        case KIND_BRANCH_PREDICTOR_INVALIDATE:
            return os << "bpinv";
        case KIND_PHYSICAL_INSTRUCTION_CACHE_INVALIDATE:
            return os << "phyicinv";
        case KIND_VIRTUAL_INSTRUCTION_CACHE_INVALIDATE:
            return os << "virticinv";
        case KIND_SYNC:
            return os << "sync";
        case KIND_HINT:
            return os << "hint";
        case KIND_SIMULATOR:
            return os << "simulator";
    }
    // Reached only for a value outside the enumerators, which a cast from a raw number can
    // produce. The other enum printers end the same way.
    return os << "<unknown>";
}

std::ostream& operator<<(std::ostream& os, regime_t regime) {
    switch (regime) {
        case REGIME_HYP_AND_GUEST:
            return os << "hyp+guest";
        case REGIME_RESERVED:
            return os << "reserved";
        case REGIME_GUEST:
            return os << "guest";
        case REGIME_HYP:
            return os << "hyp";
        case REGIME_MONITOR:
            return os << "monitor";
    }
    return os << "<unknown>";
}

std::ostream& operator<<(std::ostream& os, security_t security) {
    switch (security) {
        case SECURITY_S_AND_NS:
            return os << "s+ns";
        case SECURITY_RESERVED:
            return os << "reserved";
        case SECURITY_S:
            return os << "s";
        case SECURITY_NS:
            return os << "ns";
    }
    return os << "<unknown>";
}

std::ostream& operator<<(std::ostream& os, domain_t domain) {
    switch (domain) {
        case DOMAIN_INNER:
            return os << "inner";
        case DOMAIN_OUTER:
            return os << "outer";
    }
    return os << "<unknown>";
}

std::ostream& operator<<(std::ostream& os, error_response_t response) {
    switch (response) {
        case DVM_OK:
            return os << "ok";
        case DVM_ERROR:
            return os << "error";
    }
    return os << "<unknown>";
}

std::ostream& operator<<(std::ostream& os, const Message& message) {
    return message.printDvmMessage(os);
}

// --- TLB invalidate ---

std::ostream& TLBInvalidate::printDvmMessage(std::ostream& os) const {
    // The prefix marks a combination that isWellFormed rejects, but the fields are still printed.
    // A non-secure guest message with VMID 5, ASID 18 and an inner domain reads
    // "tlbinv-guest-ns-vmid:5-asid:18-inner".
    if (!isWellFormed()) os << "ERROR-";
    os << kind << '-' << regime << '-' << security;
    if (vmid_valid) {
        os << "-vmid:";
        writeDecimal(os, vmid);
    }
    if (asid_valid) {
        os << "-asid:";
        writeDecimal(os, asid);
    }
    if (address_valid) {
        os << (ipa ? "-ipa:" : "-va:");
        writeHex(os, address);
    }
    if (stage1_only) os << "-stage1";
    if (leaf) os << "-leaf";
    return os << '-' << domain;
}

uint64_t TLBInvalidate::encode(uint64_t& second) const {
    // The field has two bits, so the monitor regime is given code 1 explicitly. The table in
    // decode must stay in step with this mapping.
    const uint64_t regimeCode = regime == REGIME_MONITOR ? 1 : (regime & 3u);
    uint64_t first =
        kindBits(kind) | regimeCode << kRegimeShift | uint64_t(security & 3u) << kSecurityShift;
    // Masked to 8 bits, since a wider VMID would spill into the high ASID byte at bit 32.
    if (vmid_valid) first |= kVmidValid | uint64_t(vmid & 0xFFu) << kVmidShift;
    if (asid_valid) {
        // ASID 0x1234 is stored as 0x34 at bit 16 and 0x12 at bit 32.
        first |= kAsidValid | uint64_t(asid & 0xFFu) << kAsidLowShift |
                 uint64_t((asid >> 8) & 0xFFu) << kAsidHighShift;
    }
    if (leaf) first |= kLeaf;
    // The stage field holds one choice, so ipa wins when stage1_only is set as well, and decode
    // then returns ipa alone.
    if (ipa) {
        first |= uint64_t(2) << kStageShift;
    } else if (stage1_only) {
        first |= uint64_t(1) << kStageShift;
    }
    second = 0;
    if (address_valid) {
        first |= kHasAddress;
        packTlbAddress(address, first, second);
    }
    return first;
}

void TLBInvalidate::decode(uint64_t first, uint64_t second) {
    // Indexed by the two-bit code, so each possible value has an entry. Code 1 means monitor here,
    // and REGIME_RESERVED is never produced.
    static constexpr regime_t kRegimeOfCode[4] = {REGIME_HYP_AND_GUEST, REGIME_MONITOR,
                                                  REGIME_GUEST, REGIME_HYP};
    regime = kRegimeOfCode[field(first, kRegimeShift, 3)];
    security = static_cast<security_t>(field(first, kSecurityShift, 3));
    vmid_valid = first & kVmidValid;
    // A value is read only when its valid bit is set. Otherwise the member keeps its earlier
    // content, so callers have to test the flag before using the number.
    if (vmid_valid) vmid = static_cast<uint32_t>(field(first, kVmidShift, 0xFF));
    asid_valid = first & kAsidValid;
    if (asid_valid) {
        asid = static_cast<uint32_t>(field(first, kAsidHighShift, 0xFF) << 8 |
                                     field(first, kAsidLowShift, 0xFF));
    }
    leaf = first & kLeaf;
    const uint64_t stage = field(first, kStageShift, 3);
    ipa = stage == 2;
    stage1_only = stage == 1;
    address_valid = first & kHasAddress;
    if (address_valid) address = unpackTlbAddress(first, second);
}

// Tells whether the regime, security and operands form a permitted combination. A regime outside
// the enumerators falls through to the final false.
bool TLBInvalidate::isWellFormed() const {
    switch (regime) {
        case REGIME_HYP_AND_GUEST:
            return security == SECURITY_NS;
        case REGIME_RESERVED:
            return false;
        case REGIME_GUEST:
            if (!isSOrNs(security)) return false;
            // An invalidate by IPA needs an address, unless bit 0 of extension is set.
            if (ipa && !address_valid && !(extension & 1)) return false;
            // The secure guest case is settled here, so the rules below apply to non-secure
            // messages only. A negative extension passes here only together with ipa.
            if (security == SECURITY_S) return ipa || extension >= 0;
            if (extension < 0) return false;
            // A non-secure guest message may omit the VMID only if nothing else narrows it: an
            // ASID, IPA, stage 1 or address operand without a VMID makes it malformed.
            return vmid_valid || !(asid_valid || ipa || stage1_only || address_valid);
        case REGIME_HYP:
            return isSOrNs(security) && !vmid_valid;
        case REGIME_MONITOR:
            return security == SECURITY_S;
    }
    return false;
}

// --- Branch predictor invalidate ---

std::ostream& BranchPredictorInvalidate::printDvmMessage(std::ostream& os) const {
    os << kind;
    if (address_valid) {
        os << "-va:";
        writeHex(os, va);
    }
    writeDomainUnlessInner(os, domain);
    return os;
}

uint64_t BranchPredictorInvalidate::encode(uint64_t& second) const {
    // The low four address bits are cleared, so 0x1238 travels as 0x1230. Without an address the
    // second word is 0 and bit 0 of the first stays clear, which is how decode tells this from
    // address 0.
    second = address_valid ? va & ~kLowNibble : 0;
    return kindBits(kind) | (address_valid ? kHasAddress : 0);
}

void BranchPredictorInvalidate::decode(uint64_t first, uint64_t second) {
    address_valid = first & kHasAddress;
    if (address_valid) va = second & ~kLowNibble;
}

// --- Physical instruction cache invalidate ---

std::ostream& PhysicalInstructionCacheInvalidate::printDvmMessage(std::ostream& os) const {
    if (!isWellFormed()) os << "ERROR-";
    os << kind << '-' << security;
    if (pa_valid) {
        os << "-pa:";
        writeHex(os, pa);
        // The index is shown only next to a physical address. An index without one is malformed,
        // so that text carries the "ERROR-" prefix but no index.
        if (vaindex_valid) {
            os << "-vaindex:";
            writeHex(os, vaindex);
        }
    }
    writeDomainUnlessInner(os, domain);
    return os;
}

uint64_t PhysicalInstructionCacheInvalidate::encode(uint64_t& second) const {
    uint64_t first = kindBits(kind) | uint64_t(security & 3u) << kSecurityShift;
    // Bits 27:12 of the index go to bits 31:16: 0x12345000 becomes 0x2345 after the shift and
    // mask, and is stored as 0x23450000. Setting both valid bits tells the receiver that the index
    // is present.
    if (vaindex_valid) first |= kVaIndexValid | field(vaindex, 12, 0xFFFF) << kVaIndexShift;
    second = 0;
    if (pa_valid) {
        first |= kHasAddress;
        second = pa & ~kLowNibble;
    }
    return first;
}

void PhysicalInstructionCacheInvalidate::decode(uint64_t first, uint64_t second) {
    vaindex_valid = false;
    security = static_cast<security_t>(field(first, kSecurityShift, 3));
    pa_valid = first & kHasAddress;
    if (pa_valid) pa = second;
}

bool PhysicalInstructionCacheInvalidate::isWellFormed() const {
    // The virtual index only qualifies a physical address, so it may not appear alone. A message
    // with neither is accepted.
    return isSOrNs(security) && (pa_valid || !vaindex_valid);
}

// --- Virtual instruction cache invalidate ---

std::ostream& VirtualInstructionCacheInvalidate::printDvmMessage(std::ostream& os) const {
    if (!isWellFormed()) os << "ERROR-";
    os << kind << '-' << regime << '-' << security;
    if (vmid_valid) {
        os << "-vmid:";
        writeDecimal(os, vmid);
    }
    if (asid_valid) {
        os << "-asid:";
        writeDecimal(os, asid);
    }
    if (va_valid) {
        os << "-va:";
        writeHex(os, va);
    }
    writeDomainUnlessInner(os, domain);
    return os;
}

uint64_t VirtualInstructionCacheInvalidate::encode(uint64_t& second) const {
    // The regime number itself is the code here, without the remapping that TLBInvalidate does;
    // decode casts it straight back.
    uint64_t first = kindBits(kind) | uint64_t(regime & 3u) << kRegimeShift |
                     uint64_t(security & 3u) << kSecurityShift;
    if (vmid_valid) first |= kVmidValid | uint64_t(vmid & 0xFFu) << kVmidShift;
    // Only the 8 ASID bits the field holds: wider values would run into the VMID.
    if (asid_valid) first |= kAsidValid | uint64_t(asid & 0xFFu) << kAsidLowShift;
    second = 0;
    if (va_valid) {
        first |= kHasAddress;
        second = va & ~kLowNibble;
    }
    return first;
}

void VirtualInstructionCacheInvalidate::decode(uint64_t first, uint64_t second) {
    regime = static_cast<regime_t>(field(first, kRegimeShift, 3));
    security = static_cast<security_t>(field(first, kSecurityShift, 3));
    vmid_valid = first & kVmidValid;
    if (vmid_valid) vmid = static_cast<uint32_t>(field(first, kVmidShift, 0xFF));
    asid_valid = first & kAsidValid;
    // Reads 8 bits only, matching encode; this kind has no high ASID byte, unlike a TLB
    // invalidation.
    if (asid_valid) asid = static_cast<uint32_t>(field(first, kAsidLowShift, 0xFF));
    va_valid = first & kHasAddress;
    if (va_valid) va = second & ~kLowNibble;
}

bool VirtualInstructionCacheInvalidate::isWellFormed() const {
    switch (regime) {
        case REGIME_HYP_AND_GUEST:
            // Covering hypervisor and guests at once leaves no room for a narrower operand, so
            // VMID, ASID and address must all be absent.
            return (security == SECURITY_S_AND_NS || security == SECURITY_NS) && !vmid_valid &&
                   !asid_valid && !va_valid;
        case REGIME_RESERVED:
            return false;
        case REGIME_GUEST:
            // A secure guest message needs both ASID and address and takes no VMID.
            if (security == SECURITY_S) return !vmid_valid && asid_valid && va_valid;
            // A non-secure one must name its VMID, and ASID and address come as a pair: both or
            // neither. An address without an ASID is therefore malformed.
            if (security == SECURITY_NS) return vmid_valid && asid_valid == va_valid;
            return false;
        case REGIME_HYP:
            // Here the address is mandatory and a VMID is refused, while the ASID flag is not
            // examined.
            return security == SECURITY_NS && !vmid_valid && va_valid;
        case REGIME_MONITOR:
            return security != SECURITY_RESERVED && security <= SECURITY_NS;
    }
    return false;
}

// --- Sync and hint ---

std::ostream& Sync::printDvmMessage(std::ostream& os) const {
    os << kind;
    writeDomainUnlessInner(os, domain);
    return os;
}

uint64_t Sync::encode(uint64_t& second) const {
    second = 0;
    // Bit 15 is set for this kind alone. There are no operands, so the second word is 0 and decode
    // has nothing to restore.
    return kindBits(kind) | kSyncBit;
}

void Sync::decode(uint64_t, uint64_t) {}

std::ostream& Hint::printDvmMessage(std::ostream& os) const {
    os << kind;
    writeDomainUnlessInner(os, domain);
    return os;
}

uint64_t Hint::encode(uint64_t& second) const {
    second = 0;
    // Only the kind is sent. The domain appears in the printed text but not in the words.
    return kindBits(kind);
}

void Hint::decode(uint64_t, uint64_t) {}

// Builds the message that a pair of words describes and hands ownership to the caller. The class
// is chosen first, because the same bits mean different things in different kinds.
std::unique_ptr<Message> createFromEncoding(uint64_t first, uint64_t second) {
    std::unique_ptr<Message> message;
    switch (field(first, kKindShift, 7)) {
        case KIND_TLB_INVALIDATE:
            message = std::make_unique<TLBInvalidate>();
            break;
        case KIND_BRANCH_PREDICTOR_INVALIDATE:
            message = std::make_unique<BranchPredictorInvalidate>();
            break;
        case KIND_PHYSICAL_INSTRUCTION_CACHE_INVALIDATE:
            message = std::make_unique<PhysicalInstructionCacheInvalidate>();
            break;
        case KIND_VIRTUAL_INSTRUCTION_CACHE_INVALIDATE:
            message = std::make_unique<VirtualInstructionCacheInvalidate>();
            break;
        case KIND_SYNC:
            message = std::make_unique<Sync>();
            break;
        case KIND_HINT:
            message = std::make_unique<Hint>();
            break;
        default:
            // A kind with no class here yields null, so callers must test the result before using
            // it.
            return nullptr;
    }
    // Fills in the operands but does not judge them: a malformed message is still returned, and a
    // caller who cares has to ask isWellFormed on the classes that have it.
    message->decode(first, second);
    return message;
}

}  // namespace DVM
