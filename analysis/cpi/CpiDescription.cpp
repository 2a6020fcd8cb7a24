#include "analysis/cpi/CpiDescription.h"

#include <algorithm>
#include <ostream>

#include "analysis/cpi/CorePerformanceProfile.h"

namespace CPIPerClass {

using Utils::Err;
using Utils::ISetAny;
using Utils::ISetMax;

// "ZYL_Veltra-QXEv8M" is the type our processor model asks for.
const char* const BuiltinCpuTypes[20] = {
    "ZYL_Veltra-QXEv6M", "ZYL_Veltra-QXEv6MS", "ZYL_Veltra-QXEv7M",  "ZYL_Veltra-QXEv7EM",
    "ZYL_Veltra-QXEv8M", "ZYL_Veltra-QXEv8MB", "ZYL_Veltra-QXEv81M", "ZYL_Veltra-QXRv7",
    "ZYL_Veltra-QXRv7F", "ZYL_Veltra-QXRv8",   "ZYL_Veltra-QXRv8F",  "ZYL_Veltra-QXAv7",
    "ZYL_Veltra-QXAv7L", "ZYL_Veltra-QXAv7V",  "ZYL_Veltra-QXAv8",   "ZYL_Veltra-QXAv8L",
    "ZYL_Veltra-QXAv82", "ZYL_Veltra-QXAv82L", "ZYL_Veltra-QXAv9",   "ZYL_Veltra-QXAv9L",
};

bool ISetMatches(int a, int b) { return a == b || a == ISetAny || b == ISetAny; }

bool CpuTypeMatches(const std::string& a, const std::string& b) {
    return a == b || a == "*" || b == "*";
}

bool CpiDescription::IsKnownCpuType(const std::string& name) const {
    if (name == "*") return true;
    for (const char* builtin : BuiltinCpuTypes)
        if (name == builtin) return true;
    for (const CpuTypeRecord& t : CpuTypes)
        if (t.Name == name) return true;
    Err() << "Unknown Cpu Type: '" << name
          << "' (Any user defined CPU Types must be defined before use)" << std::endl;
    return false;
}

bool CpiDescription::AddDefault(const std::string& iset, const std::string& cpuType, double cpi) {
    const Utils::EnumInstructSet set = Utils::ParseInstructSet(iset);
    if (set == ISetMax || !IsKnownCpuType(cpuType)) return false;
    Defaults.push_back({set, cpuType, cpi});
    return true;
}

bool CpiDescription::AddCpi(const std::string& name, const std::string& iset,
                            const std::string& cpuType, double cpi) {
    const Utils::EnumInstructSet set = Utils::ParseInstructSet(iset);
    if (set == ISetMax || !IsKnownCpuType(cpuType)) return false;
    Cpis.push_back({name, set, cpuType, cpi});
    return true;
}

bool CpiDescription::AddCpuType(const std::string& name, const std::vector<std::string>& isets) {
    CpuTypeRecord record{name, {}};
    for (const std::string& text : isets) {
        const Utils::EnumInstructSet set = Utils::ParseInstructSet(text);
        if (set == ISetMax) return false;
        record.ISets.push_back(set);
    }
    CpuTypes.push_back(std::move(record));
    return true;
}

bool CpiDescription::AddCpuMapping(const std::string& instance, const std::string& toCpuType) {
    if (!IsKnownCpuType(toCpuType)) return false;
    if (toCpuType == "*") {
        Err() << "ERROR: Nonsense to MapCPU to * (any) CPU" << std::endl;
        return false;
    }
    CpuMaps.push_back({instance, toCpuType});
    return true;
}

bool CpiDescription::NameClashes(const std::string& name, int iset,
                                 const std::string& cpuType) const {
    for (const UsedNameRecord& used : UsedNames)
        if (used.Name == name && ISetMatches(used.ISet, iset) &&
            CpuTypeMatches(used.CpuType, cpuType))
            return true;
    return false;
}

bool CpiDescription::AddClass(const std::string& name, uint32_t mask, uint32_t value,
                              const std::vector<MaskValue>& prohibited, const std::string& iset,
                              const std::string& cpuType, bool defined, uint32_t size) {
    const Utils::EnumInstructSet set = Utils::ParseInstructSet(iset);
    if (set == ISetMax) return false;
    return AddClass(ClassRecord{name, mask, value, prohibited, set, cpuType, defined, size});
}

bool CpiDescription::AddClass(const ClassRecord& record) {
    if (!IsKnownCpuType(record.CpuType)) return false;
    if ((record.Value & record.Mask) != record.Value) {
        Err() << "ERROR: The Value isn't masked by the Mask" << std::endl;
        return false;
    }
    for (const MaskValue& p : record.Prohibited) {
        if ((p.Value & p.Mask) != p.Value) {
            Err() << "ERROR: The prohibited value isn't masked by the prohibited mask" << std::endl;
            return false;
        }
        if ((record.Mask & p.Mask) != 0) {
            Err() << "ERROR: The Value Mask and Prohibited Mask have bits in common." << std::endl;
            return false;
        }
    }
    if (NameClashes(record.Name, record.ISet, record.CpuType)) {
        Err() << "ERROR: The same name \"" << record.Name
              << "\" is used within the same instruction set and CPU type." << std::endl;
        return false;
    }
    for (const ClassRecord& c : Classes) {
        if (ISetMatches(c.ISet, record.ISet) && CpuTypeMatches(c.CpuType, record.CpuType) &&
            c.Mask == record.Mask && c.Value == record.Value &&
            SameProhibited(c.Prohibited, record.Prohibited)) {
            Err() << "Error: Instruction class \"" << record.Name
                  << "\" has the same encoding as \"" << c.Name
                  << "\" for the same instruction set and cpu type." << std::endl;
            return false;
        }
    }
    Classes.push_back(record);
    UsedNames.push_back({record.Name, record.ISet, record.CpuType});
    return true;
}

bool CpiDescription::AddGroup(const std::string& name, const std::vector<std::string>& classes,
                              const std::string& iset, const std::string& cpuType,
                              const std::vector<std::string>& mix) {
    const Utils::EnumInstructSet set = Utils::ParseInstructSet(iset);
    if (set == ISetMax) return false;
    return AddGroup(GroupRecord{name, classes, mix, set, cpuType});
}

bool CpiDescription::AddGroup(const GroupRecord& record) {
    if (!IsKnownCpuType(record.CpuType)) return false;
    if (NameClashes(record.Name, record.ISet, record.CpuType)) {
        Err() << "ERROR: The same name \"" << record.Name
              << "\" is used within the same instruction set and CPU type." << std::endl;
        return false;
    }
    Groups.push_back(record);
    UsedNames.push_back({record.Name, record.ISet, record.CpuType});
    return true;
}

bool CpiDescription::AddMixIn(const std::string& name, uint32_t mask, uint32_t value,
                              const std::string& suffix) {
    return AddMixIn(MixInRecord{name, suffix, mask, value});
}

bool CpiDescription::AddMixIn(const MixInRecord& record) {
    if (NameClashes(record.Name, ISetAny, "*")) {
        Err() << "ERROR: The same name \"" << record.Name
              << "\" is used for a Mix-In as already exists." << std::endl;
        return false;
    }
    if ((record.Value & record.Mask) != record.Value) {
        Err() << "ERROR: The Value isn't masked by the Mask" << std::endl;
        return false;
    }
    MixIns.push_back(record);
    UsedNames.push_back({record.Name, ISetAny, "*"});
    return true;
}

bool CpiDescription::Merge(const CpiDescription& other) {
    CpuTypes.insert(CpuTypes.end(), other.CpuTypes.begin(), other.CpuTypes.end());
    Defaults.insert(Defaults.end(), other.Defaults.begin(), other.Defaults.end());
    for (const ClassRecord& c : other.Classes)
        if (!AddClass(c)) return false;
    for (const GroupRecord& g : other.Groups)
        if (!AddGroup(g)) return false;
    for (const MixInRecord& m : other.MixIns)
        if (!AddMixIn(m)) return false;
    Cpis.insert(Cpis.end(), other.Cpis.begin(), other.Cpis.end());
    CpuMaps.insert(CpuMaps.end(), other.CpuMaps.begin(), other.CpuMaps.end());
    return true;
}

bool CpiDescription::FindClass(const std::string& name, int iset, const std::string& cpuType,
                               ClassRecord& out) const {
    for (const ClassRecord& c : Classes) {
        if (c.Name == name && ISetMatches(c.ISet, iset) && CpuTypeMatches(c.CpuType, cpuType)) {
            out = c;
            return true;
        }
    }
    return false;
}

bool CpiDescription::FindGroup(const std::string& name, int iset, const std::string& cpuType,
                               GroupRecord& out) const {
    for (const GroupRecord& g : Groups) {
        if (g.Name == name && ISetMatches(g.ISet, iset) && CpuTypeMatches(g.CpuType, cpuType)) {
            out = g;
            return true;
        }
    }
    return false;
}

namespace {

// 0 (any, any), 1 (any, X), 2 (I, any), 3 (I, X).
template <typename Record>
int Generality(const Record& r) {
    return (r.ISet == ISetAny ? 0 : 2) + (r.CpuType == "*" ? 0 : 1);
}

template <typename Record>
void SortByGenerality(std::vector<Record>& records) {
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return Generality(a) < Generality(b);
    });
}

}  // namespace

bool CpiDescription::FinalChecks() {
    SortByGenerality(Defaults);
    SortByGenerality(Cpis);
    const DefaultsRecord* global = nullptr;
    for (const DefaultsRecord& d : Defaults) {
        if (d.ISet != ISetAny || d.CpuType != "*") continue;
        if (!global) {
            global = &d;
        } else if (d.Cpi != global->Cpi) {
            Err() << "Error: More than one default CPI matching "
                  << "any ISet with any CPU Typename." << std::endl;
            return false;
        }
    }
    const bool defaults = CheckDefaultsAmbiguity();
    const bool cpis = CheckCpiAmbiguity();
    if (defaults || cpis) {
        Err() << "ERROR: Ambiguity found in the CPI Per Class file. Cases Listed above."
              << std::endl;
        return false;
    }
    return true;
}

bool CpiDescription::CheckDefaultsAmbiguity() const {
    bool reported = false;
    for (const DefaultsRecord& d1 : Defaults) {
        if (d1.ISet != ISetAny || d1.CpuType == "*") continue;
        for (const DefaultsRecord& d2 : Defaults) {
            if (d2.CpuType != "*" || d2.ISet == ISetAny) continue;
            const bool settled = std::any_of(Defaults.begin(), Defaults.end(), [&](const auto& d) {
                return d.ISet == d2.ISet && d.CpuType == d1.CpuType;
            });
            if (settled) continue;
            Err() << "ERROR: Two defaults for CPI that could apply for CPU \"" << d1.CpuType
                  << "\" with the instruction set as " << Utils::GetInstructSetName(d2.ISet)
                  << std::endl;
            reported = true;
        }
    }
    return reported;
}

bool CpiDescription::CheckCpiAmbiguity() const {
    bool reported = false;
    for (const CpiRecord& c1 : Cpis) {
        if (c1.ISet != ISetAny || c1.CpuType == "*") continue;
        for (const CpiRecord& c2 : Cpis) {
            if (c2.Name != c1.Name || c2.CpuType != "*" || c2.ISet == ISetAny) continue;
            const bool settled = std::any_of(Cpis.begin(), Cpis.end(), [&](const auto& c) {
                return c.Name == c1.Name && c.ISet == c2.ISet && c.CpuType == c1.CpuType;
            });
            if (settled) continue;
            Err() << "ERROR: Two CPI values for Class \"" << c1.Name
                  << "\" that could apply for CPU \"" << c1.CpuType
                  << "\" with the instruction set as \"" << Utils::GetInstructSetName(c2.ISet)
                  << "\"" << std::endl;
            reported = true;
        }
    }
    return reported;
}

}  // namespace CPIPerClass
