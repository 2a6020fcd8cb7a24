/*
 * Turns JSON text into the U64 word form by recursive descent. The value reader looks at the first
 * character and either writes a simple value or goes down into an array or object, whose elements
 * come back to it. Arrays and objects first try special forms: plain integer lists, 64-bit
 * integers split into two halves, and JSON-RPC messages. An attempt that answers false leaves the
 * read position and the output as they were, so that the general reader can start again from the
 * same bracket. Syntax errors leave as exceptions, and the public functions differ in whether text
 * after the value is one.
 */
#include "protocol/orvi/OrviJsonParser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

namespace {

constexpr OrviU64JsonKey kInstId("instId");
constexpr OrviU64JsonKey kCode("code");
constexpr OrviU64JsonKey kMessage("message");
constexpr OrviU64JsonKey kData("data");

bool isWs(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || isDigit(c); }
// Gives -1 for anything but a hexadecimal digit, so callers test the sign; 'b' and 'B' both give
// 11.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An unsigned integer read as C reads one in base 0 (0x.. hexadecimal, a leading 0 octal,
// otherwise decimal), from q up to end and never further. Answers the position after its
// digits, or q where none start there (a "0x" without a hexadecimal digit is the number 0 and
// stops at the x). Too many digits for 64 bits set overflow; all of them are still read.
const char* scanInteger(const char* q, const char* end, uint64_t& v, bool& overflow) {
    v = 0;
    overflow = false;
    if (q >= end || !isDigit(*q)) return q;
    unsigned base = 10;
    const char* digits = q;
    // The leading 0 stays among the digits, so a lone 0 still has one. "017" gives 15 and "0x1F"
    // gives 31, while "089" gives 0 and stops at the 8, which is no octal digit.
    if (*q == '0') {
        base = 8;
        if (end - q >= 3 && (q[1] == 'x' || q[1] == 'X') && hexValue(q[2]) >= 0) {
            base = 16;
            digits = q + 2;
        }
    }
    const char* at = digits;
    for (; at < end; ++at) {
        const int d = base == 16 ? hexValue(*at) : isDigit(*at) ? *at - '0' : -1;
        if (d < 0 || unsigned(d) >= base) break;
        // Tested before the multiplication, which could wrap unnoticed. In base 10 with v =
        // 1844674407370955161, a next digit of 5 just reaches 2^64-1, while for 6 the limit is
        // 1844674407370955160 and overflow is set.
        if (v > (UINT64_MAX - uint64_t(d)) / base) overflow = true;
        v = v * base + uint64_t(d);
    }
    // v may have wrapped in the loop, so the largest value replaces it.
    if (overflow) v = UINT64_MAX;
    return at;
}

// The bytes a C floating point reader may take from a number's start: every one of them is in
// this set, so a copy of the run ending at the text's end reads as far as the text allows.
bool isFloatChar(char c) {
    // The e of a decimal exponent is covered by hexValue, being a hexadecimal digit.
    return hexValue(c) >= 0 || c == '.' || c == 'x' || c == 'X' || c == 'p' || c == 'P' ||
           c == '+' || c == '-';
}

// Three bytes are enough, because the code comes from four hexadecimal digits and is at most
// 0xFFFF. 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& s, unsigned code) {
    if (code < 0x80) {
        s += char(code);
    } else if (code < 0x800) {
        s += char(0xC0 | (code >> 6));
        s += char(0x80 | (code & 0x3F));
    } else {
        s += char(0xE0 | (code >> 12));
        s += char(0x80 | ((code >> 6) & 0x3F));
        s += char(0x80 | (code & 0x3F));
    }
}

// Reads [begin, end) and nothing outside it: the text need not end in a NUL (an HTTP body is
// read in place in the receive buffer, followed by whatever the peer sent next).
class Parser {
  public:
    // The limit is kept in whole words, rounded down: 100 bytes allow 12 words.
    Parser(const char* begin, const char* end, OrviU64JsonWriter& out,
           const std::function<void()>* textRead = nullptr, size_t maxBytes = SIZE_MAX)
        : p_(begin), end_(end), out_(&out), textRead_(textRead), maxWords_(maxBytes / 8) {}

    // The position returned lies behind the blanks that follow the value, so a caller can compare
    // it with end() directly.
    const char* parseValue() {
        value(0);
        return p_;
    }
    const char* end() const { return end_; }
    // The text from there on, as an error message shows it: the start of a long text only.
    std::string rest(const char* from) const {
        constexpr size_t kShown = 256;
        const size_t left = from < end_ ? size_t(end_ - from) : 0;
        return left <= kShown ? std::string(from, left) : std::string(from, kShown) + "...";
    }

  private:
    [[noreturn]] void fail(const std::string& message) { throw OrviErrorJsonParseError(message); }
    // Refuses a text whose value would take more words than it may (`more` words to come).
    void checkRoom(size_t more) {
        // The first test keeps the subtraction in the second from wrapping below zero. With a
        // limit of 12 words and 10 written, 2 more pass and 3 are refused.
        if (out_->size() > maxWords_ || more > maxWords_ - out_->size())
            fail("JSON text too large: its value would take more than " +
                 std::to_string(maxWords_ * 8) + " bytes in the message form (8 bytes a number)");
    }
    void skipWs() {
        while (p_ < end_ && isWs(*p_)) ++p_;
    }
    static void skipWs(const char*& q, const char* end) {
        while (q < end && isWs(*q)) ++q;
    }

    void value(unsigned depth);
    void number();
    void array(unsigned depth);
    void object(unsigned depth);
    bool rawArray();
    bool splitInteger(const char*& q, bool& isSigned, uint64_t& v) const;
    bool envelope(unsigned depth);
    // A string at q (either quote); false with the error text on a syntax error.
    bool scanString(const char*& q, std::string& s, std::string& error) const;
    bool scanName(const char*& q, std::string& name) const;
    // As scanName, without a copy where the name has no escapes: the view is into the text or
    // into storage.
    bool scanNameView(const char*& q, std::string& storage, std::string_view& name) const;

    // The next byte to read. Lookahead is done on local copies, and this one moves once a piece
    // has been accepted.
    const char* p_;
    const char* end_;
    // Borrowed, and not fixed: envelope() points it to local writers while it reads the parts of a
    // message.
    OrviU64JsonWriter* out_;
    // Told once a whole message's text has been read (may be null or empty).
    const std::function<void()>* textRead_;
    // The most words one writer may be given.
    size_t maxWords_;
};

// Expects q on the opening quote and leaves it behind the closing one. On failure q has already
// moved into the string, so a caller that wants to try something else must have kept the start.
bool Parser::scanString(const char*& q, std::string& s, std::string& error) const {
    const char quote = *q++;
    s.clear();
    for (;;) {
        // The plain characters up to the next quote or escape, taken at once.
        const char* run = q;
        while (q < end_ && *q != quote && *q != '\\') ++q;
        s.append(run, size_t(q - run));
        if (q >= end_) {
            error = "syntax error in string: missing closing quote (unexpected end of string)";
            return false;
        }
        if (*q == quote) {
            ++q;
            return true;
        }
        ++q;
        if (q >= end_) {
            error = "syntax error in string: missing closing quote (unexpected end of string)";
            return false;
        }
        char e = *q++;
        switch (e) {
            case '"':
            case '\'':
            case '/':
            case '\\':
                s += e;
                break;
            case 'b':
                s += '\b';
                break;
            case 'f':
                s += '\f';
                break;
            case 'n':
                s += '\n';
                break;
            case 'r':
                s += '\r';
                break;
            case 't':
                s += '\t';
                break;
            case 'v':
                s += '\v';
                break;
            case 'u': {
                // All four digits must lie inside the text, since the loop below reads them
                // without a bound of its own. For 00e9 the code goes 0, 0, 14, 233, which is
                // written as the two bytes C3 A9.
                if (end_ - q < 4) {
                    error = "syntax error in string: unexpected end of string in \\u espace";
                    return false;
                }
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    int h = hexValue(q[i]);
                    if (h < 0) {
                        error = "syntax error in string: syntax error in \\u espace '" +
                                std::string(q, 4) + "'";
                        return false;
                    }
                    code = code * 16 + unsigned(h);
                }
                q += 4;
                appendUtf8(s, code);
                break;
            }
            default:
                error =
                    std::string("syntax error in string: unknown escape sequence '\\") + e + "'";
                return false;
        }
    }
}

// A name is either in double quotes or a bare identifier; single quotes serve for string values
// only.
bool Parser::scanName(const char*& q, std::string& name) const {
    if (q < end_ && *q == '"') {
        std::string error;
        return scanString(q, name, error);
    }
    if (q < end_ && isIdentStart(*q)) {
        const char* start = q;
        while (q < end_ && isIdentChar(*q)) ++q;
        name.assign(start, size_t(q - start));
        return true;
    }
    return false;
}

bool Parser::scanNameView(const char*& q, std::string& storage, std::string_view& name) const {
    if (q < end_ && *q == '"') {
        const char* start = q + 1;
        const char* c = start;
        while (c < end_ && *c != '"' && *c != '\\') ++c;
        // No escape before the closing quote: the view points into the text itself and nothing is
        // copied.
        if (c < end_ && *c == '"') {
            name = std::string_view(start, size_t(c - start));
            q = c + 1;
            return true;
        }
        // An escape, or no closing quote. q still stands on the opening quote, so scanString reads
        // the name again from its start and decodes it into storage. The view then lasts only
        // until storage is next changed.
        std::string error;
        if (!scanString(q, storage, error)) return false;
        name = storage;
        return true;
    }
    if (q < end_ && isIdentStart(*q)) {
        const char* start = q;
        while (q < end_ && isIdentChar(*q)) ++q;
        name = std::string_view(start, size_t(q - start));
        return true;
    }
    return false;
}

void Parser::value(unsigned depth) {
    // A value takes at least one word, so the room is checked again here for each nested value,
    // not just for the outermost one.
    checkRoom(1);
    skipWs();
    if (p_ >= end_) fail("unexpected end of string or missing JSON value");
    char c = *p_;
    if (c == '"' || c == '\'') {
        // Most strings have no escapes: written straight from the text.
        const char* plain = p_ + 1;
        while (plain < end_ && *plain != c && *plain != '\\') ++plain;
        // Otherwise the string holds an escape or is not closed, and scanString below starts over
        // to decode it or to supply the error text.
        if (plain < end_ && *plain == c) {
            out_->writeString(p_ + 1, size_t(plain - p_ - 1));
            p_ = plain + 1;
            skipWs();
            return;
        }
        std::string s, error;
        const char* q = p_;
        if (!scanString(q, s, error)) fail(error);
        p_ = q;
        out_->writeString(s);
    } else if (c == '+' || c == '-' || isDigit(c)) {
        number();
    } else if (c == '[' || c == '{') {
        // Bounds the recursion. The outermost value has depth 0, and a bracket met at depth
        // kMaxNesting is refused before it is entered.
        if (depth >= u64json::kMaxNesting)
            fail("JSON value nested too deeply at '" + rest(p_) + "'");
        if (c == '[')
            array(depth + 1);
        else
            object(depth + 1);
    } else {
        // The two tables run in parallel. A word matches as a prefix: "trueish" gives true and
        // leaves "ish" for the caller to deal with.
        static const char* const kWords[] = {"true", "false", "null"};
        static const uint64_t kWordValues[] = {u64json::kTrue, u64json::kFalse, u64json::kNull};
        bool matched = false;
        for (int i = 0; i < 3 && !matched; ++i) {
            size_t n = std::strlen(kWords[i]);
            if (size_t(end_ - p_) >= n && std::memcmp(p_, kWords[i], n) == 0) {
                out_->appendWord(kWordValues[i]);
                p_ += n;
                matched = true;
            }
        }
        if (!matched) fail("syntax error at '" + rest(p_) + "', expected JSON value");
    }
    skipWs();
}

// Called with p_ on a sign or a digit. The integer is scanned first, and the character it stops at
// decides: "1e5" stops at the e and is read again as a double, as is "0x1p4", which gives 16,
// while "0x1e5" is hexadecimal throughout and stays an integer. A digit must come first, so ".5"
// is refused.
void Parser::number() {
    const char* start = p_;
    const char* q = p_;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    if (q >= end_ || !isDigit(*q)) fail("syntax error at '" + rest(start) + "' in integer");
    uint64_t v = 0;
    bool rangeError = false;
    const char* stop = scanInteger(q, end_, v, rangeError);
    if (stop < end_ &&
        (*stop == '.' || *stop == 'e' || *stop == 'E' || *stop == 'p' || *stop == 'P')) {
        // The C reader gets a terminated copy of the number's bytes, not the text.
        const char* run = stop;
        while (run < end_ && isFloatChar(*run)) ++run;
        const std::string copy(start, size_t(run - start));
        // strtod sets errno on a range error but does not clear it on success, so an ERANGE left
        // by an earlier call would refuse a good number.
        errno = 0;
        char* dstop = nullptr;
        double d = std::strtod(copy.c_str(), &dstop);
        if (dstop == copy.c_str())
            fail("syntax error at '" + rest(start) + "' in floating point value");
        if (errno == ERANGE)
            fail("floating point value out of range at '" + rest(start) +
                 "' (must be representable as double)");
        out_->writeDouble(d);
        // Advances by what strtod used, which can be less than the run: "1.5-2" is copied whole,
        // but only three characters are taken.
        p_ = start + (dstop - copy.c_str());
        return;
    }
    // A negative number must fit int64_t: its magnitude is at most 2^63.
    if (rangeError || (negative && v > (1ull << 63)))
        fail("integer value out of range at '" + rest(start) +
             "' (must be representable as uint64_t or int64_t)");
    // Subtracting from 0 in unsigned arithmetic gives the two's complement without signed
    // overflow. For -9223372036854775808, v is 2^63 and its negation has the same bits, which as
    // int64_t are the smallest value.
    if (negative)
        out_->writeS64(int64_t(0ull - v));
    else
        out_->writeU64(v);
    p_ = stop;
}

// Takes a list made up of integers alone and writes it as one header word followed by the numbers.
// The first loop checks the characters and counts the numbers, the second converts them. On false
// p_ still stands on the bracket and array() reads the list element by element.
bool Parser::rawArray() {
    const char* start = p_ + 1;
    const char* close = start;
    // The numbers between the commas; a comma may end the list.
    size_t pieces = 0;
    const char* piece = start;
    bool blank = true;
    while (close < end_ && *close != ']') {
        char c = *close;
        if (!(isWs(c) || hexValue(c) >= 0 || c == ',' || c == 'x' || c == 'X' || c == '+' ||
              c == '-'))
            return false;
        if (c == ',') {
            // A comma with nothing before it, as in "[,1]" or "[1,,2]", is left to the general
            // reader, which reports it.
            if (blank) return false;
            ++pieces;
            piece = close + 1;
            blank = true;
        } else if (!isWs(c)) {
            blank = false;
        }
        ++close;
    }
    // Nothing after the last comma is accepted when ] follows at once: "[1,]" has piece == close
    // and one number. The empty list passes here too, but leaves at the test for no pieces.
    if (close >= end_ || (blank && piece != close)) return false;
    if (!blank) ++pieces;
    if (pieces == 0) return false;
    // Refused before a number is read when the words would not fit; otherwise the numbers go
    // straight into their place in the writer.
    checkRoom(pieces + 1);
    // The size before the reservation, to which the output is cut back if a number turns out
    // unreadable. Nothing else is appended while words is in use.
    const size_t at = out_->size();
    uint64_t* words = out_->append(pieces + 1);
    size_t count = 0;
    piece = start;
    while (piece < close) {
        const char* pieceEnd =
            static_cast<const char*>(std::memchr(piece, ',', size_t(close - piece)));
        if (!pieceEnd) pieceEnd = close;
        // Blanks, a sign, then the integer; a minus negates modulo 2^64.
        const char* q = piece;
        skipWs(q, pieceEnd);
        bool negative = false;
        if (q < pieceEnd && (*q == '+' || *q == '-')) negative = *q++ == '-';
        uint64_t v = 0;
        bool overflow = false;
        const char* stop = scanInteger(q, pieceEnd, v, overflow);
        // The first loop lets some texts through that are no plain integers: in "[1,1e5]" the e
        // passes as a hexadecimal digit, but scanInteger stops there. A blank between a number and
        // its comma also ends up here. Either way the reserved words are removed before the
        // general reader starts.
        if (stop == q || stop != pieceEnd || overflow) {
            out_->truncate(at);
            return false;
        }
        words[1 + count++] = negative ? 0ull - v : v;
        piece = pieceEnd < close ? pieceEnd + 1 : close;
    }
    // The header can be written last because its place was reserved. "[5,-1]" takes three words:
    // the tag with count 2, then 5, then 2^64-1.
    words[0] = u64json::kRawArray | (uint64_t(count) & u64json::kLow60);
    p_ = close + 1;
    return true;
}

void Parser::array(unsigned depth) {
    if (rawArray()) return;
    ++p_;
    // The scope is tied to this block, so each return below ends the array without a call of its
    // own.
    OrviU64JsonWriterScope scope = out_->beginArray();
    skipWs();
    if (p_ < end_ && *p_ == ']') {
        ++p_;
        return;
    }
    for (;;) {
        scope.beginElement();
        value(depth);
        // No blanks need skipping here, since value() has already passed those behind the element.
        if (p_ < end_ && *p_ == ',') {
            ++p_;
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                return;
            }
            continue;
        }
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return;
        }
        fail("syntax error in array: expected , or ] after value at '" + rest(p_) + "'");
    }
}

// Expects q0 just behind the opening brace. Only success changes the arguments, with q0 then
// behind the closing brace. {"__OrviU64H":1,"__Orvi64L":2} gives 1 * 2^32 + 2 = 4294967298.
bool Parser::splitInteger(const char*& q0, bool& isSigned, uint64_t& v) const {
    const char* q = q0;
    int highU = 0, highS = 0, low = 0;
    uint64_t high = 0, lowValue = 0;
    skipWs(q, end_);
    if (q < end_ && *q == '}') return false;
    std::string storage;
    for (;;) {
        std::string_view name;
        if (!scanNameView(q, storage, name)) return false;
        skipWs(q, end_);
        if (q >= end_ || *q != ':') return false;
        ++q;
        skipWs(q, end_);
        // Only unsigned decimal numbers are accepted as members; any other value makes this an
        // ordinary object.
        if (q >= end_ || !isDigit(*q)) return false;
        uint64_t n = 0;
        while (q < end_ && isDigit(*q)) {
            n = n * 10 + uint64_t(*q - '0');
            // Keeps each half within 32 bits, and as it runs after every digit, also keeps n from
            // overflowing however long the number is.
            if (n > 0xFFFFFFFFull) return false;
            ++q;
        }
        if (name == "__OrviU64H") {
            ++highU;
            high = n;
        } else if (name == "__OrviS64H") {
            ++highS;
            high = n;
        } else if (name == "__Orvi64L") {
            ++low;
            lowValue = n;
        }
        // A repeated half, or a signed and an unsigned high half together, is ambiguous and
        // therefore not taken as a number. Members with other names count for nothing and do not
        // prevent the match.
        if (highU + highS > 1 || low > 1) return false;
        skipWs(q, end_);
        if (q < end_ && *q == ',') {
            ++q;
            skipWs(q, end_);
            if (q < end_ && *q == '}') break;
            continue;
        }
        if (q < end_ && *q == '}') break;
        return false;
    }
    if (highU + highS != 1 || low != 1) return false;
    // The signed form has the same bits, and the caller reinterprets them: both halves 4294967295
    // give all ones, written as -1.
    isSigned = highS == 1;
    v = (high << 32) | lowValue;
    q0 = q + 1;
    return true;
}

// Recognises a JSON-RPC 2.0 message and writes it in the message form. The members may come in any
// order, so they are gathered in local writers first and put together once the kind of message is
// known. An unknown or repeated member, or an unfitting combination, answers false and leaves an
// ordinary object. A syntax error inside params, result or error is thrown instead, as it would be
// an error in either reading.
bool Parser::envelope(unsigned depth) {
    const char* q = p_ + 1;
    bool hasJsonrpc = false, hasId = false, hasMethod = false, hasParams = false, hasResult = false,
         hasError = false;
    uint64_t id = 0;
    std::string method;
    OrviU64JsonWriter params, result, error;
    skipWs(q, end_);
    if (q < end_ && *q == '}') return false;
    std::string storage;
    for (;;) {
        std::string_view name;
        if (!scanNameView(q, storage, name)) return false;
        skipWs(q, end_);
        if (q >= end_ || *q != ':') return false;
        ++q;
        skipWs(q, end_);
        if (q >= end_) return false;
        if (name == "jsonrpc" || name == "method") {
            bool& seen = name == "jsonrpc" ? hasJsonrpc : hasMethod;
            if (seen || (*q != '"' && *q != '\'')) return false;
            std::string s, err;
            if (!scanString(q, s, err)) return false;
            if (name == "jsonrpc" && s != "2.0") return false;
            if (name == "method") method = s;
            seen = true;
        } else if (name == "id") {
            // An id must be an unsigned integer, plain or in two halves. With a string, a negative
            // number or null as id the text stays an ordinary object.
            if (hasId) return false;
            if (isDigit(*q)) {
                bool overflow = false;
                q = scanInteger(q, end_, id, overflow);
                if (overflow) return false;
            } else if (*q == '{') {
                ++q;
                bool isSigned = false;
                if (!splitInteger(q, isSigned, id) || isSigned) return false;
            } else {
                return false;
            }
            hasId = true;
        } else if (name == "params" || name == "result" || name == "error") {
            bool& seen = name == "params" ? hasParams : name == "result" ? hasResult : hasError;
            OrviU64JsonWriter& into = name == "params" ? params : name == "result" ? result : error;
            if (seen) return false;
            // value() reads at p_ and writes to out_, so both are lent to the member and then put
            // back.
            OrviU64JsonWriter* saved = out_;
            const char* savedP = p_;
            out_ = &into;
            p_ = q;
            try {
                value(depth);
            } catch (...) {
                // The local writers go away as the exception leaves this method, and out_ would
                // otherwise still point to one of them.
                out_ = saved;
                p_ = savedP;
                throw;
            }
            q = p_;
            out_ = saved;
            p_ = savedP;
            seen = true;
        } else {
            return false;
        }
        skipWs(q, end_);
        if (q < end_ && *q == ',') {
            ++q;
            skipWs(q, end_);
            if (q < end_ && *q == '}') break;
            continue;
        }
        if (q < end_ && *q == '}') break;
        return false;
    }
    ++q;  // past '}'
    if (!hasJsonrpc) return false;
    // A request may lack an id; a response or an error may not. A method together with a result
    // fits none of the three.
    const bool isRequest = hasMethod && !hasResult && !hasError;
    const bool isResponse = hasId && hasResult && !hasMethod && !hasParams && !hasError;
    const bool isError = hasId && hasError && !hasMethod && !hasParams && !hasResult;
    if (!isRequest && !isResponse && !isError) return false;
    // The whole text is read: what it held is in the pieces above, and its owner may give it
    // back before the message is put together from them. Nothing reads the text after this.
    if (depth == 1 && textRead_ && *textRead_) {
        // The text is given back only if nothing but blanks follows. Otherwise it is still needed
        // for the error message that quotes the rest.
        skipWs(q, end_);
        if (q == end_) {
            (*textRead_)();
            // Both positions go to the end, so that the bounds checks on the way out stop before
            // reading a byte that may no longer be there.
            p_ = end_;
            q = end_;
        }
    }

    if (isRequest) {
        uint64_t instId = 0;
        // The params are gone through twice: once for instId, which beginRequestMessage takes
        // before any parameter is written, and then again from the first word to copy the members.
        OrviU64JsonReader paramsReader(params.data(), params.data() + params.size());
        if (hasParams) {
            OrviU64JsonObjectReader object = paramsReader.openObject();
            if (object.memberCount() > 0 && object.findMember(kInstId))
                instId = paramsReader.readU64();
        }
        OrviRequestMessageWriter message = out_->beginRequestMessage(method, instId);
        if (hasId) message.setRequestId(id);
        if (hasParams) {
            paramsReader.cur = params.data();
            OrviU64JsonObjectReader object = paramsReader.openObject();
            std::string memberName;
            while (object.nextMemberName(memberName)) {
                // The words that skipValue passes over are the member's value in its encoded form,
                // so they are copied as they are, whatever their type.
                const uint64_t* begin = paramsReader.cur;
                paramsReader.skipValue();
                message.params().addMemberName(memberName);
                out_->appendWords(begin, size_t(paramsReader.cur - begin));
            }
        }
        message.finishMessage();
    } else if (isResponse) {
        // The upper half of the id is passed separately from the whole id: 21474836487, which is 5
        // * 2^32 + 7, gives 5 here and is set in full on the next line.
        size_t header = out_->beginResponse(id >> 32);
        out_->setResponseRequestId(header, id);
        out_->beginResult(header);
        out_->appendWords(result.data(), result.size());
        out_->endResponse(header);
    } else {
        OrviU64JsonReader errorReader(error.data(), error.data() + error.size());
        OrviU64JsonObjectReader object = errorReader.openObject();
        int64_t code = 0;
        std::string message;
        object.getS64(kCode, code);
        object.getString(kMessage, message);
        // Code 0 would turn the error into a success response holding the message as result.
        const OrviErrorCode code32 = OrviErrorCode(int32_t(uint32_t(uint64_t(code))));
        // Tested after the cut to 32 bits, because a code such as 4294967296 is not 0 in the text
        // but becomes 0 here.
        if (code32 == E_ok) fail("error response with error code 0 (the code is kept to 32 bits)");
        size_t header = out_->beginResponse(id >> 32);
        out_->setResponseRequestId(header, id);
        out_->setError(header, code32, message);
        // The optional data goes behind the error code and message, and has to be added before
        // endResponse closes the message.
        if (object.findMember(kData)) {
            const uint64_t* begin = errorReader.cur;
            errorReader.skipValue();
            out_->appendWords(begin, size_t(errorReader.cur - begin));
        }
        out_->endResponse(header);
    }
    // Moved last, so that the false returns above leave object() at the opening brace.
    p_ = q;
    return true;
}

// Tries the narrowest form first: a split integer, then a message, then an ordinary object. This
// holds at any depth, so a split integer inside params becomes a number as well.
void Parser::object(unsigned depth) {
    const char* after = p_ + 1;
    {
        const char* q = after;
        bool isSigned = false;
        uint64_t v = 0;
        if (splitInteger(q, isSigned, v)) {
            if (isSigned)
                out_->writeS64(int64_t(v));
            else
                out_->writeU64(v);
            p_ = q;
            return;
        }
    }
    if (envelope(depth)) return;
    // The attempts left p_ on the brace, so the ordinary reading starts right behind it.
    p_ = after;
    OrviU64JsonWriterScope scope = out_->beginObject();
    skipWs();
    if (p_ < end_ && *p_ == '}') {
        ++p_;
        return;
    }
    for (;;) {
        skipWs();
        std::string name;
        if (p_ < end_ && *p_ == '"') {
            std::string error;
            const char* q = p_;
            // Uses scanString rather than scanName, which gives no reason when it fails.
            if (!scanString(q, name, error)) fail(error);
            p_ = q;
        } else if (p_ < end_ && isIdentStart(*p_)) {
            const char* q = p_;
            scanName(q, name);
            p_ = q;
        } else {
            fail("unexpected char in object at '" + rest(p_) + "', expected member name");
        }
        skipWs();
        if (p_ >= end_ || *p_ != ':')
            fail("syntax error in object: expected colon after member name at '" + rest(p_) + "'");
        ++p_;
        scope.addMemberName(name);
        value(depth);
        if (p_ < end_ && *p_ == ',') {
            ++p_;
            // Blanks may stand between a last comma and the brace, so "{a:1, }" is accepted and
            // has one member.
            skipWs();
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                return;
            }
            continue;
        }
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return;
        }
        fail("syntax error in object: expected , or } after value at '" + rest(p_) + "'");
    }
}

}  // namespace

void jsonTextToU64Json(const std::string& text, OrviU64JsonWriter& writer) {
    jsonTextToU64Json(text.data(), text.size(), writer);
}

// Reads exactly one value from the whole text. If textRead is set and the outermost value is a
// message, it is called during the parse, and the caller may release the text there; for other
// values it is not called.
void jsonTextToU64Json(const char* text, size_t size, OrviU64JsonWriter& writer,
                       const std::function<void()>& textRead, size_t maxBytes) {
    Parser parser(text, text + size, writer, &textRead, maxBytes);
    const char* p = parser.parseValue();
    // Blanks behind the value are already skipped, so what is left is real text: "5 6" fails and
    // quotes the 6.
    if (p != parser.end())
        throw OrviErrorJsonParseError("unexpected text after end of JSON value ('" +
                                      parser.rest(p) + "')");
}

// Reads one value from a NUL-terminated text and returns the position behind it and its blanks.
// What follows is not judged, so the caller can go on from there, and no size limit applies.
const char* parseJsonValue(const char* text, OrviU64JsonWriter& writer) {
    Parser parser(text, text + std::strlen(text), writer);
    return parser.parseValue();
}

}  // namespace r0master
}  // namespace orvi
