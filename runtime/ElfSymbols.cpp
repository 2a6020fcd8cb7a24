#include "runtime/ElfSymbols.h"

#include <cstring>

#include "host/BinaryFiles.h"

namespace vov {

namespace {

constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSymbolSize = 16;
constexpr uint32_t kSymbolTable = 2;  // SHT_SYMTAB
constexpr uint8_t kFunction = 2;      // STT_FUNC
constexpr uint64_t kMaxFileSize = uint64_t(1) << 30;

ElfSymbolLookup failed(std::string why) {
    ElfSymbolLookup r;
    r.error = std::move(why);
    return r;
}

// Whether [offset, offset + size) lies within a file of `fileSize` bytes.
bool within(uint64_t offset, uint64_t size, uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

ElfSymbolLookup findElfSymbol(const std::vector<uint8_t>& image, const std::string& name) {
    const uint8_t* f = image.data();
    const uint64_t fileSize = image.size();
    if (const char* problem = elf32LittleEndianProblem(image)) return failed(problem);
    const uint64_t shoff = le32(f + 32);
    const uint64_t shentsize = le16(f + 46);
    const uint64_t shnum = le16(f + 48);
    if (shnum != 0 && shentsize < kSectionHeaderSize)
        return failed("section header entries too small");
    if (!within(shoff, shnum * shentsize, fileSize))
        return failed("section headers beyond the end of the file");
    bool anyTable = false;
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint8_t* sh = f + shoff + i * shentsize;
        if (le32(sh + 4) != kSymbolTable) continue;
        anyTable = true;
        const uint64_t offset = le32(sh + 16), size = le32(sh + 20), link = le32(sh + 24);
        if (!within(offset, size, fileSize) || link >= shnum) continue;
        const uint8_t* strings = f + shoff + link * shentsize;
        const uint64_t stringsOffset = le32(strings + 16), stringsSize = le32(strings + 20);
        if (!within(stringsOffset, stringsSize, fileSize)) continue;
        const char* names = reinterpret_cast<const char*>(f + stringsOffset);
        for (uint64_t at = 0; at + kSymbolSize <= size; at += kSymbolSize) {
            const uint8_t* sym = f + offset + at;
            const uint64_t nameAt = le32(sym);
            const uint16_t section = le16(sym + 14);
            if (section == 0 || nameAt >= stringsSize) continue;  // undefined, or no name
            // The name ends at its NUL or at the end of the table, whichever comes first.
            const size_t length = strnlen(names + nameAt, stringsSize - nameAt);
            if (length != name.size() || name.compare(0, length, names + nameAt, length) != 0)
                continue;
            ElfSymbolLookup r;
            r.found = true;
            r.address = le32(sym + 4);
            if ((sym[12] & 0xF) == kFunction) r.address &= ~1u;
            return r;
        }
    }
    if (!anyTable) return failed("no symbol table (a stripped image)");
    return failed("no symbol '" + name + "'");
}

ElfSymbolLookup findElfSymbolInFile(const std::string& path, const std::string& name) {
    std::vector<uint8_t> image;
    switch (readBinaryFile(path, kMaxFileSize, image)) {
        case BinaryFileProblem::None:
            break;
        case BinaryFileProblem::Directory:
        case BinaryFileProblem::NotRegular:
            return failed("'" + path + "' is not a file");
        case BinaryFileProblem::TooLarge:
            return failed("'" + path + "' is too large");
        case BinaryFileProblem::CannotOpen:
        case BinaryFileProblem::ReadFailed:
            return failed("'" + path + "' cannot be read");
    }
    ElfSymbolLookup r = findElfSymbol(image, name);
    if (!r.found) r.error = "'" + path + "': " + r.error;
    return r;
}

}  // namespace vov
