// An application image as the processor loads one: the input after its first byte is the ELF
// file, loaded into a memory with three kinds of place: pages it maps for the loader to fill in
// place, pages it takes through debug writes (a block at once, refused whole where a byte of it
// is refused), and the rest, where every write is refused. The first byte picks whether the
// mapped pages are handed out and whether a page in the middle of the taken ones refuses writes.
// Never a crash or a hang; a refusal says why, and a load that succeeds covers only memory that
// took its writes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coremodel/ElfLoader.h"
#include "coremodel/MemoryPort.h"

namespace {

using namespace coremodel;

constexpr uint32_t kMappedBase = 0x00000000, kTakenBase = 0x20000000;
constexpr uint32_t kRegionSize = 1u << 20;
constexpr uint32_t kHole = kTakenBase + kRegionSize / 2;

class Memory : public MemoryPort {
  public:
    // The places' bytes are kept from one input to the next: nothing here reads them back.
    Memory(bool mapsPages, bool hasHole)
        : mapped_(bytes(0)), taken_(bytes(1)), mapsPages_(mapsPages), hasHole_(hasHole) {}

    AccessStatus fetch16(uint32_t, uint16_t& value, uint32_t) override {
        value = 0;
        return AccessStatus::Error;
    }
    AccessStatus read(uint32_t address, unsigned size, uint32_t& value, uint32_t) override {
        value = 0;
        for (unsigned i = 0; i < size; ++i) {
            uint8_t* b = byteAt(address + i);
            if (!b) return AccessStatus::Error;
            value |= uint32_t(*b) << (8 * i);
        }
        return AccessStatus::Ok;
    }
    AccessStatus write(uint32_t address, unsigned size, uint32_t value, uint32_t) override {
        for (unsigned i = 0; i < size; ++i) {
            uint8_t* b = byteAt(address + i);
            if (!b) return AccessStatus::Error;
            *b = uint8_t(value >> (8 * i));
        }
        return AccessStatus::Ok;
    }
    // A block at once, as a bus memory takes it: refused whole when a byte of it is refused.
    bool debugWrite(uint32_t address, const uint8_t* data, size_t length) override {
        if (!takes(address, length)) return false;
        for (size_t done = 0; done < length;) {
            const uint32_t at = address + uint32_t(done);
            const size_t n = std::min<size_t>(length - done, kPageSize - (at & kPageMask));
            std::memcpy(byteAt(at), data + done, n);
            done += n;
        }
        return true;
    }
    uint8_t* hostPage(uint32_t pageAddress, bool, uint32_t) override {
        if (pageAddress & kPageMask) std::abort();  // the loader asks for whole pages only
        if (!mapsPages_ || pageAddress - kMappedBase >= kRegionSize) return nullptr;
        return mapped_ + (pageAddress - kMappedBase);
    }
    // Whether every byte of [address, address + size) takes writes (the places are whole
    // pages: one byte of each page tells).
    bool takes(uint64_t address, uint64_t size) {
        if (size == 0) return true;
        const uint64_t last = address + size - 1;
        if (last >= (uint64_t(1) << 32)) return false;
        for (uint64_t a = address;; a = (a | kPageMask) + 1) {
            if (!byteAt(uint32_t(a))) return false;
            if ((a | kPageMask) >= last) return true;
        }
    }
    uint8_t* byteAt(uint32_t address) {
        if (address - kMappedBase < kRegionSize) return mapped_ + (address - kMappedBase);
        if (address - kTakenBase < kRegionSize) {
            if (hasHole_ && address - kHole < kPageSize) return nullptr;
            return taken_ + (address - kTakenBase);
        }
        return nullptr;
    }

  private:
    static uint8_t* bytes(int place) {
        static std::vector<uint8_t> places[2] = {std::vector<uint8_t>(kRegionSize),
                                                 std::vector<uint8_t>(kRegionSize)};
        return places[place].data();
    }
    uint8_t *mapped_, *taken_;
    bool mapsPages_, hasHole_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    Memory memory((data[0] & 1) != 0, (data[0] & 2) != 0);
    const std::vector<uint8_t> image(data + 1, data + size);
    const ElfLoadResult r = loadElfImage(image, memory);
    if (!r.ok) {
        if (r.error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (r.spans.empty()) std::abort();
    for (const ElfLoadResult::Span& s : r.spans)
        if (!memory.takes(s.address, s.size)) std::abort();  // success over a refused write
    return 0;
}
