// The access rights a translation descriptor grants: read, write and execute at the
// unprivileged and the privileged level, from stage-1 AP (with or without the access flag),
// stage-2 S2AP and the execute-never bits, with the WXN and UWXN rules. A two-byte value.
//
// Xarch32 rules: execution needs read permission. Xarch64 rules: execute is independent of
// read, and what the unprivileged level can write the privileged level never executes.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace pv {
struct TransactionAttributes;
}

namespace SMMU {

class AccessPermissions {
  public:
    // Flags (byte 0).
    static constexpr uint8_t FLAG_0 = 0x01;  // settable, read by nothing here
    static constexpr uint8_t STAGE1_XARCH64 = 0x02;
    static constexpr uint8_t STAGE2 = 0x04;
    static constexpr uint8_t STAGE2_XARCH64 = 0x08;
    static constexpr uint8_t WXN_CONSIDERED = 0x10;
    static constexpr uint8_t UWXN_CONSIDERED = 0x20;
    static constexpr uint8_t SINGLE_PRIVILEGE = 0x40;
    static constexpr uint8_t WRITEABLE_CLEAN = 0x80;

    // Denials (byte 1): a set bit takes the right away. Level 0 (unprivileged) in bits 2..0,
    // level 1 (privileged) in bits 6..4.
    static constexpr uint8_t DENY_READ = 0x01, DENY_WRITE = 0x02, DENY_EXECUTE = 0x04;
    static constexpr uint8_t ACCESS_FAULT = 0xFF;

    // The execute-never word of the stage-1 constructors: low byte non-zero for the Xarch64
    // rules, high byte further denials.
    static uint16_t executeNeverWord(bool xarch64, bool xn, bool pxn);

    void makeShortApPermissions(uint32_t ap, uint16_t executeNever);
    void makeStage1Permissions(bool accessFlagInAp, uint32_t ap, uint16_t executeNever,
                               bool singlePrivilege);
    void makeStage1AfPermissions(uint32_t ap21, bool af, uint16_t executeNever,
                                 bool singlePrivilege, bool writeableClean);
    void makeStage2Permissions(bool xarch64, uint32_t s2ap, bool af, bool executeNeverUnprivileged,
                               bool executeNeverPrivileged, bool writeableClean);

    void applyWxn(bool wxn);
    void applyWxnRule(bool wxn);    // applyWxn without noting that WXN was considered
    void denyExecuteIfWriteable();  // any level may write: no level executes
    void applyUwxn(bool uwxn);

    bool canRead(uint32_t level) const { return !denied(level, DENY_READ); }
    bool canWrite(uint32_t level) const { return !denied(level, DENY_WRITE); }
    bool canExecute(uint32_t level) const { return !denied(level, DENY_EXECUTE); }
    uint32_t levelRights(uint32_t level) const { return (denials_ >> shift(level)) & 0xFu; }
    bool isAccessFault() const { return denials_ == ACCESS_FAULT; }
    // Level from the privileged bit; an instruction fetch needs execute, other reads read.
    bool permitsAccess(const pv::TransactionAttributes& attributes, bool isRead) const;
    bool levelsDifferInRead() const { return canRead(0) != canRead(1); }
    bool levelsDifferInWrite() const { return canWrite(0) != canWrite(1); }
    bool readExecuteDiffer(uint32_t level) const { return canRead(level) != canExecute(level); }
    bool writeExecuteDiffer(uint32_t level) const { return canWrite(level) != canExecute(level); }
    bool isWriteableClean() const { return (flags_ & WRITEABLE_CLEAN) != 0; }
    // 0x44 when unprivileged execution is denied: a denial to carry into an execute-never word.
    uint32_t executeNeverOf() const { return denied(0, DENY_EXECUTE) ? 0x44u : 0u; }

    // "rwxr-x" (privileged first), "afault", then "[WriteableClean]".
    std::ostream& printPermissions(std::ostream& os) const;

    void setFlag0(bool on) { setFlag(FLAG_0, on); }
    void setStage1Xarch64(bool on) { setFlag(STAGE1_XARCH64, on); }
    void setStage2(bool on) { setFlag(STAGE2, on); }
    void setStage2Xarch64(bool on) { setFlag(STAGE2_XARCH64, on); }
    void setWxnConsidered(bool on) { setFlag(WXN_CONSIDERED, on); }
    void setUwxnConsidered(bool on) { setFlag(UWXN_CONSIDERED, on); }
    void setSinglePrivilege(bool on) { setFlag(SINGLE_PRIVILEGE, on); }
    void setWriteableClean(bool on) { setFlag(WRITEABLE_CLEAN, on); }

    uint8_t flags() const { return flags_; }
    uint8_t denials() const { return denials_; }

  private:
    static constexpr uint32_t shift(uint32_t level) { return level ? 4u : 0u; }
    bool denied(uint32_t level, uint8_t right) const {
        return ((denials_ >> shift(level)) & right) != 0;
    }
    void deny(uint32_t level, uint8_t right) {
        denials_ = static_cast<uint8_t>(denials_ | (right << shift(level)));
    }
    void setFlag(uint8_t bit, bool on) {
        flags_ = static_cast<uint8_t>(on ? flags_ | bit : flags_ & ~bit);
    }
    void stage1RuleStep(uint16_t executeNever, bool singlePrivilege);

    uint8_t flags_ = 0;
    uint8_t denials_ = 0;
};

std::ostream& operator<<(std::ostream& os, const AccessPermissions& permissions);

}  // namespace SMMU
