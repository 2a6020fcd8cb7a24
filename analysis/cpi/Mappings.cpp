#include "analysis/cpi/Mappings.h"

#include <algorithm>
#include <map>
#include <set>

namespace CPIPerClass {

using Utils::Err;
using Utils::GetInstructSetName;
using Utils::ISetAny;

// ---- Instance patterns ----

bool MatchInstancePattern(const std::string& pattern, const std::string& text) {
    // Greedy with one back-track point: the last '*' seen takes one more character whenever
    // the rest fails to match.
    size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// ---- Representative opcodes ----

namespace {

// The lowest x within the bits `space` that matches none of `pairs` (each of whose masks lies
// inside `space`): the first of the candidates 0, 1, 2, ... deposited into `space` that
// qualifies. Searched bit by bit from the top, 0 before 1, so that a sub-range is skipped as
// soon as one pair covers it whole; sub-ranges known to be covered are remembered by the pairs
// still alive in them. `budget` bounds the work on crafted pair sets.
class FreeOpcodeSearch {
  public:
    FreeOpcodeSearch(uint32_t space, std::vector<MaskValue> pairs) : pairs_(std::move(pairs)) {
        for (int bit = 31; bit >= 0; --bit)
            if (space & (1u << bit)) bits_.push_back(bit);
    }

    bool Find(uint32_t& found) {
        std::vector<int> alive(pairs_.size());
        for (size_t i = 0; i < alive.size(); ++i) alive[i] = static_cast<int>(i);
        return Search(0, 0, alive, found);
    }

  private:
    static constexpr long kBudget = 1L << 20;

    bool Search(size_t level, uint32_t decided, const std::vector<int>& alive, uint32_t& found) {
        if (--budget_ < 0) return false;
        if (alive.empty()) {
            found = decided;
            return true;
        }
        // Bits still to choose.
        uint32_t open = 0;
        for (size_t i = level; i < bits_.size(); ++i) open |= 1u << bits_[i];
        for (int i : alive)
            if ((pairs_[i].Mask & open) == 0) return false;  // covers the whole sub-range
        if (level == bits_.size()) return false;
        const auto key = std::make_pair(level, alive);
        if (covered_.count(key)) return false;
        const uint32_t bit = 1u << bits_[level];
        for (uint32_t choice : {0u, bit}) {
            std::vector<int> next;
            for (int i : alive)
                if ((pairs_[i].Mask & bit) == 0 || (pairs_[i].Value & bit) == choice)
                    next.push_back(i);
            if (Search(level + 1, decided | choice, next, found)) return true;
            if (budget_ < 0) return false;
        }
        covered_.insert(key);
        return false;
    }

    std::vector<MaskValue> pairs_;
    std::vector<int> bits_;
    std::set<std::pair<size_t, std::vector<int>>> covered_;
    long budget_ = kBudget;
};

}  // namespace

bool FindRepresentativeOpcode(const ClassRecord& record, uint32_t& opcode) {
    const std::vector<MaskValue>& pairs = record.Prohibited;
    uint32_t seen = 0;
    bool overlap = false;
    for (const MaskValue& p : pairs) {
        overlap = overlap || (seen & p.Mask) != 0;
        seen |= p.Mask;
    }
    if (!overlap) {
        opcode = record.Value;
        for (const MaskValue& p : pairs) opcode |= p.Mask & ~p.Value;
        return true;
    }
    // Clusters of pairs whose masks are linked by shared bits.
    std::vector<std::vector<MaskValue>> clusters;
    for (const MaskValue& p : pairs) {
        int first = -1;
        for (size_t c = 0; c < clusters.size();) {
            const bool marked = std::any_of(clusters[c].begin(), clusters[c].end(),
                                            [&](const MaskValue& q) { return q.Mask & p.Mask; });
            if (!marked) {
                ++c;
            } else if (first < 0) {
                first = static_cast<int>(c++);
            } else {
                clusters[first].insert(clusters[first].end(), clusters[c].begin(),
                                       clusters[c].end());
                clusters.erase(clusters.begin() + static_cast<long>(c));
            }
        }
        if (first < 0)
            clusters.push_back({p});
        else
            clusters[first].push_back(p);
    }
    opcode = record.Value;
    for (const std::vector<MaskValue>& cluster : clusters) {
        uint32_t once = 0, shared = 0;
        for (const MaskValue& p : cluster) {
            shared |= once & p.Mask;
            once ^= p.Mask & ~shared;
            once &= ~shared;
        }
        uint32_t base = 0;
        for (const MaskValue& p : cluster) base |= p.Mask & ~p.Value & once;
        // A pair with a bit of its own never matches: the base holds the opposite there. The
        // others are matched on the shared bits alone.
        std::vector<MaskValue> live;
        for (const MaskValue& p : cluster)
            if ((p.Mask & once) == 0 && (p.Value & ~p.Mask) == 0) live.push_back(p);
        uint32_t assignment = 0;
        if (!FreeOpcodeSearch(shared, live).Find(assignment)) {
            Err() << "ERROR: Couldn't find an opcode which could match this instruction."
                  << std::endl;
            return false;
        }
        opcode |= base | assignment;
    }
    return true;
}

// ---- Tables ----

Mappings::Mappings() { DefaultProfile.Name = DefaultProfileName; }

const CorePerformanceProfile& Mappings::GetProfile(const std::string& cpuType) const {
    for (const auto& p : Profiles)
        if (p->Name == cpuType) return *p;
    return DefaultProfile;
}

CorePerformanceProfile& Mappings::FindOrAddProfile(const std::string& cpuType) {
    for (const auto& p : Profiles)
        if (p->Name == cpuType) return *p;
    auto profile = std::make_unique<CorePerformanceProfile>(DefaultProfile);
    profile->Name = cpuType;
    Profiles.push_back(std::move(profile));
    return *Profiles.back();
}

bool Mappings::MapCpuInstance(const std::string& instance, std::string& cpuType) const {
    for (const CpuMapping& m : CpuMappings) {
        if (!MatchInstancePattern(m.Pattern, instance)) continue;
        Utils::Out() << "CPIPerClassPlugin:" << instance << " matched " << m.Pattern
                     << " (mapped to " << m.CpuType << ")" << std::endl;
        cpuType = m.CpuType;
        return true;
    }
    return false;
}

void Mappings::Dump(std::ostream& out) const {
    if (!CpuMappings.empty()) {
        out << "CPI Per Class Mappings:" << std::endl;
        for (const CpuMapping& m : CpuMappings)
            out << m.Pattern << " -> " << m.CpuType << std::endl;
    }
    DefaultProfile.Dump(out);
    for (const auto& p : Profiles) p->Dump(out);
}

namespace {

struct Expansion {
    const CpiDescription& d;
    int iset;
    const std::string& cpuType;
    std::vector<std::string> chain;
    std::vector<std::string>& out;

    const GroupRecord* Group(const std::string& name) const {
        for (const GroupRecord& g : d.Groups)
            if (g.Name == name && ISetMatches(g.ISet, iset) && CpuTypeMatches(g.CpuType, cpuType))
                return &g;
        return nullptr;
    }

    bool Members(const GroupRecord& group, int depth) {
        if (depth > Mappings::MaxGroupDepth) {
            Err() << "ERROR: Aparently endless group indirection detected: ";
            for (size_t i = 0; i < chain.size(); ++i) Err() << (i ? " contains " : "") << chain[i];
            Err() << std::endl;
            return false;
        }
        for (const std::string& m : group.Classes) {
            const GroupRecord* inner = Group(m);
            if (!inner) {
                if (out.size() >= Mappings::MaxGroupExpansion) {
                    Err() << "ERROR: Instruction Group '" << chain.front()
                          << "' expands to more than " << Mappings::MaxGroupExpansion << " classes"
                          << std::endl;
                    return false;
                }
                out.push_back(m);
                continue;
            }
            if (std::find(chain.begin(), chain.end(), m) != chain.end()) {
                Err() << "ERROR: Circular dependency detected: ";
                for (const std::string& name : chain) Err() << name << " contains ";
                Err() << m << std::endl;
                return false;
            }
            chain.push_back(m);
            const bool ok = Members(*inner, depth + 1);
            chain.pop_back();
            if (!ok) return false;
        }
        return true;
    }
};

}  // namespace

bool Mappings::ExpandGroup(const CpiDescription& description, const std::string& group, int iset,
                           const std::string& cpuType, std::vector<std::string>& classes) {
    Expansion e{description, iset, cpuType, {group}, classes};
    const GroupRecord* found = e.Group(group);
    if (!found) {
        Err() << "ERROR: Couldn't find definition for group named:" << group << std::endl;
        return false;
    }
    return e.Members(*found, 0);
}

std::vector<CorePerformanceProfile*> Mappings::TargetProfiles(const std::string& cpuType) {
    if (cpuType != "*") return {&FindOrAddProfile(cpuType)};
    std::vector<CorePerformanceProfile*> all{&DefaultProfile};
    for (const auto& p : Profiles) all.push_back(p.get());
    return all;
}

namespace {

std::vector<int> TargetSets(int iset) {
    if (iset == ISetAny) return {0, 1, 2, 3};
    return {iset};
}

}  // namespace

bool Mappings::AddClassCpi(const CpiDescription& d, const CpiRecord& r, CorePerformanceProfile& p,
                           int iset) {
    ClassRecord c;
    if (!d.FindClass(r.Name, iset, p.Name, c)) {
        Err() << "ERROR: Instruction Class or Group '" << r.Name
              << "' has no definition, when Instruction Set is '" << GetInstructSetName(iset)
              << "' and the CPU Type is '" << p.Name << "'." << std::endl;
        return false;
    }
    p.AddClassMapping(iset, c.Mask, c.Value, c.Prohibited, r.Cpi, r.Name, static_cast<int>(c.Size));
    return true;
}

bool Mappings::AddGroupCpi(const CpiDescription& d, const CpiRecord& r, CorePerformanceProfile& p,
                           int iset) {
    std::vector<std::string> names;
    if (!ExpandGroup(d, r.Name, iset, p.Name, names)) {
        Err() << "ERROR: Instruction Group '" << r.Name << "' could not be expanded, "
              << "Instruction Set is '" << GetInstructSetName(iset) << "' "
              << "and the CPU Type is '" << p.Name << "'." << std::endl;
        return false;
    }
    for (const std::string& n : names) {
        ClassRecord c;
        if (!d.FindClass(n, iset, p.Name, c)) {
            Err() << "ERROR: Instruction Class '" << n
                  << "' has no definition, when Instruction Set is '" << GetInstructSetName(iset)
                  << "' and the CPU Type is '" << p.Name << "'." << std::endl;
            return false;
        }
        if (!p.HasClassMapping(iset, c))
            p.AddClassMapping(iset, c.Mask, c.Value, c.Prohibited, r.Cpi, c.Name,
                              static_cast<int>(c.Size));
    }
    return true;
}

bool Mappings::CheckClassOpcodes(const CpiDescription& d, const CorePerformanceProfile& p) const {
    bool ok = true;
    for (const ClassRecord& c : d.Classes) {
        uint32_t opcode = 0;
        if (!FindRepresentativeOpcode(c, opcode)) {
            ok = false;
            continue;
        }
        ok = p.CheckUniqueMatch(opcode, c.ISet) && ok;
    }
    return ok;
}

bool Mappings::AddDescription(const CpiDescription& d) {
    for (const DefaultsRecord& r : d.Defaults) {
        if (r.CpuType == "*") {
            DefaultProfile.SetDefaultCpi(r.Cpi, r.ISet);
            for (const auto& p : Profiles) p->SetDefaultCpi(r.Cpi, r.ISet);
        } else {
            FindOrAddProfile(r.CpuType).SetDefaultCpi(r.Cpi, r.ISet);
        }
    }
    std::vector<const CpiRecord*> classCpis, groupCpis;
    for (const CpiRecord& r : d.Cpis) {
        const bool isGroup = std::any_of(d.Groups.begin(), d.Groups.end(), [&](const auto& g) {
            return g.Name == r.Name && ISetMatches(g.ISet, r.ISet) &&
                   CpuTypeMatches(g.CpuType, r.CpuType);
        });
        (isGroup ? groupCpis : classCpis).push_back(&r);
    }
    for (const CpiRecord* r : classCpis)
        for (CorePerformanceProfile* p : TargetProfiles(r->CpuType))
            for (int i : TargetSets(r->ISet))
                if (!AddClassCpi(d, *r, *p, i)) return false;
    for (const CpiRecord* r : groupCpis)
        for (CorePerformanceProfile* p : TargetProfiles(r->CpuType))
            for (int i : TargetSets(r->ISet))
                if (!AddGroupCpi(d, *r, *p, i)) return false;

    DefaultProfile.Sort();
    for (const auto& p : Profiles) p->Sort();

    bool sizes = DefaultProfile.CheckSizes();
    for (const auto& p : Profiles) sizes = p->CheckSizes() && sizes;
    if (!sizes) return false;

    bool opcodes = CheckClassOpcodes(d, DefaultProfile);
    for (const auto& p : Profiles) opcodes = CheckClassOpcodes(d, *p) && opcodes;
    if (!opcodes) return false;

    for (const MapCpuRecord& m : d.CpuMaps) CpuMappings.push_back({m.Instance, m.ToCpuType});
    return true;
}

}  // namespace CPIPerClass
