// The CPI plug-in's tables: a class table profile per CPU type named in a description, the
// default profile for every other type, and the mappings of core instances to CPU types.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/cpi/CorePerformanceProfile.h"
#include "analysis/cpi/CpiDescription.h"

namespace CPIPerClass {

struct CpuMapping {
    std::string Pattern;  // '*' matches any run of characters
    std::string CpuType;
};

// Case-sensitive; '*' matches any run (the empty one too), every other character itself.
bool MatchInstancePattern(const std::string& pattern, const std::string& text);

// An opcode that the class matches, for the uniqueness check; false (after a message) when the
// prohibited pairs leave none.
bool FindRepresentativeOpcode(const ClassRecord& record, uint32_t& opcode);

class Mappings {
  public:
    static constexpr int MaxGroupDepth = 64;
    // A group that expands to more class names than this fails: names repeat through shared
    // member groups, so the count can double with every level.
    static constexpr size_t MaxGroupExpansion = 65536;
    static constexpr const char* DefaultProfileName = "Default ZYL Core";

    Mappings();

    // Profiles are allocated one by one: handlers keep pointers to them for the tables' life.
    std::vector<std::unique_ptr<CorePerformanceProfile>> Profiles;
    CorePerformanceProfile DefaultProfile;
    std::vector<CpuMapping> CpuMappings;

    // True when every record was placed and every check passed. Nothing is undone on failure.
    bool AddDescription(const CpiDescription& description);
    bool MapCpuInstance(const std::string& instance, std::string& cpuType) const;
    const CorePerformanceProfile& GetProfile(const std::string& cpuType) const;
    CorePerformanceProfile& FindOrAddProfile(const std::string& cpuType);
    void Dump(std::ostream& out) const;

    // The class names of a group for one instruction set and CPU type, in order, repeats kept.
    static bool ExpandGroup(const CpiDescription& description, const std::string& group, int iset,
                            const std::string& cpuType, std::vector<std::string>& classes);

  private:
    std::vector<CorePerformanceProfile*> TargetProfiles(const std::string& cpuType);
    bool AddClassCpi(const CpiDescription& d, const CpiRecord& r, CorePerformanceProfile& p,
                     int iset);
    bool AddGroupCpi(const CpiDescription& d, const CpiRecord& r, CorePerformanceProfile& p,
                     int iset);
    bool CheckClassOpcodes(const CpiDescription& d, const CorePerformanceProfile& p) const;
};

}  // namespace CPIPerClass
