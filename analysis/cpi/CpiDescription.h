// The parsed content of one CPI class description file and the files it includes: one record
// list per kind of statement, filled through add operations that check each record first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/cpi/Utils.h"

namespace CPIPerClass {

struct DefaultsRecord {
    Utils::EnumInstructSet ISet = Utils::ISetAny;
    std::string CpuType;
    double Cpi = 0.0;
};

struct CpiRecord {
    std::string Name;
    Utils::EnumInstructSet ISet = Utils::ISetAny;
    std::string CpuType;
    double Cpi = 0.0;
};

struct ClassRecord {
    std::string Name;
    uint32_t Mask = 0;
    uint32_t Value = 0;
    std::vector<MaskValue> Prohibited;
    Utils::EnumInstructSet ISet = Utils::ISetAny;
    std::string CpuType;
    bool Defined = true;  // false for a class made by the mix-in expansion
    uint32_t Size = 4;
};

struct GroupRecord {
    std::string Name;
    std::vector<std::string> Classes;
    std::vector<std::string> Mix;
    Utils::EnumInstructSet ISet = Utils::ISetAny;
    std::string CpuType;
};

struct MixInRecord {
    std::string Name;
    std::string Suffix;
    uint32_t Mask = 0;
    uint32_t Value = 0;
};

struct MapCpuRecord {
    std::string Instance;
    std::string ToCpuType;
};

struct CpuTypeRecord {
    std::string Name;
    std::vector<Utils::EnumInstructSet> ISets;
};

struct UsedNameRecord {
    std::string Name;
    Utils::EnumInstructSet ISet = Utils::ISetAny;
    std::string CpuType;
};

// The CPU types known without a DefineCpuType line.
extern const char* const BuiltinCpuTypes[20];

// Equal, or either is the wildcard.
bool ISetMatches(int a, int b);
bool CpuTypeMatches(const std::string& a, const std::string& b);

class CpiDescription {
  public:
    std::vector<DefaultsRecord> Defaults;
    std::vector<CpiRecord> Cpis;
    std::vector<ClassRecord> Classes;
    std::vector<GroupRecord> Groups;
    std::vector<MixInRecord> MixIns;
    std::vector<MapCpuRecord> CpuMaps;
    std::vector<CpuTypeRecord> CpuTypes;
    std::vector<UsedNameRecord> UsedNames;

    // Each answers true when the record was accepted; a refusal is reported on the error
    // stream and appends nothing.
    bool IsKnownCpuType(const std::string& name) const;
    bool AddDefault(const std::string& iset, const std::string& cpuType, double cpi);
    bool AddCpi(const std::string& name, const std::string& iset, const std::string& cpuType,
                double cpi);
    bool AddCpuType(const std::string& name, const std::vector<std::string>& isets);
    bool AddCpuMapping(const std::string& instance, const std::string& toCpuType);
    bool AddClass(const std::string& name, uint32_t mask, uint32_t value,
                  const std::vector<MaskValue>& prohibited, const std::string& iset,
                  const std::string& cpuType, bool defined, uint32_t size);
    bool AddClass(const ClassRecord& record);
    bool AddGroup(const std::string& name, const std::vector<std::string>& classes,
                  const std::string& iset, const std::string& cpuType,
                  const std::vector<std::string>& mix);
    bool AddGroup(const GroupRecord& record);
    bool AddMixIn(const std::string& name, uint32_t mask, uint32_t value,
                  const std::string& suffix);
    bool AddMixIn(const MixInRecord& record);
    // Adds an included file's description; its classes, groups and mix-ins are checked again.
    bool Merge(const CpiDescription& other);

    // The first record of that name whose instruction set and CPU type match; no message.
    bool FindClass(const std::string& name, int iset, const std::string& cpuType,
                   ClassRecord& out) const;
    bool FindGroup(const std::string& name, int iset, const std::string& cpuType,
                   GroupRecord& out) const;

    // Orders Defaults and Cpis from general to specific and looks for competing values.
    bool FinalChecks();
    // True when at least one case was reported.
    bool CheckDefaultsAmbiguity() const;
    bool CheckCpiAmbiguity() const;

  private:
    bool NameClashes(const std::string& name, int iset, const std::string& cpuType) const;
};

}  // namespace CPIPerClass
