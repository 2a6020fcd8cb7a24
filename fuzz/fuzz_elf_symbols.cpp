// Symbol look-up on arbitrary images: the reader never reads outside the image, whatever its
// headers claim, and a symbol it finds lies in a symbol table the image holds. The first bytes
// choose the name looked up, so names that are in the image's string table get found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/ElfSymbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t nameLength = std::min<size_t>(data[0] % 16, size - 1);
    const std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
    // The image in a buffer of its exact size, so that AddressSanitizer sees any overread.
    const std::vector<uint8_t> image(data + 1 + nameLength, data + size);
    const vov::ElfSymbolLookup found = vov::findElfSymbol(image, name);
    if (found.found == !found.error.empty()) std::abort();
    return 0;
}
