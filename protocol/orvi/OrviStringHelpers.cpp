#include "protocol/orvi/OrviStringHelpers.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/EnvironmentVariables.h"
#include "protocol/orvi/OrviErrorException.h"

namespace orvi {
namespace r0master {

std::string stringvprintf(const char* format, va_list args) {
    char inlineBuf[1024];
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(inlineBuf, sizeof inlineBuf, format, args);
    if (n < 0) {
        va_end(again);
        throw OrviInternalError("stringvprintf() return error code");
    }
    if (static_cast<size_t>(n) < sizeof inlineBuf) {
        va_end(again);
        return std::string(inlineBuf, static_cast<size_t>(n));
    }
    std::unique_ptr<char[]> heap(new char[static_cast<size_t>(n) + 1]);
    int m = std::vsnprintf(heap.get(), static_cast<size_t>(n) + 1, format, again);
    va_end(again);
    if (m < 0) throw OrviInternalError("stringvprintf() return error code");
    return std::string(heap.get(), static_cast<size_t>(m));
}

std::string stringprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    try {
        std::string s = stringvprintf(format, args);
        va_end(args);
        return s;
    } catch (...) {
        va_end(args);
        throw;
    }
}

std::string formatU64(uint64_t value, const char* format) {
    char buf[80];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(buf, sizeof buf, format, static_cast<unsigned long long>(value));
#pragma GCC diagnostic pop
    if (n < 0) return std::string();
    return buf;
}

std::string jsonQuoteString(const std::string& text, bool withQuotes) {
    std::string out;
    out.reserve(text.size() + 2);
    if (withQuotes) out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    if (withQuotes) out += '"';
    return out;
}

bool parseBool(const std::string& text, bool& error) {
    error = false;
    std::string t = toLower(trim(text));
    static const char* const kTrue[] = {"true", "t", "yes", "y", "enable", "enabled"};
    static const char* const kFalse[] = {"false", "f", "no", "n", "disable", "disabled"};
    for (const char* w : kTrue)
        if (t == w) return true;
    for (const char* w : kFalse)
        if (t == w) return false;
    if (!t.empty() && t.find('\0') == std::string::npos) {
        const char* s = t.c_str();
        char* end = nullptr;
        long long i = std::strtoll(s, &end, 0);
        if (end != s && *end == '\0') return i != 0;
        double d = std::strtod(s, &end);
        if (end != s && *end == '\0') return !std::isnan(d) && d != 0.0;
    }
    error = true;
    return false;
}

namespace {
const char* const kBlanks = " \t\n\r\v";
}

std::string trim(const std::string& text) {
    size_t b = text.find_first_not_of(kBlanks);
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(kBlanks);
    return text.substr(b, e - b + 1);
}

std::string toLower(const std::string& text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<std::string> split(const std::string& text, char separator, int maxSplits,
                               bool trimPieces) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    size_t start = 0;
    int cuts = 0;
    for (;;) {
        size_t pos =
            (maxSplits > 0 && cuts >= maxSplits) ? std::string::npos : text.find(separator, start);
        std::string piece =
            text.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
        pieces.push_back(trimPieces ? trim(piece) : piece);
        if (pos == std::string::npos) break;
        start = pos + 1;
        ++cuts;
    }
    return pieces;
}

std::string join(const std::vector<std::string>& pieces, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

std::string makeCIdentifier(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) out += '_';
    for (unsigned char c : text) out += std::isalnum(c) ? static_cast<char>(c) : '_';
    return out;
}

bool isSameOrChildName(const std::string& name, const std::string& prefix) {
    if (prefix.empty() || name == prefix) return true;
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name[prefix.size()] == '.';
}

bool isFloatLiteral(const std::string& text) {
    if (text.find_first_of(".pP") != std::string::npos) return true;
    if (text.size() <= 1) return false;
    if (text[1] == 'x' || text[1] == 'X' || (text.size() > 2 && (text[2] == 'x' || text[2] == 'X')))
        return false;
    return text.find_first_of("eE") != std::string::npos;
}

uint64_t getEnvU64(const char* name, uint64_t defaultValue) {
    std::string value;
    if (!QNEnvironmentVariables::try_get_env(name, value)) return defaultValue;
    return std::strtoull(value.c_str(), nullptr, 0);
}

uint32_t getProcessId() { return static_cast<uint32_t>(::getpid()); }

}  // namespace r0master
}  // namespace orvi
