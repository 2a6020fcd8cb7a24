// The class tables of one CPU type: per instruction set a tree of opcode classes, each
// sub-class covering a subset of its parent's opcodes, and the CPI of an opcode looked up in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/cpi/Utils.h"

namespace CPIPerClass {

struct ClassRecord;

// Pattern relations (bitwise on unsigned 32-bit values).
// Every opcode that matches `inner` matches `outer`.
bool Contains(const MaskValue& outer, const MaskValue& inner);
bool Comparable(const MaskValue& a, const MaskValue& b);
// Some opcode can match both.
bool Intersect(const MaskValue& a, const MaskValue& b);
// Same pairs in any order.
bool SameProhibited(const std::vector<MaskValue>& p, const std::vector<MaskValue>& q);
bool ProhibitedCompatible(const std::vector<MaskValue>& p, const std::vector<MaskValue>& q,
                          uint32_t mask, uint32_t value);

struct ClassMapping {
    uint32_t Mask = 0;
    uint32_t Value = 0;
    std::vector<MaskValue> Prohibited;
    double Cpi = 0.0;
    std::string Name;
    std::vector<ClassMapping> SubClasses;
    int Size = 4;

    MaskValue Pattern() const { return {Mask, Value}; }
    bool Matches(uint32_t opcode) const {
        return (opcode & Mask) == Value && !MatchesProhibited(opcode);
    }
    bool MatchesProhibited(uint32_t opcode) const {
        for (const MaskValue& p : Prohibited)
            if ((opcode & p.Mask) == p.Value) return true;
        return false;
    }
    // The CPI of the deepest matching node at or below this one; false when this one does not
    // match.
    bool FindCpi(uint32_t opcode, double& cpi) const;
    // The number of deepest matching nodes at or below this one; their names are appended.
    int CollectMatches(uint32_t opcode, std::vector<std::string>& names) const;
    void Dump(std::ostream& out, int indent) const;

    // Orders by Mask, Value, then the prohibited pairs lexicographically.
    bool operator<(const ClassMapping& o) const;
};

bool SameEncoding(const ClassMapping& a, const ClassMapping& b);
// `candidate` lies inside `parent`: pattern containment, compatible prohibited pairs, not the
// same encoding, and the same size.
bool Contains(const ClassMapping& parent, const ClassMapping& candidate);

struct ISetCpiTable {
    std::vector<ClassMapping> Classes;
    double DefaultCpi = 1.0;
};

class CorePerformanceProfile {
  public:
    static constexpr int kTables = Utils::ISetMax;
    // Slots of the lookup memo: direct-mapped, keyed by the whole opcode and the instruction set.
    static constexpr int kMemoBits = 10;
    static constexpr size_t kMemoSlots = size_t{1} << kMemoBits;
    // The memo slot of an opcode, the same in every instruction set (so the key tells them
    // apart). Multiplicative hashing: the top bits depend on every opcode bit.
    static size_t MemoSlot(uint32_t opcode) { return (opcode * 0x9E3779B1u) >> (32 - kMemoBits); }

    // Changed through the members below. After writing to them directly, call ForgetCpis().
    ISetCpiTable Tables[kTables];
    std::string Name;

    void AddClassMapping(int iset, uint32_t mask, uint32_t value,
                         const std::vector<MaskValue>& prohibited, double cpi,
                         const std::string& name, int size);
    bool HasClassMapping(int iset, const ClassRecord& record) const;
    // Allocates nothing: runs once per executed instruction. `iset` is 0..3. The answer of
    // MatchCpi, remembered per (instruction set, opcode) in a small memo; the memo is
    // unsynchronised, so one profile is not looked up from several threads at once.
    double GetCpi(uint32_t opcode, int iset) const {
        const uint64_t key = MemoKey(opcode, iset);
        MemoEntry& e = memo_[MemoSlot(opcode)];
        if (e.Key == key) return e.Cpi;
        e.Cpi = MatchCpi(opcode, iset);
        e.Key = key;
        return e.Cpi;
    }
    // The class walk itself, remembering nothing: the default CPI, or the deepest matching node
    // under the first root of the opcode's size whose pattern matches.
    double MatchCpi(uint32_t opcode, int iset) const;
    // Empties the memo; the members that change the tables call it.
    void ForgetCpis() const;
    // ISetAny sets all four tables.
    void SetDefaultCpi(double cpi, int iset);
    void Sort();
    void Dump(std::ostream& out) const;

    // Every node has its root's size.
    bool CheckSizes() const;
    // At most one deepest class matches the opcode, in the instruction set's table (or in each
    // table for ISetAny).
    bool CheckUniqueMatch(uint32_t opcode, int iset) const;

  private:
    struct MemoEntry {
        uint64_t Key = kNoKey;
        double Cpi = 0.0;
    };
    static constexpr uint64_t kNoKey = ~uint64_t{0};  // no (iset, opcode) gives it

    static uint64_t MemoKey(uint32_t opcode, int iset) {
        return uint64_t{static_cast<uint32_t>(iset)} << 32 | opcode;
    }

    mutable MemoEntry memo_[kMemoSlots];
};

}  // namespace CPIPerClass
