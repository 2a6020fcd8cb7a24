// The reader of CPI class description files: one statement a line, checked line by line into
// a CpiDescription, with includes, mix-in expansion and the final checks at the end of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/cpi/CpiDescription.h"

namespace CPIPerClass {

// The candidates an Include was looked for at.
struct IncludeSearch {
    std::string Home;  // PVLIB_HOME, empty when unset
    std::vector<std::string> Tried;
};

class CPIPerClassParser {
  public:
    // Includes nest at most this deep below the file read first.
    static constexpr int kMaxIncludeDepth = 32;
    // A longer line ends the reading of its file.
    static constexpr size_t kMaxLineLength = 65536;

    std::string FileName;
    CpiDescription Description;

    // 0 when the file, what it includes and the end-of-file steps passed, else -1. `other` is
    // the including file's description (only the mix-in expansion looks into it).
    int ReadFile(const std::string& path, const CpiDescription* other = nullptr);
    // The same for lines already in memory, numbered from 1 and reported under FileName.
    int ReadLines(std::vector<std::string> lines, const CpiDescription* other = nullptr);
    // The end-of-file steps alone: mix-in expansion, then the final checks.
    int FinishDescription(const CpiDescription* other = nullptr);
    bool ApplyMixIns(const CpiDescription* other);

    bool ParseLine(std::string line, int number);
    bool ParseDefineCpi(const std::string& line, int number);
    bool ParseDefineClass(const std::string& line, int number);
    bool ParseDefineGroup(const std::string& line, int number);
    bool ParseMapCpu(const std::string& line, int number);
    bool ParseDefineCpuType(const std::string& line, int number);
    bool ParseDefaults(const std::string& line, int number);
    bool ParseInclude(const std::string& line, int number);
    bool ParseDefineMixIn(const std::string& line, int number);

    static constexpr size_t npos = std::string::npos;
    // The position right after the keyword when only blanks come before it, else npos.
    static size_t FindKeyword(const std::string& line, const std::string& keyword);
    // The position of the blank after the name, or npos (the name then stays empty).
    static size_t GetName(const std::string& line, size_t position, std::string& name);
    // The number of attribute names, or -1 after a syntax message.
    int CountAttributes(const std::string& text, int number);
    // The position of the attribute's '=', or npos.
    static size_t FindAttribute(const std::string& text, const std::string& name, size_t start);
    static bool GetStringAttribute(const std::string& text, const std::string& name,
                                   std::string& value);
    static bool GetUnsignedAttribute(const std::string& text, const std::string& name, size_t start,
                                     uint32_t& value, size_t& end);
    static bool GetNumberAttribute(const std::string& text, const std::string& name, double& value);
    bool GetStringListAttribute(const std::string& text, const std::string& name,
                                std::vector<std::string>& list);
    bool GetProhibitedPairs(const std::string& text, const std::string& line, int number,
                            std::vector<MaskValue>& pairs, int& recognised);
    bool GetCpiAttributes(const std::string& text, const std::string& line, int number,
                          std::string& iset, double& cpi, std::string& cpuType);
    bool GetIncludeAttributes(const std::string& text, const std::string& line, int number,
                              std::string& filePath);
    std::string ResolveIncludePath(const std::string& path, IncludeSearch& search) const;

    void ReportError(int number, const std::string& message) const;
    void ReportLineError(int number, const std::string& line, const std::string& message) const;
    void ReportFileError(const std::string& message) const;

  private:
    // Parsers of the files being read, outermost first, for the cycle and depth checks.
    const CPIPerClassParser* including_ = nullptr;
    int depth_ = 0;
    std::string realPath_;
};

// The mix-in expansion of one group and of one class; true when the mixed record exists
// afterwards. `other` is searched for members too, never changed.
bool MixGroup(const GroupRecord& group, const MixInRecord& mixIn, CpiDescription& description,
              const CpiDescription* other);
bool MixClass(const ClassRecord& record, const MixInRecord& mixIn, CpiDescription& description);

}  // namespace CPIPerClass
