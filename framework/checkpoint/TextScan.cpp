#include "framework/checkpoint/TextScan.h"

#include <cstring>
#include <ostream>

namespace cp {

namespace {

// Number words are converted from at most this many characters (the rest is trailing text).
constexpr uint64_t kMaxNumberChars = 63;

uint64_t clampStop(const std::string& text, uint64_t end) {
    return end > text.size() ? text.size() : end;
}

bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

struct Conversion {
    uint64_t consumed = 0;  // 0: nothing converted
    uint64_t value = 0;
    bool overflow = false;  // out of range: value is all ones
};

// strtoull in base 0 over [begin, begin + count), C locale, without a terminating NUL.
Conversion convertNumber(const char* s, uint64_t count) {
    Conversion r;
    uint64_t i = 0;
    while (i < count && isCSpace(s[i])) ++i;
    bool negative = false;
    if (i < count && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < count && s[i] == '0') {
        if (i + 2 < count && (s[i + 1] == 'x' || s[i + 1] == 'X') && digitValue(s[i + 2]) < 16) {
            base = 16;
            i += 2;
        } else {
            base = 8;
        }
    }
    const uint64_t digitsStart = i;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < count; ++i) {
        const int d = digitValue(s[i]);
        if (d >= static_cast<int>(base)) break;
        if (value > (~uint64_t(0) - static_cast<uint64_t>(d)) / base) overflow = true;
        value = value * base + static_cast<uint64_t>(d);
    }
    if (i == digitsStart) return r;  // no digits: nothing converted
    r.consumed = i;
    if (overflow) {
        r.overflow = true;
        r.value = ~uint64_t(0);
    } else {
        r.value = negative ? (~value + 1) : value;
    }
    return r;
}

Conversion convertWord(const std::string& text, const WordScan& w) {
    const uint64_t count = w.length < kMaxNumberChars ? w.length : kMaxNumberChars;
    return convertNumber(text.data() + w.start, count);
}

}  // namespace

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool isBlank(const std::string& text) {
    for (char c : text)
        if (!isBlankChar(c)) return false;
    return true;
}

uint64_t skipBlanks(const std::string& text, uint64_t position, uint64_t end) {
    const uint64_t stop = clampStop(text, end);
    while (position < stop && isBlankChar(text[position])) ++position;
    return position < stop ? position : end;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void trimWhitespace(std::string& text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && isBlankChar(text[b])) ++b;
    while (e > b && isBlankChar(text[e - 1])) --e;
    text = text.substr(b, e - b);
}

WordScan scanWord(const std::string& text, uint64_t start, uint64_t end) {
    WordScan w;
    const uint64_t stop = clampStop(text, end);
    if (start == kTextEnd || start == end || text.empty() || start >= stop) {
        w.start = end;
        w.next = end;
        return w;
    }
    w.start = start;
    w.next = end;
    uint64_t p = start;
    while (p < stop && isBlankChar(text[p])) ++p;
    if (p == stop) return w;
    w.start = p;
    while (p < stop && !isBlankChar(text[p])) ++p;
    w.length = p - w.start;
    if (p == stop) return w;
    w.moreFollows = true;
    while (p < stop && isBlankChar(text[p])) ++p;
    w.next = p < stop ? p : end;
    return w;
}

NumberScan scanNumber(const std::string& text, uint64_t start, uint64_t end, bool allowTrailing) {
    NumberScan n;
    static_cast<WordScan&>(n) = scanWord(text, start, end);
    if (n.length == 0) return n;
    if (n.length > kMaxNumberChars && !allowTrailing) {
        n.next = n.start;
        return n;
    }
    const Conversion c = convertWord(text, n);
    if (c.consumed == 0 || (c.consumed < n.length && !allowTrailing)) {
        n.next = n.start;
        return n;
    }
    if (c.overflow) {
        n.next = n.start;
        n.overflow = true;
        return n;
    }
    n.value = c.value;
    n.ok = true;
    if (c.consumed < n.length) n.next = n.start + c.consumed;
    return n;
}

std::pair<bool, uint64_t> readNumber(const std::string& text, uint64_t start, uint64_t end) {
    const NumberScan n = scanNumber(text, start, end, false);
    return {n.ok && !n.overflow, n.ok ? n.value : 0};
}

KeyValueToken scanKeyValueToken(const std::string& text, const char* separator, uint64_t start,
                                uint64_t end) {
    const uint64_t stop = clampStop(text, end);
    if (start > stop) start = stop;
    if (separator && *separator && start != stop) {
        const std::size_t sepLength = std::strlen(separator);
        const std::size_t f = text.find(separator, start, sepLength);
        if (f != std::string::npos && f + sepLength <= stop) {
            const uint64_t p = f;
            KeyValueToken t = scanKeyValueToken(text, nullptr, start, p);
            if (t.next != p) return t;
            t.separator = text[p];
            t.next = p + 1 == text.size() ? kTextEnd : p + 1;
            return t;
        }
    }
    KeyValueToken t;
    t.keyStart = start == stop ? end : start;
    uint64_t p = start;
    while (p < stop && isBlankChar(text[p])) ++p;
    if (p == stop) {
        t.valueStart = t.keyStart;
        t.next = end;
        return t;
    }
    t.hasKey = true;
    t.keyStart = p;
    while (p < stop && !isBlankChar(text[p]) && text[p] != '=') ++p;
    t.keyLength = p - t.keyStart;
    while (p < stop && isBlankChar(text[p])) ++p;
    if (p == stop) {
        t.next = t.valueStart = end;
        return t;
    }
    if (text[p] != '=') {
        t.next = t.valueStart = p;
        return t;
    }
    t.hasValue = true;
    const uint64_t afterEquals = p + 1;
    p = afterEquals;
    while (p < stop && isBlankChar(text[p])) ++p;
    t.valueStart = p;
    while (p < stop && !isBlankChar(text[p])) ++p;
    t.valueLength = p - t.valueStart;
    if (t.valueLength == 0) t.valueStart = afterEquals < stop ? afterEquals : end;
    while (p < stop && isBlankChar(text[p])) ++p;
    t.next = p < stop ? p : end;
    return t;
}

namespace {

// One list item: a number, then optionally a range character and a high bound.
struct ListItem {
    enum Outcome { Continue, Return } outcome = Return;
    uint64_t position = 0;  // where to continue, or what to return
};

// Shared walk of the three list parsers. `rangeChar` 0 means no ranges. `add(low, hasHigh, high)`.
template <class Add>
uint64_t parseListImpl(const std::string& text, char rangeChar, bool reportCommaOnFailure,
                       uint64_t start, uint64_t end, Add add) {
    const uint64_t stop = clampStop(text, end);
    const auto endOr = [&](uint64_t p) { return p == stop || p == end ? end : p; };
    uint64_t pos = start;
    bool afterComma = false;
    for (;;) {
        const WordScan w = scanWord(text, pos, end);
        if (w.length == 0) return endOr(w.next);
        const Conversion c = convertWord(text, w);
        if (c.consumed == 0 || c.overflow) {
            if (reportCommaOnFailure && afterComma) return pos - 1;
            return endOr(w.start);
        }
        const uint64_t v = c.value;
        uint64_t after = c.consumed < w.length ? w.start + c.consumed : w.next;
        if (after == end || after >= stop) {
            add(v, false, v);
            return end;
        }
        const char ch = text[after];
        if (ch == ',') {
            add(v, false, v);
            if (after + 1 == stop) return after;
            pos = after + 1;
            afterComma = true;
            continue;
        }
        if (rangeChar == 0 || ch != rangeChar) {
            add(v, false, v);
            return after;
        }
        const NumberScan h = scanNumber(text, after + 1, stop, true);
        if (!h.ok) {
            add(v, false, v);
            return after;
        }
        add(v, true, h.value);
        if (h.next >= stop) return end;
        if (text[h.next] != ',') return h.next;
        if (h.next + 1 == stop) return h.next;
        pos = h.next + 1;
        afterComma = true;
    }
}

}  // namespace

uint64_t parseRangeList(const std::string& text, std::vector<std::pair<uint64_t, uint64_t>>& out,
                        uint64_t start, uint64_t end) {
    return parseListImpl(text, '-', false, start, end,
                         [&](uint64_t lo, bool, uint64_t hi) { out.emplace_back(lo, hi); });
}

uint64_t parseRangeListWith(const std::string& text, char rangeChar, std::vector<RangeEntry>& out,
                            uint64_t start, uint64_t end) {
    return parseListImpl(text, rangeChar, false, start, end,
                         [&](uint64_t lo, bool has, uint64_t hi) {
                             out.push_back(RangeEntry{lo, has, has ? hi : 0});
                         });
}

uint64_t parseNumberList(const std::string& text, std::vector<uint64_t>& out, uint64_t start,
                         uint64_t end) {
    return parseListImpl(text, 0, true, start, end,
                         [&](uint64_t v, bool, uint64_t) { out.push_back(v); });
}

ParseResult scanScopedName(const std::string& text, uint64_t start, uint64_t end) {
    if (start >= text.size()) return {false, end};
    const uint64_t stop = clampStop(text, end);
    if (start >= stop) return {false, end};
    uint64_t p = start;
    for (;;) {
        if (!isIdentStart(text[p])) return {false, p};
        ++p;
        while (p < stop && isIdentChar(text[p])) ++p;
        if (p == stop) return {true, end};
        if (text[p] != ':') return {false, p};
        if (p + 1 == stop || text[p + 1] != ':') return {false, p};
        p += 2;
        if (p == stop) return {false, end};
    }
}

ParseResult checkProtocolId(const std::string& text, uint64_t start, uint64_t end) {
    const ParseResult scoped = scanScopedName(text, start, end);
    if (scoped.ok) return {false, end};
    const uint64_t f = scoped.position;
    if (f == end || f == start || f >= text.size()) return {false, f};
    if (text[f] != '.' || text[f - 1] == ':') return {false, f};
    const uint64_t stop = clampStop(text, end);
    uint64_t p = f + 1;
    if (p >= stop) return {false, end};
    if (!isIdentStart(text[p])) return {false, p};
    ++p;
    while (p < stop && isIdentChar(text[p])) ++p;
    if (p == stop) return {true, end};
    return {false, p};
}

bool isIdentifier(const std::string& text) {
    if (text.empty() || !isIdentStart(text[0])) return false;
    for (char c : text)
        if (!isIdentChar(c)) return false;
    return true;
}

std::string toIdentifier(const std::string& text) {
    if (text.empty()) return "_";
    std::string out;
    out.reserve(text.size() + 1);
    if (text[0] >= '0' && text[0] <= '9') out += '_';
    for (char c : text) out += isIdentChar(c) ? c : '_';
    return out;
}

void printKeyValueToken(std::ostream& os, const KeyValueToken& token, const std::string& text) {
    const auto span = [&](uint64_t s, uint64_t n) {
        if (n == 0 || s >= text.size()) {
            os << "<null>";
        } else {
            os << text.substr(s, n);
        }
    };
    if (token.hasKey) {
        os << "(";
        span(token.keyStart, token.keyLength);
        os << ")";
    }
    if (token.hasValue) {
        os << "=(";
        span(token.valueStart, token.valueLength);
        os << ")";
    }
    if (token.separator != 0) os << "+[" << token.separator << "]";
    if (token.next == kTextEnd) {
        os << "+end-of-string";
    } else {
        os << "+'" << (token.next < text.size() ? text.substr(token.next) : std::string()) << "'";
    }
}

std::ostream& streamHex64(std::ostream& os, uint64_t value) {
    const std::ios_base::fmtflags flags = os.flags();
    const std::streamsize width = os.width();
    const char fill = os.fill();
    os.width(0);
    os << "0x";
    os.flags((flags & std::ios_base::uppercase) | std::ios_base::hex | std::ios_base::right);
    os.fill('0');
    os.width(16);
    os << value;
    os.flags(flags);
    os.width(width);
    os.fill(fill);
    return os;
}

}  // namespace cp
