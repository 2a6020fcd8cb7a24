#include "host/VovTextParsers.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vov {

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

template <class T>
std::string formatWith(const char* format, int extra, T value) {
    char buffer[512];
    int n = extra == INT_MAX ? std::snprintf(buffer, sizeof buffer, format, value)
                             : std::snprintf(buffer, sizeof buffer, format, extra, value);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, n);
    std::string big(static_cast<size_t>(n) + 1, '\0');
    if (extra == INT_MAX)
        std::snprintf(big.data(), big.size(), format, value);
    else
        std::snprintf(big.data(), big.size(), format, extra, value);
    big.resize(n);
    return big;
}

// strtoull / strtoll over the whole text in base 0.
bool wholeUnsigned(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno == ERANGE || *end != '\0' || end == text.c_str()) return false;
    out = v;
    return true;
}

bool wholeSigned(const std::string& text, int64_t& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno == ERANGE || *end != '\0' || end == text.c_str()) return false;
    out = v;
    return true;
}

template <class T>
bool convertSigned(const std::string& text, T& out) {
    int64_t v;
    if (!wholeSigned(text, v)) return false;
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(v);
    return true;
}

template <class T>
bool convertUnsigned(const std::string& text, T& out) {
    uint64_t v;
    if (!wholeUnsigned(text, v)) return false;
    if (v > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(v);
    return true;
}

}  // namespace

int64_t parseNumberWithSuffix(const char* text, const char** end, int base, bool* overflow) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (base == 0) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
            base = 2;
            p += 2;
        } else if (p[0] == '0') {
            base = 8;
        } else {
            base = 10;
        }
    } else if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
    } else if (base == 2 && p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        p += 2;
    }
    uint64_t value = 0;
    bool tooBig = false;
    bool digits = false;
    for (int d; (d = digitValue(*p)) < base; ++p) {
        digits = true;
        if (value > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) /
                        static_cast<uint64_t>(base))
            tooBig = true;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    if (base == 10 && digits) {
        int shift = 0;
        switch (*p) {
            case 'k':
            case 'K':
                shift = 10;
                break;
            case 'm':
            case 'M':
                shift = 20;
                break;
            case 'g':
            case 'G':
                shift = 30;
                break;
            case 't':
            case 'T':
                shift = 40;
                break;
            case 'p':
            case 'P':
                shift = 50;
                break;
            default:
                break;
        }
        if (shift) {
            ++p;
            if (value >> (64 - shift)) tooBig = true;
            value <<= shift;
        }
    }
    if (end) *end = p;
    if (negative && value > (uint64_t(1) << 63)) tooBig = true;
    if (overflow) *overflow = tooBig;
    if (tooBig) {
        errno = ERANGE;
        return negative ? std::numeric_limits<int64_t>::min() : static_cast<int64_t>(~uint64_t(0));
    }
    return static_cast<int64_t>(negative ? uint64_t(0) - value : value);
}

bool parseBool(const char* text, int* error) {
    static const char* const trueTexts[] = {"1",   "t",  "T",  "y",  "Y",    "yes",  "Yes",
                                            "YES", "on", "On", "ON", "true", "True", "TRUE"};
    static const char* const falseTexts[] = {"0",  "f",   "F",   "n",   "N",     "no",    "No",
                                             "NO", "off", "Off", "OFF", "false", "False", "FALSE"};
    if (text) {
        for (const char* t : trueTexts)
            if (std::strcmp(text, t) == 0) {
                if (error) *error = 0;
                return true;
            }
        for (const char* f : falseTexts)
            if (std::strcmp(text, f) == 0) {
                if (error) *error = 0;
                return false;
            }
    }
    if (error) *error = 1;
    return false;
}

const char* boolToText(bool value) { return value ? "true" : "false"; }

std::string formatValue(const char* format, int extra, double value) {
    return formatWith(format, extra, value);
}
std::string formatValue(const char* format, int extra, int32_t value) {
    return formatWith(format, extra, value);
}
std::string formatValue(const char* format, int extra, uint32_t value) {
    return formatWith(format, extra, value);
}
std::string formatValue(const char* format, int extra, int64_t value) {
    return formatWith(format, extra, static_cast<long long>(value));
}
std::string formatValue(const char* format, int extra, uint64_t value) {
    return formatWith(format, extra, static_cast<unsigned long long>(value));
}

bool convertParameterText(const std::string& text, int16_t& out) {
    return convertSigned(text, out);
}
bool convertParameterText(const std::string& text, uint16_t& out) {
    return convertUnsigned(text, out);
}
bool convertParameterText(const std::string& text, int32_t& out) {
    return convertSigned(text, out);
}
bool convertParameterText(const std::string& text, uint32_t& out) {
    return convertUnsigned(text, out);
}
bool convertParameterText(const std::string& text, int64_t& out) {
    return convertSigned(text, out);
}
bool convertParameterText(const std::string& text, uint64_t& out) {
    return convertUnsigned(text, out);
}

}  // namespace vov
