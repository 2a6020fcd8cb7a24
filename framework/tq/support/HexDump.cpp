#include "framework/tq/support/HexDump.h"

#include <cstdint>

namespace tq {

std::ostream& writeHexDump(std::ostream& out, const void* data, size_t count,
                           const char* linePrefix, bool reverse, bool endLine) {
    const char fill = out.fill();
    const std::ios_base::fmtflags flags = out.flags();
    const std::streamsize width = out.width();
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    out.unsetf(std::ios_base::showbase | std::ios_base::uppercase);
    out.fill('0');
    for (size_t i = 0; bytes && i < count; ++i) {
        if (i != 0 && i % 16 == 0) out << '\n' << (linePrefix ? linePrefix : "");
        const uint8_t b = bytes[reverse ? count - 1 - i : i];
        out.width(0);
        out << ' ';
        out.width(2);
        out << static_cast<unsigned>(b);
    }
    if (endLine) out << std::endl;
    out.fill(fill);
    out.flags(flags);
    out.width(width);
    return out;
}

}  // namespace tq
