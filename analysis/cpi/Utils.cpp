#include "analysis/cpi/Utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

namespace CPIPerClass {
namespace Utils {

namespace {

thread_local std::ostream* errStream = nullptr;
thread_local std::ostream* outStream = nullptr;

constexpr uint32_t kPrefixMask = 0xF8000000u;
constexpr uint32_t kWidePrefixes[] = {0xE8000000u, 0xF0000000u, 0xF8000000u};

const char* const kUnknownSizeSet =
    "CPIPerClass::Utils::GetInstructionSize() called with unknown Instruction Set:";

}  // namespace

std::ostream& Err() { return errStream ? *errStream : std::cerr; }
std::ostream& Out() { return outStream ? *outStream : std::cout; }

StreamRedirect::StreamRedirect(std::ostream& err, std::ostream& out)
    : err_(errStream), out_(outStream) {
    errStream = &err;
    outStream = &out;
}

StreamRedirect::~StreamRedirect() {
    errStream = err_;
    outStream = out_;
}

const char* GetInstructSetName(int iset) {
    switch (iset) {
        case ISetA32:
            return "A32";
        case ISetA64:
            return "A64";
        case ISetWendle:
            return "Wendle";
        case ISetT2EE:
            return "T2EE";
        case ISetMax:
            return "MAX Instruct Set (alias Invalid Instruct Set)";
        case ISetAny:
            return "*";
        default:
            break;
    }
    Err() << "Unknown Enum Instruction Set Value" << std::endl;
    throw std::runtime_error("Error with broken CPIPerClass::Utils::EnumInstructSet values");
}

EnumInstructSet ParseInstructSet(const std::string& name) {
    if (name == "*") return ISetAny;
    if (name == "A32") return ISetA32;
    if (name == "A64") return ISetA64;
    if (name == "Wendle") return ISetWendle;
    if (name == "T2EE") return ISetT2EE;
    if (name == "T32") return ISetWendle;
    Err() << "Unknown Instruction Set : '" << name << "'" << std::endl;
    return ISetMax;
}

int GetInstructionSize(uint32_t opcode, int iset) {
    switch (iset) {
        case ISetA32:
        case ISetA64:
        case ISetAny:
            return 4;
        case ISetWendle:
        case ISetT2EE: {
            const uint32_t top = opcode & kPrefixMask;
            for (uint32_t prefix : kWidePrefixes)
                if (top == prefix) return 4;
            return 2;
        }
        default:
            break;
    }
    const char* name = GetInstructSetName(iset);
    Err() << kUnknownSizeSet << name << std::endl;
    return 4;
}

int GetInstructionSize(uint32_t mask, uint32_t value, const std::vector<MaskValue>& prohibited,
                       const std::string& isetName) {
    const EnumInstructSet iset = ParseInstructSet(isetName);
    if (iset == ISetA32 || iset == ISetA64 || iset == ISetAny) return 4;
    if (iset != ISetWendle && iset != ISetT2EE) {
        Err() << kUnknownSizeSet << isetName << std::endl;
        return 4;
    }
    bool upper = (mask & 0xFFFF0000u) != 0;
    for (const MaskValue& p : prohibited) upper = upper || (p.Mask & 0xFFFF0000u) != 0;
    if (!upper) return 2;
    for (uint32_t prefix : kWidePrefixes) {
        if ((prefix & mask & kPrefixMask) != (value & kPrefixMask)) continue;
        bool excluded = false;
        for (const MaskValue& p : prohibited) {
            if ((p.Mask & kPrefixMask) != 0 &&
                (p.Mask & kPrefixMask & prefix) == (p.Value & kPrefixMask)) {
                excluded = true;
                break;
            }
        }
        if (!excluded) return 4;
    }
    Err() << "CPIPerClass:Utils::GetInstructionSize() mis-identified a instruction as being a "
             "32-bit instruction"
          << std::endl;
    return 2;
}

std::string DirectoryOf(const std::string& path) {
    const std::string::size_type at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

bool FileIsReadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    const bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return ok;
}

}  // namespace Utils
}  // namespace CPIPerClass
