#include "protocol/orvi/OrviJsonText.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "protocol/orvi/OrviStringHelpers.h"
#include "protocol/orvi/OrviU64Json.h"

namespace orvi {
namespace r0master {

using namespace u64json;

namespace {

// The printer's output: a stream (as given, with its own number formatting) ...
class StreamOutput {
  public:
    explicit StreamOutput(std::ostream& out) : out_(out) {}
    template <class T>
    StreamOutput& operator<<(const T& value) {
        out_ << value;
        return *this;
    }
    void write(const char* text, size_t length) { out_.write(text, std::streamsize(length)); }

  private:
    std::ostream& out_;
};

// ... or a string, formatting numbers as a default stream does, without a stream's set-up.
class StringOutput {
  public:
    explicit StringOutput(std::string& out) : out_(out) {}
    StringOutput& operator<<(char c) {
        out_ += c;
        return *this;
    }
    StringOutput& operator<<(const char* text) {
        out_ += text;
        return *this;
    }
    StringOutput& operator<<(const std::string& text) {
        out_ += text;
        return *this;
    }
    StringOutput& operator<<(uint64_t v) { return number(v); }
    StringOutput& operator<<(int64_t v) { return number(v); }
    StringOutput& operator<<(double d) {
        // A default stream prints a double as %g with six digits.
        char buf[32];
        const int n = std::snprintf(buf, sizeof buf, "%.6g", d);
        out_.append(buf, size_t(n));
        return *this;
    }
    void write(const char* text, size_t length) { out_.append(text, length); }

  private:
    template <class T>
    StringOutput& number(T v) {
        char buf[24];
        const char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        out_.append(buf, size_t(end - buf));
        return *this;
    }
    std::string& out_;
};

template <class Output>
class Printer {
  public:
    Printer(Output& out, int style, const uint64_t* begin, const uint64_t* end)
        : cur(begin), end(end), out_(out), style_(style) {}

    // False after printing an annotation.
    bool value(unsigned level);

    const uint64_t* cur;
    const uint64_t* end;

  private:
    bool indented() const { return style_ == indentedStyle || style_ == annotatedIndentedStyle; }
    bool annotated() const { return style_ >= annotatedLineStyle; }

    bool fail(const char* what) {
        out_ << "(encoding error: " << what << ")";
        return false;
    }
    bool failWord(const char* what, uint64_t w) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "(encoding error: %s0x%llX)", what,
                      static_cast<unsigned long long>(w));
        out_ << buf;
        return false;
    }
    void indent(unsigned level) {
        for (unsigned i = 0; i < level; ++i) out_ << "    ";
    }
    void open(char c) {
        out_ << c;
        if (indented()) out_ << '\n';
    }
    void separator(uint64_t index, unsigned level) {
        if (index) out_ << (indented() ? ",\n" : style_ == annotatedLineStyle ? ", " : ",");
        if (indented()) indent(level + 1);
    }
    void close(char c, unsigned level) {
        if (indented()) {
            out_ << '\n';
            indent(level);
        }
        out_ << c;
    }
    // A text as JSON writes it; one that needs no escape goes out as it stands.
    void quoted(const char* text, size_t length, bool withQuotes) {
        bool plain = true;
        for (size_t i = 0; i < length && plain; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            plain = c >= 0x20 && c != '"' && c != '\\';
        }
        if (!plain) {
            out_ << jsonQuoteString(std::string(text, length), withQuotes);
            return;
        }
        if (withQuotes) out_ << '"';
        out_.write(text, length);
        if (withQuotes) out_ << '"';
    }
    void name(const char* text, size_t length) {
        quoted(text, length, !annotated());
        out_ << (indented() ? ": " : ":");
    }
    void name(const char* text) { name(text, std::strlen(text)); }

    void splitNumber(const char* high, uint64_t v) {
        out_ << "{\"" << high << "\":" << (v >> 32) << ",\"__Orvi64L\":" << (v & 0xFFFFFFFFu)
             << "}";
    }
    void printU64(uint64_t v) {
        if (style_ == compactBigIntegersStyle && v >= (uint64_t(1) << 32))
            return splitNumber("__OrviU64H", v);
        out_ << v;
        if (annotated() && v >= 10) {
            char buf[32];
            std::snprintf(buf, sizeof buf, " /*%#llxu*/", static_cast<unsigned long long>(v));
            out_ << buf;
        }
    }
    void printS64(int64_t v) {
        if (style_ == compactBigIntegersStyle && (v < -2147483647 || v > 2147483647))
            return splitNumber("__OrviS64H", uint64_t(v));
        out_ << v;
        if (annotated() && uint64_t(v) >= 10) {
            char buf[32];
            std::snprintf(buf, sizeof buf, " /*%#llx*/", static_cast<unsigned long long>(v));
            out_ << buf;
        }
    }
    bool string(const uint64_t*& p, bool asName);
    bool rawArray(unsigned level);
    bool container(unsigned level, bool isObject);
    bool message(unsigned level);
    // Runs one element with the end narrowed to the container's end.
    bool bounded(const uint64_t* limit, unsigned level) {
        const uint64_t* saved = end;
        end = limit;
        bool ok = value(level);
        end = saved;
        return ok;
    }

    Output& out_;
    int style_;
};

template <class Output>
bool Printer<Output>::string(const uint64_t*& p, bool asName) {
    uint64_t w = *p;
    const char* text;
    size_t length;
    size_t words;
    if (topByte(w) == 0xCC) {
        uint64_t len = w & kLow56;
        uint64_t need = (len + 7) / 8 + 1;
        if (need > uint64_t(end - p)) return fail("missing data for string");
        text = reinterpret_cast<const char*>(p + 1);
        length = size_t(len);
        words = size_t(need);
    } else {
        length = size_t(w & 0xFF);
        words = length / 8 + 1;
        if (words > size_t(end - p)) return fail("string too long");
        text = reinterpret_cast<const char*>(p) + 1;
    }
    if (asName)
        name(text, length);
    else
        quoted(text, length, true);
    p += words;
    return true;
}

template <class Output>
bool Printer<Output>::rawArray(unsigned level) {
    uint64_t count = *cur & kLow60;
    if (count + 1 > uint64_t(end - cur)) return fail("array too long");
    const uint64_t* p = cur + 1;
    open('[');
    for (uint64_t i = 0; i < count; ++i) {
        separator(i, level);
        printU64(p[i]);
    }
    close(']', level);
    cur = p + count;
    return true;
}

template <class Output>
bool Printer<Output>::container(unsigned level, bool isObject) {
    uint64_t size = *cur & kLow60;
    if (size > uint64_t(end - cur)) return fail(isObject ? "object too long" : "array too long");
    if (size < 2) return fail(isObject ? "malformatted object" : "malformatted array");
    const uint64_t* limit = cur + size;
    uint64_t count = cur[1];
    cur += 2;
    open(isObject ? '{' : '[');
    for (uint64_t i = 0; i < count; ++i) {
        separator(i, level);
        if (isObject) {
            if (cur >= limit) return fail("no JSON data");
            unsigned n = nibble(*cur);
            if ((n >= 0x2 && n <= 0x7) || topByte(*cur) == 0xCC) {
                const uint64_t* saved = end;
                end = limit;
                bool ok = string(cur, true);
                end = saved;
                if (!ok) return false;
            } else {
                if (!bounded(limit, level + 1)) return false;
                out_ << (indented() ? ": " : ":");
            }
        }
        if (!bounded(limit, level + 1)) return false;
    }
    close(isObject ? '}' : ']', level);
    cur = limit;
    return true;
}

template <class Output>
bool Printer<Output>::message(unsigned level) {
    uint64_t w = *cur;
    unsigned kind = topByte(w);
    if (kind > kResponse) return fail("invalid message type");
    if (((w >> 48) & 0xFF) != kVersion) return fail("invalid jsonrpc version");
    uint64_t length = w & kLow48;
    uint64_t fixed = kind == kResponse ? 4 : 3;
    if (length > uint64_t(end - cur) || length < fixed) return fail("message too long");
    const uint64_t* start = cur;
    const uint64_t* limit = cur + length;
    open('{');
    uint64_t member = 0;
    separator(member++, level);
    name("jsonrpc");
    out_ << "\"2.0\"";
    if (kind != kNotification) {
        separator(member++, level);
        name("id");
        printU64(start[1]);
    }
    cur = start + fixed;
    if (kind != kResponse) {
        separator(member++, level);
        name("method");
        if (!bounded(limit, level + 1)) return false;
        separator(member++, level);
        name("params");
        if (!bounded(limit, level + 1)) return false;
    } else {
        int64_t code = int64_t(start[3]);
        if (code == 0) {
            separator(member++, level);
            name("result");
            if (!bounded(limit, level + 1)) return false;
        } else {
            separator(member++, level);
            name("error");
            open('{');
            separator(0, level + 1);
            name("code");
            out_ << code;
            if (annotated()) out_ << " /*" << orviErrorCodeText(OrviErrorCode(code)) << "*/";
            separator(1, level + 1);
            name("message");
            if (!bounded(limit, level + 2)) return false;
            if (cur < limit) {
                separator(2, level + 1);
                name("data");
                if (!bounded(limit, level + 2)) return false;
            }
            close('}', level + 1);
        }
    }
    if (cur != limit) return fail("incorrect message size");
    close('}', level);
    return true;
}

template <class Output>
bool Printer<Output>::value(unsigned level) {
    if (cur >= end) return fail("no JSON data");
    if (level > kMaxNesting) return fail("nesting too deep");
    uint64_t w = *cur;
    switch (nibble(w)) {
        case 0x0:
        case 0xF:
            printU64(w);
            ++cur;
            return true;
        case 0x1:
            printS64(int64_t(w | kHighCompact));
            ++cur;
            return true;
        case 0x2:
        case 0x3:
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7:
            return string(cur, false);
        case 0x8:
            return rawArray(level);
        case 0xA:
            return container(level, false);
        case 0xB:
            return container(level, true);
        case 0xE:
            return message(level);
        case 0xC:
            switch (topByte(w)) {
                case 0xC0:
                    if (end - cur < 2) return fail("missing data for U64");
                    printU64(cur[1]);
                    cur += 2;
                    return true;
                case 0xC1:
                    if (end - cur < 2) return fail("missing data for S64");
                    printS64(int64_t(cur[1]));
                    cur += 2;
                    return true;
                case 0xCA: {
                    if (end - cur < 2) return fail("missing data for double");
                    double d;
                    std::memcpy(&d, &cur[1], sizeof d);
                    out_ << d;
                    cur += 2;
                    return true;
                }
                case 0xCC:
                    return string(cur, false);
                case 0xCD:
                    out_ << "null";
                    ++cur;
                    return true;
                case 0xCE:
                    out_ << "false";
                    ++cur;
                    return true;
                case 0xCF:
                    out_ << "true";
                    ++cur;
                    return true;
                default:
                    return failWord("unknown MSB8 in uint64_t ", w);
            }
        default:
            return failWord("unknown MSB4 in uint64_t ", w);
    }
}

// The size a first word announces, without throwing for invalid kinds (the printer reports them).
uint64_t announcedSize(uint64_t w) {
    unsigned n = nibble(w);
    if (n == 0x9 || n == 0xD) return 1;
    if (n == 0xC) {
        unsigned b = topByte(w);
        if (!(b == 0xC0 || b == 0xC1 || b == 0xCA || b == 0xCC || b == 0xCD || b == 0xCE ||
              b == 0xCF))
            return 1;
    }
    switch (n) {
        case 0x0:
        case 0x1:
        case 0xF:
            return 1;
        case 0x8:
            return (w & kLow60) + 1;
        case 0xA:
        case 0xB:
            return w & kLow60;
        case 0xE:
            return w & kLow48;
        case 0xC:
            return topByte(w) == 0xCC ? ((w & kLow56) + 7) / 8 + 1 : (topByte(w) >= 0xCD) ? 1 : 2;
        default:
            return (w & 0xFF) / 8 + 1;
    }
}

template <class Output>
OrviErrorCode print(Output& out, int style, const uint64_t* words, size_t size) {
    if (style < compactStyle || style > annotatedIndentedStyle) {
        out << "(encoding error: invalid JSON format)";
        return E_u64json_encoding_error;
    }
    Printer<Output> printer(out, style, words, words + size);
    if (!printer.value(0)) return E_u64json_encoding_error;
    if (printer.cur != words + size) {
        out << "(encoding error: not all data consumed)";
        return E_u64json_encoding_error;
    }
    return E_ok;
}

}  // namespace

OrviErrorCode formatU64JsonAsText(int style, const uint64_t* words, size_t size,
                                  std::ostream& out) {
    out << std::dec;
    out.width(0);
    StreamOutput output(out);
    return print(output, style, words, size);
}

OrviErrorCode formatU64JsonAsText(int style, const uint64_t* words, size_t size, std::string& out) {
    StringOutput output(out);
    return print(output, style, words, size);
}

OrviErrorCode formatU64JsonValueAsText(int style, const uint64_t* firstWord, std::ostream& out) {
    return formatU64JsonAsText(style, firstWord, size_t(announcedSize(*firstWord)), out);
}

std::string u64JsonToJsonString(const uint64_t* firstWord) {
    std::ostringstream s;
    formatU64JsonValueAsText(annotatedLineStyle, firstWord, s);
    return s.str();
}

std::string u64JsonToJsonString(const uint64_t* words, size_t size) {
    std::ostringstream s;
    formatU64JsonAsText(annotatedLineStyle, words, size, s);
    return s.str();
}

void printOrviMessage(const std::string& prefix, std::ostream& out, const uint64_t* words,
                      bool raw) {
    out << prefix << "OrviMessage: ";
    if (!words) {
        out << "(null)\n";
        return;
    }
    uint64_t size = announcedSize(words[0]);
    formatU64JsonAsText(annotatedIndentedStyle, words, size_t(size), out);
    if (raw) {
        out << "\nsize=" << std::dec << size << ", data=";
        char buf[24];
        for (uint64_t i = 0; i < size; ++i) {
            std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(words[i]));
            out << (i ? ", " : "") << buf;
        }
    }
    out << "\n";
}

}  // namespace r0master
}  // namespace orvi
