/*
 * Turns an ELF executable into writes on a core's memory, in two passes: the headers are checked
 * first, and only then are the segments written, in table order. Loading by path reads the file
 * and hands its bytes to the image loader, which can also be called alone. A failure comes back as
 * a result with ok false and a reason; a success carries the entry point and the memory spans
 * written.
 */
#include "coremodel/ElfLoader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "host/BinaryFiles.h"

namespace coremodel {

namespace {

constexpr uint16_t kMachineThisCore = 40;
constexpr uint32_t kPtLoad = 1;
constexpr size_t kProgramHeaderSize = 32;
constexpr uint64_t kMaxFileSize = uint64_t(1) << 30;
// All that a 32-bit core can address: an image whose segments add up to more writes some
// memory more than once, and only costs load time.
constexpr uint64_t kAddressSpace = uint64_t(1) << 32;

ElfLoadResult failed(std::string why) {
    ElfLoadResult r;
    r.error = std::move(why);
    return r;
}

std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

// Zeroes [address, address + length) (within the address space). Whole pages that the memory
// hands out for writing are cleared in place; a debug write of their first word then tells
// the memory's users (the core's decoded code of the page) that the page changed. The rest
// goes through debug writes.
bool zeroFill(MemoryPort& memory, uint64_t address, uint64_t length, std::string& error) {
    static const uint8_t zeros[kPageSize] = {};
    const uint64_t end = address + length;
    while (address < end) {
        // n stops at the next page boundary, so it never exceeds the one page of zeros. With 4 KiB
        // pages, 0x1200 bytes at 0x20000F00 go as 0x100 bytes, the whole page at 0x20001000, then
        // 0x100 bytes at 0x20002000.
        const uint64_t n = std::min<uint64_t>((address | kPageMask) + 1, end) - address;
        uint8_t* page =
            n == kPageSize ? memory.hostPage(uint32_t(address), true, kAttrPrivileged) : nullptr;
        if (page) std::memset(page, 0, kPageSize);
        const uint64_t written = page ? 4 : n;
        if (!memory.debugWrite(uint32_t(address), zeros, written)) {
            error = "write refused in " + hex(address) + ".." + hex(address + written - 1);
            return false;
        }
        // Moves on by n even when only 4 bytes went through the port: memset has already cleared
        // the page.
        address += n;
    }
    return true;
}

}  // namespace

ElfLoadResult loadElfFile(const std::string& path, MemoryPort& memory) {
    std::vector<uint8_t> image;
    int error = 0;
    switch (readBinaryFile(path, kMaxFileSize, image, &error)) {
        case BinaryFileProblem::None:
            break;
        case BinaryFileProblem::CannotOpen:
            return failed("cannot open \"" + path + "\": " + std::strerror(error));
        case BinaryFileProblem::Directory:
            return failed("\"" + path + "\" is a directory");
        case BinaryFileProblem::TooLarge:
            return failed("\"" + path + "\" is too large for an application");
        case BinaryFileProblem::NotRegular:
        case BinaryFileProblem::ReadFailed:
            return failed("cannot read \"" + path + "\"");
    }
    ElfLoadResult r = loadElfImage(image, memory);
    // The path is added here because the image loader sees only bytes.
    if (!r.ok) r.error = "\"" + path + "\": " + r.error;
    return r;
}

ElfLoadResult loadElfImage(const std::vector<uint8_t>& image, MemoryPort& memory) {
    const uint8_t* f = image.data();
    const uint64_t fileSize = image.size();
    if (const char* problem = elf32LittleEndianProblem(image)) return failed(problem);
    if (f[6] != 1) return failed("unknown ELF version");
    if (le16(f + 16) != 2) return failed("not an executable ELF file");
    if (le16(f + 18) != kMachineThisCore)
        return failed("ELF machine " + std::to_string(le16(f + 18)) +
                      " is not this processor's (40)");
    uint32_t entry = le32(f + 24);
    uint64_t phoff = le32(f + 28);
    uint64_t phentsize = le16(f + 42);
    uint64_t phnum = le16(f + 44);
    if (phnum == 0) return failed("no program headers");
    if (phentsize < kProgramHeaderSize) return failed("program header entries too small");
    // The first test keeps fileSize - phoff from wrapping. In a file of 100 bytes with phoff 52,
    // one 32-byte entry fits in the remaining 48 and two do not.
    if (phoff > fileSize || phnum * phentsize > fileSize - phoff)
        return failed("program headers beyond the end of the file");

    // Check every segment before writing any, so a malformed file changes nothing.
    struct Segment {
        uint32_t paddr;
        uint64_t offset, filesz, memsz;
    };
    std::vector<Segment> segments;
    uint64_t totalMemsz = 0;
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint8_t* ph = f + phoff + i * phentsize;
        if (le32(ph) != kPtLoad) continue;
        Segment s{le32(ph + 12), le32(ph + 4), le32(ph + 16), le32(ph + 20)};
        if (s.filesz > s.memsz)
            return failed("segment " + std::to_string(i) + ": file size exceeds memory size");
        if (s.offset > fileSize || s.filesz > fileSize - s.offset)
            return failed("segment " + std::to_string(i) + ": contents beyond the end of the file");
        // A segment may end exactly at 4 GiB: 0x1000 bytes at 0xFFFFF000 pass, 0x1001 do not. The
        // 32-bit address casts in zeroFill rely on this.
        if (uint64_t(s.paddr) + s.memsz > (uint64_t(1) << 32))
            return failed("segment " + std::to_string(i) + ": " + hex(s.paddr) + " + " +
                          hex(s.memsz) + " wraps past the end of the address space");
        // An empty segment is checked like the others but not kept, so a file with nothing else to
        // load is refused below.
        if (s.memsz) segments.push_back(s);
        totalMemsz += s.memsz;
    }
    if (segments.empty()) return failed("no loadable segment");
    if (totalMemsz > kAddressSpace)
        return failed("segments of " + hex(totalMemsz) +
                      " bytes in all, more than the 4 GiB address space holds");

    // Where segments overlap, the later one in the table wins, its zeroed tail included. A refused
    // write ends the load with the earlier writes left in memory.
    for (const Segment& s : segments) {
        if (s.filesz && !memory.debugWrite(s.paddr, f + s.offset, s.filesz))
            return failed("write refused in " + hex(s.paddr) + ".." + hex(s.paddr + s.filesz - 1));
        std::string error;
        // The 64-bit sum matters when the contents end at 4 GiB itself: the length is then 0 and
        // nothing is written.
        if (!zeroFill(memory, uint64_t(s.paddr) + s.filesz, s.memsz - s.filesz, error))
            return failed(error);
    }
    ElfLoadResult r;
    r.ok = true;
    r.entry = entry;
    for (const Segment& s : segments) r.spans.push_back({s.paddr, s.memsz});
    return r;
}

}  // namespace coremodel
