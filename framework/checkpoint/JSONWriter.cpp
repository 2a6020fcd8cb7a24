#include "framework/checkpoint/JSONWriter.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tq {

namespace {

const char kIndent[] = "    ";
const char kComponent[] = "component";
const char kVersion[] = "version";
const char kMemberSeparator[] = " : ";

void put(std::ostream& stream, const char* text, size_t size) {
    stream.write(text, static_cast<std::streamsize>(size));
}
void put(std::ostream& stream, const char* text) { put(stream, text, std::strlen(text)); }

template <typename T>
void putNumber(std::ostream& stream, T value, int base = 10) {
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, base);
    put(stream, buffer, static_cast<size_t>(r.ptr - buffer));
}

void putShortest(std::ostream& stream, double value) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    size_t size = static_cast<size_t>(r.ptr - buffer);
    // A floating-point value that prints as a plain integer (one beyond the 64-bit range)
    // must still read back as floating point.
    if (std::isfinite(value) && std::memchr(buffer, '.', size) == nullptr &&
        std::memchr(buffer, 'e', size) == nullptr) {
        buffer[size++] = '.';
        buffer[size++] = '0';
    }
    put(stream, buffer, size);
}

// Restores the stream's format state on every way out of a write.
struct FormatGuard {
    explicit FormatGuard(std::ostream& s)
        : stream(s), flags(s.flags()), precision(s.precision()), width(s.width()), fill(s.fill()) {}
    ~FormatGuard() {
        stream.flags(flags);
        stream.precision(precision);
        stream.width(width);
        stream.fill(fill);
    }
    std::ostream& stream;
    std::ios_base::fmtflags flags;
    std::streamsize precision;
    std::streamsize width;
    char fill;
};

}  // namespace

void JSONStreamWriter::newlineAndIndent(std::ostream& stream) {
    if (!pretty) return;
    stream.put('\n');
    for (uint32_t n = 0; n < indentLevel; ++n) put(stream, kIndent);
}

void JSONStreamWriter::writeString(std::ostream& stream, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    stream.put('"');
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                put(stream, "\\\"");
                break;
            case '\\':
                put(stream, "\\\\");
                break;
            case '\b':
                put(stream, "\\b");
                break;
            case '\f':
                put(stream, "\\f");
                break;
            case '\n':
                put(stream, "\\n");
                break;
            case '\r':
                put(stream, "\\r");
                break;
            case '\t':
                put(stream, "\\t");
                break;
            default:
                if (c >= 0x20 && c <= 0x7E) {
                    stream.put(static_cast<char>(c));
                } else {
                    const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                    put(stream, escape, sizeof escape);
                }
        }
    }
    stream.put('"');
}

void JSONStreamWriter::writeDouble(std::ostream& stream, double value) {
    // Infinities and NaNs have no JSON form; they print as the stream would print them.
    putShortest(stream, value);
}

std::ostream& JSONStreamWriter::write(std::ostream& stream, const JSONValue& value) {
    FormatGuard guard(stream);
    switch (value.kind()) {
        case JSONValue::String:
            writeString(stream, value.asString());
            break;
        case JSONValue::UnsignedInteger:
            if (hexIntegers) {
                put(stream, "0x");
                putNumber(stream, value.asUint64(), 16);
            } else {
                putNumber(stream, value.asUint64());
            }
            break;
        case JSONValue::NegativeInteger:
            putNumber(stream, value.asInt64());
            break;
        case JSONValue::FloatingPoint:
            writeDouble(stream, value.asDouble());
            break;
        case JSONValue::True:
            put(stream, "true");
            break;
        case JSONValue::False:
            put(stream, "false");
            break;
        case JSONValue::Null:
            put(stream, "null");
            break;
        case JSONValue::Object: {
            stream.put('{');
            if (pretty) ++indentLevel;
            uint64_t left = value.objectSize();
            for (auto it = value.objectBegin(); it != value.objectEnd(); ++it) {
                newlineAndIndent(stream);
                writeString(stream, it->first);
                put(stream, separator.data(), separator.size());
                stream.put(':');
                put(stream, separator.data(), separator.size());
                write(stream, it->second);
                if (--left > 0) stream.put(',');
            }
            if (pretty && indentLevel > 0) --indentLevel;
            newlineAndIndent(stream);
            stream.put('}');
            break;
        }
        case JSONValue::Array: {
            stream.put('[');
            bool first = true;
            for (auto it = value.arrayBegin(); it != value.arrayEnd(); ++it) {
                if (!first) {
                    stream.put(',');
                    put(stream, separator.data(), separator.size());
                }
                first = false;
                write(stream, *it);
            }
            stream.put(']');
            break;
        }
    }
    return stream;
}

std::ostream& JSONCheckpointWriter::write(std::ostream& stream, const JSONValue& value) {
    if (!value.isObject()) return JSONStreamWriter::write(stream, value);
    FormatGuard guard(stream);
    const uint64_t size = value.objectSize();
    uint64_t printed = 0;
    auto member = [&](const std::string& name, const JSONValue& v) {
        newlineAndIndent(stream);
        writeString(stream, name);
        put(stream, kMemberSeparator);
        write(stream, v);
        if (++printed < size) stream.put(',');
    };
    stream.put('{');
    ++indentLevel;
    if (value.has(kComponent)) member(kComponent, value.at(kComponent));
    if (value.has(kVersion)) member(kVersion, value.at(kVersion));
    for (auto it = value.objectBegin(); it != value.objectEnd(); ++it) {
        if (it->first == kComponent || it->first == kVersion) continue;
        member(it->first, it->second);
    }
    if (indentLevel > 0) --indentLevel;
    newlineAndIndent(stream);
    stream.put('}');
    return stream;
}

}  // namespace tq
