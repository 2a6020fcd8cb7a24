#include "host/StringUtils.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

bool isPrintable(unsigned char c) { return c >= 32 && c <= 126; }

std::string octalEscape(unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%03o", c);
    return buf;
}

}  // namespace

// ---- C literals ----

std::string escapeChar(unsigned char c, unsigned char next, bool strict) {
    if (isPrintable(c) && !(strict && (c == '@' || (c == '?' && next == '?')))) {
        switch (c) {
            case '"':
                return "\\042";
            case '\'':
                return "\\'";
            case '\\':
                return "\\\\";
            default:
                return std::string(1, static_cast<char>(c));
        }
    }
    switch (c) {
        case 7:
            return "\\a";
        case 8:
            return "\\b";
        case 9:
            return "\\t";
        case 10:
            return "\\n";
        case 11:
            return "\\v";
        case 13:
            return "\\r";
        default:
            break;
    }
    if (std::isxdigit(next)) return octalEscape(c);
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    return buf;
}

std::string escapeCString(const std::string& text, bool strict) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        out += escapeChar(static_cast<unsigned char>(text[i]), next, strict);
    }
    return out;
}

std::string quoteChar(unsigned char c, char quote) {
    return quote + escapeChar(c, 0, false) + quote;
}

std::string quoteString(const std::string& text, char quote) {
    return quote + escapeCString(text, false) + quote;
}

std::string quoteIfNeeded(const std::string& text) {
    if (isCIdentifier(text.c_str()) && text.find('\0') == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string quoteCString(const std::string& text, bool split) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case 0:
                out += "\\000";
                break;
            case 7:
                out += "\\a";
                break;
            case 8:
                out += "\\b";
                break;
            case 9:
                out += "\\t";
                break;
            case 10:
                out += split ? "\\n\"\n\"" : "\\n";
                break;
            case 11:
                out += "\\v";
                break;
            case 12:
                out += "\\f";
                break;
            case 13:
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (isPrintable(c))
                    out += ch;
                else
                    out += octalEscape(c);
        }
    }
    out += '"';
    return out;
}

std::string unescapeCString(const std::string& text) {
    std::string out;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= n) break;  // trailing lone backslash
        const char c = text[i];
        if (c >= '0' && c <= '7') {
            unsigned value = 0;
            size_t digits = 0;
            while (digits < 3 && i < n && text[i] >= '0' && text[i] <= '7') {
                value = value * 8 + static_cast<unsigned>(text[i] - '0');
                ++i;
                ++digits;
            }
            --i;
            out += static_cast<char>(value & 0xFF);
            continue;
        }
        switch (c) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                unsigned value = 0;
                size_t digits = 0;
                while (digits < 2 && i + 1 < n &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
                    const char h = text[++i];
                    value = value * 16 +
                            static_cast<unsigned>(
                                std::isdigit(static_cast<unsigned char>(h))
                                    ? h - '0'
                                    : std::tolower(static_cast<unsigned char>(h)) - 'a' + 10);
                    ++digits;
                }
                out += static_cast<char>(value);
                break;
            }
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::string unquote(const std::string& text) {
    if (text.size() >= 2) {
        const char first = text.front();
        if (first == text.back() && (first == '"' || first == '\'' || first == '`'))
            return text.substr(1, text.size() - 2);
    }
    return text;
}

// ---- Joining, splitting, replacing ----

std::string joinStrings(const std::vector<std::string>& texts, const std::string& separator,
                        bool quote) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += separator;
        out += quote ? quoteIfNeeded(texts[i]) : texts[i];
    }
    return out;
}

std::vector<std::string> splitQuoted(const std::string& text, char delimiter, bool trim,
                                     bool unquotePieces) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    auto finish = [&](std::string piece) {
        if (trim) trimSpaces(piece);
        if (unquotePieces) piece = unquote(piece);
        pieces.push_back(std::move(piece));
    };
    std::string piece;
    char openQuote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (openQuote) {
            piece += c;
            if (c == '\\' && i + 1 < text.size())
                piece += text[++i];
            else if (c == openQuote)
                openQuote = 0;
        } else if (c == delimiter) {
            finish(std::move(piece));
            piece.clear();
        } else {
            if (c == '"' || c == '\'') openQuote = c;
            piece += c;
        }
    }
    finish(std::move(piece));
    return pieces;
}

void splitString(const std::string& text, const std::string& delimiters, bool skipEmpty,
                 std::vector<std::string>& out, bool append) {
    if (!append) out.clear();
    if (text.empty()) return;
    size_t start = 0;
    for (;;) {
        const size_t cut = text.find_first_of(delimiters, start);
        const size_t end = cut == std::string::npos ? text.size() : cut;
        if (end > start || !skipEmpty) out.push_back(text.substr(start, end - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
}

int replaceEvery(std::string& text, const std::string& search, const std::string& replacement) {
    if (search.empty()) return 0;
    int count = 0;
    for (size_t pos = text.find(search); pos != std::string::npos;
         pos = text.find(search, pos + replacement.size())) {
        text.replace(pos, search.size(), replacement);
        ++count;
    }
    return count;
}

int replaceAll(std::string& text, const std::string& search, const std::string& replacement) {
    return replaceEvery(text, search, replacement);
}

void toForwardSlashes(std::string& text) {
    for (char& c : text)
        if (c == '\\') c = '/';
}

// ---- Trimming and case ----

void trimSpaces(std::string& text) {
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
}

void trimTrailingBlanks(std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t runStart = std::string::npos;  // start in `text` of the pending run of blanks
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            if (runStart == std::string::npos) runStart = i;
            continue;
        }
        // A run before a newline is dropped; before anything else it is kept.
        if (runStart != std::string::npos && c != '\n') out.append(text, runStart, i - runStart);
        runStart = std::string::npos;
        out += c;
    }
    text.swap(out);
}

std::string toLowerCopy(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string toUpperCopy(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// ---- Tests and extracts ----

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool hasPrefix(const char* text, const char* prefix) {
    if (!text || !prefix) return false;
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool hasSuffix(const char* text, const char* suffix) {
    if (!text || !suffix) return false;
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

bool isCIdentifier(const char* text) {
    if (!text || !*text) return false;
    const auto first = static_cast<unsigned char>(*text);
    if (!std::isalpha(first) && first != '_') return false;
    for (const char* p = text + 1; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '_') return false;
    }
    return true;
}

std::string commonPrefix(const std::string& a, const std::string& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return a.substr(0, n);
}

std::string commonSuffix(const std::string& a, const std::string& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return a.substr(a.size() - n);
}

void truncateToCommonPrefix(std::string& text, const std::string& other) {
    text = commonPrefix(text, other);
}

const char* baseName(const char* path) {
    if (!path) return "";
    if (const char* slash = std::strrchr(path, '/')) return slash + 1;
    if (const char* backslash = std::strrchr(path, '\\')) return backslash + 1;
    return path;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool copyToFixedField(char* field, std::size_t size, const std::string& text) {
    if (!field || size == 0) return text.empty();
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
    return n == text.size();
}

void formatBitSetRanges(std::ostream& out, std::uint64_t bits) {
    bool first = true;
    int bit = 63;
    while (bit >= 0) {
        if (!(bits >> bit & 1)) {
            --bit;
            continue;
        }
        const int high = bit;
        while (bit >= 0 && (bits >> bit & 1)) --bit;
        const int low = bit + 1;
        if (!first) out << ", ";
        first = false;
        out << high;
        if (low != high) out << '-' << low;
    }
}
