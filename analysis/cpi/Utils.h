// Instruction sets, instruction sizes, file-path helpers and the diagnostic streams of the
// CPI class tables.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace CPIPerClass {

// One opcode pattern: an opcode x matches it when (x & Mask) == Value.
struct MaskValue {
    uint32_t Mask = 0;
    uint32_t Value = 0;
    bool operator==(const MaskValue& o) const { return Mask == o.Mask && Value == o.Value; }
};

namespace Utils {

// 0..3 index the four tables of a profile; ISetMax is both their count and the failure of
// ParseInstructSet; ISetAny stands for every instruction set in records.
enum EnumInstructSet : int {
    ISetA32 = 0,
    ISetA64 = 1,
    ISetWendle = 2,
    ISetT2EE = 3,
    ISetMax = 4,
    ISetInvalid = ISetMax,
    ISetAny = 5,
};

// Throws std::runtime_error for a value outside 0..5 (after a line on the error stream).
const char* GetInstructSetName(int iset);
// Exact, case-sensitive; an unknown name is reported and gives ISetMax.
EnumInstructSet ParseInstructSet(const std::string& name);

// Size in bytes (2 or 4) of an executed instruction. Wendle and T2EE opcodes carry a 32-bit
// instruction's first halfword in bits 31..16 and a 16-bit instruction in bits 15..0.
int GetInstructionSize(uint32_t opcode, int iset);
// Size (2 or 4) of the instructions a class pattern describes, for an instruction-set name as
// written in a description file.
int GetInstructionSize(uint32_t mask, uint32_t value, const std::vector<MaskValue>& prohibited,
                       const std::string& isetName);

// The text before the last '/' or '\\'; empty when there is neither.
std::string DirectoryOf(const std::string& path);
// The directory, '/', the name; the name alone for an empty directory.
std::string JoinPath(const std::string& directory, const std::string& name);
// Whether the file can be opened for reading (a directory cannot).
bool FileIsReadable(const std::string& path);

// Where diagnostics (normally standard error) and informational lines (normally standard
// output) of this area go, for the calling thread.
std::ostream& Err();
std::ostream& Out();

// Sends the calling thread's diagnostics and informational lines elsewhere while it lives.
class StreamRedirect {
  public:
    StreamRedirect(std::ostream& err, std::ostream& out);
    ~StreamRedirect();
    StreamRedirect(const StreamRedirect&) = delete;
    StreamRedirect& operator=(const StreamRedirect&) = delete;

  private:
    std::ostream* err_;
    std::ostream* out_;
};

}  // namespace Utils
}  // namespace CPIPerClass
