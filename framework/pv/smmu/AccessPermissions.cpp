#include "framework/pv/smmu/AccessPermissions.h"

#include <ostream>

#include "framework/pv/bus/TransactionAttributes.h"

namespace SMMU {

namespace {

// Denial bytes, indexed as named. Execution is denied exactly where reading is (the Xarch32
// view); the Xarch64 rules lift the execute denials afterwards.
constexpr uint8_t stage1Ap[8] = {0x77, 0x07, 0x02, 0x00, 0xFF, 0x27, 0x22, 0x22};    // AP[2:0]
constexpr uint8_t stage1ApAf[8] = {0xFF, 0x07, 0xFF, 0x00, 0xFF, 0x27, 0xFF, 0x22};  // AP[2:1]:AF
constexpr uint8_t stage1ApAfSingle[8] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x22, 0xFF, 0x22};
constexpr uint8_t stage2S2apAf[8] = {0xFF, 0x77, 0xFF, 0x22, 0xFF, 0x55, 0xFF, 0x00};

constexpr uint8_t EXECUTE_BOTH = 0x44;
constexpr uint8_t KEEP_ALL_BUT_EXECUTE = 0xBB;

}  // namespace

uint16_t AccessPermissions::executeNeverWord(bool xarch64, bool xn, bool pxn) {
    const uint32_t high = (pxn ? 0x40u : 0u) | (xn ? (xarch64 ? 0x04u : 0x44u) : 0u);
    return static_cast<uint16_t>((high << 8) | (xarch64 ? 1u : 0u));
}

void AccessPermissions::stage1RuleStep(uint16_t w, bool singlePrivilege) {
    const bool xarch64 = (w & 0xFFu) != 0;
    const uint8_t extra = static_cast<uint8_t>(w >> 8);
    setStage1Xarch64(xarch64);
    if (singlePrivilege) {
        if (extra & DENY_EXECUTE) denials_ |= EXECUTE_BOTH;
        setSinglePrivilege(true);
        return;
    }
    if (xarch64 && !isAccessFault()) {
        denials_ &= KEEP_ALL_BUT_EXECUTE;
        if (canWrite(0)) deny(1, DENY_EXECUTE);
    }
    denials_ |= extra;
}

void AccessPermissions::makeShortApPermissions(uint32_t ap, uint16_t executeNever) {
    flags_ = 0;
    denials_ = stage1Ap[ap & 7u];
    stage1RuleStep(executeNever, false);
}

void AccessPermissions::makeStage1Permissions(bool accessFlagInAp, uint32_t ap,
                                              uint16_t executeNever, bool singlePrivilege) {
    flags_ = 0;
    if (accessFlagInAp)
        denials_ = (singlePrivilege ? stage1ApAfSingle : stage1ApAf)[ap & 7u];
    else
        denials_ = stage1Ap[ap & 7u];
    stage1RuleStep(executeNever, singlePrivilege);
}

void AccessPermissions::makeStage1AfPermissions(uint32_t ap21, bool af, uint16_t executeNever,
                                                bool singlePrivilege, bool writeableClean) {
    flags_ = writeableClean ? WRITEABLE_CLEAN : 0;
    const uint32_t index = (ap21 & 3u) * 2 + (af ? 1u : 0u);
    denials_ = (singlePrivilege ? stage1ApAfSingle : stage1ApAf)[index];
    stage1RuleStep(executeNever, singlePrivilege);
}

void AccessPermissions::makeStage2Permissions(bool xarch64, uint32_t s2ap, bool af,
                                              bool executeNeverUnprivileged,
                                              bool executeNeverPrivileged, bool writeableClean) {
    flags_ = static_cast<uint8_t>(STAGE2 | (xarch64 ? STAGE2_XARCH64 : 0) |
                                  (writeableClean ? WRITEABLE_CLEAN : 0));
    uint8_t t = stage2S2apAf[(s2ap & 3u) * 2 + (af ? 1u : 0u)];
    if (xarch64 && af) t &= KEEP_ALL_BUT_EXECUTE;
    // The execute-never bits are ORed in: adding them to a denial byte that already denies
    // execution would carry into the neighbouring bits and grant rights (or undo a fault).
    denials_ = static_cast<uint8_t>(t | (executeNeverPrivileged ? 0x40 : 0) |
                                    (executeNeverUnprivileged ? 0x04 : 0));
}

void AccessPermissions::applyWxnRule(bool wxn) {
    if (!wxn) return;
    for (uint32_t level = 0; level < 2; ++level)
        if (canWrite(level)) deny(level, DENY_EXECUTE);
    if (!(flags_ & STAGE1_XARCH64)) denyExecuteIfWriteable();
}

void AccessPermissions::applyWxn(bool wxn) {
    setWxnConsidered(true);
    applyWxnRule(wxn);
}

void AccessPermissions::denyExecuteIfWriteable() {
    if (canWrite(0) || canWrite(1)) denials_ |= EXECUTE_BOTH;
}

void AccessPermissions::applyUwxn(bool uwxn) {
    setUwxnConsidered(true);
    if (uwxn && canWrite(0)) deny(1, DENY_EXECUTE);
}

bool AccessPermissions::permitsAccess(const pv::TransactionAttributes& attributes,
                                      bool isRead) const {
    const uint32_t level = attributes.isPrivileged() ? 1 : 0;
    if (!isRead) return canWrite(level);
    return attributes.isInstruction() ? canExecute(level) : canRead(level);
}

std::ostream& AccessPermissions::printPermissions(std::ostream& os) const {
    if (isAccessFault()) {
        os << "afault";
    } else {
        char text[7];
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t level = 1 - i;
            text[3 * i + 0] = canRead(level) ? 'r' : '-';
            text[3 * i + 1] = canWrite(level) ? 'w' : '-';
            text[3 * i + 2] = canExecute(level) ? 'x' : '-';
        }
        text[6] = 0;
        os << text;
    }
    if (isWriteableClean()) os << "[WriteableClean]";
    return os;
}

std::ostream& operator<<(std::ostream& os, const AccessPermissions& permissions) {
    return permissions.printPermissions(os);
}

}  // namespace SMMU
