/*
 * Parses JSON text into a JSONValue by recursive descent, looking one character ahead and never
 * stepping back. parseDocument() starts parseValue(), which picks literals by their first letter
 * and otherwise tries number, string, object and array; the last two call parseValue() again for
 * their contents. The grammar sees its input only through peek(), get(), advance() and atEnd(),
 * which JSONStreamReader supplies over a stream while counting lines and columns. Failures travel
 * up as false, with messages going to error() along the way.
 */
#include "framework/checkpoint/JSONReader.h"

#include <locale>

namespace tq {

namespace {

const char kTrailing[] = "Non-whitespace characters found after object";
const char kInvalidValue[] = "Invalid value";
const char kNegativeHex[] = "Negative hexadecimal number";
const char kLeadingZero[] = "Invalid non-zero number with leading zero";
const char kNoIntegralPart[] = "Number has no integral part";
const char kNoFraction[] = "Number has a decimal point but no fractional digits";
const char kNoExponentDigits[] = "Number has exponent with no digits";
const char kHexEscapeDigits[] = "\\u must be followed by 4 hex digits in the range 0000-00FF";
const char kHexEscapeRange[] =
    "\\u must be followed by 4 hex digits in the range 0000-00FF. Value out of range";
const char kInvalidString[] = "Invalid string";
const char kInvalidPair[] = "Invalid pair";
const char kExpectingMember[] = "Invalid object, expecting another member after ','";
// Our own limits: a wrong value must never be stored silently, and the parser recurses.
const char kNumberOutOfRange[] = "Number is out of range";
const char kHexTooLarge[] = "Hexadecimal number is too large";
const char kTooDeep[] = "Nesting is too deep";

// These tests take peek()'s int, and EOF matches none of them, so the digit and whitespace loops
// stop at the end of input.
bool isWhitespace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isHexDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned hexValue(int c) {
    if (isDigit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// The classic locale keeps '.' as the decimal point whatever the global locale says. Extraction
// fails on overflow, so 18446744073709551616 is refused as a uint64_t instead of being stored as
// another value.
template <typename T>
bool convert(const std::string& text, T& out) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> out;
    return !in.fail();
}

}  // namespace

// A subclass whose advance() calls get() must override get() too, or the two would call each other
// without end.
int JSONReader::get() {
    const int c = peek();
    advance();
    return c;
}

void JSONReader::skipWhitespace() {
    while (!atEnd() && isWhitespace(peek())) advance();
}

bool JSONReader::parseDocument(JSONValue& value, bool allowTrailing) {
    depth_ = 0;
    skipWhitespace();
    if (!parseValue(value)) {
        value = JSONValue();
        return false;
    }
    if (!allowTrailing) {
        // Needed even without trailing blanks: its peek() makes the stream notice the end. After
        // "{}" the last brace is consumed but eof is not yet set, and atEnd() would still be
        // false.
        skipWhitespace();
        if (!atEnd()) error(kTrailing);
    }
    return true;
}

// The caller has consumed the first letter. Text after the literal is not looked at, so "nullx"
// yields null and leaves the x.
bool JSONReader::matchLiteral(const char* rest) {
    for (; *rest != '\0'; ++rest) {
        if (peek() != static_cast<unsigned char>(*rest)) {
            error(kInvalidValue);
            return false;
        }
        advance();
    }
    return true;
}

// Assigns the target only on success. A character that starts nothing, such as x, logs two
// messages, one from the number and one from the string attempt; the object and array attempts
// then fail silently.
bool JSONReader::parseValue(JSONValue& value) {
    const int c = peek();
    if (c == 'n') {
        advance();
        if (!matchLiteral("ull")) return false;
        value = JSONValue();
        return true;
    }
    if (c == 't') {
        advance();
        if (!matchLiteral("rue")) return false;
        value = JSONValue(true);
        return true;
    }
    if (c == 'f') {
        advance();
        if (!matchLiteral("alse")) return false;
        value = JSONValue(false);
        return true;
    }
    // A string, object or array is recognised by its first character, so the number
    // alternative is not tried on it: that would log a message per value for nothing.
    if (c != '"' && c != '{' && c != '[' && parseNumber(value)) return true;
    std::string text;
    if (c != '{' && c != '[' && parseString(text)) {
        value = JSONValue(text);
        return true;
    }
    // parseObject() returns early on "{}" without touching its argument, so it must be handed an
    // empty object; the array below follows the same rule.
    JSONValue object = JSONValue::emptyObject();
    if (parseObject(object)) {
        value = std::move(object);
        return true;
    }
    JSONValue array = JSONValue::array();
    if (parseArray(array)) {
        value = std::move(array);
        return true;
    }
    return false;
}

// Collects the digits as text and lets the spelling choose the stored type: a fraction or exponent
// gives double, a minus sign int64_t, anything else uint64_t. So 5 is unsigned, -5 signed and 5e0
// a double.
bool JSONReader::parseNumber(JSONValue& value) {
    std::string text;
    bool negative = false;
    if (peek() == '-') {
        advance();
        negative = true;
        text += '-';
    }
    if (peek() == '0') {
        advance();
        const int c = peek();
        if (c == 'x' || c == 'X') {
            advance();
            if (negative) {
                error(kNegativeHex);
                return false;
            }
            if (isHexDigit(peek())) {
                uint64_t v = 0;
                while (isHexDigit(peek())) {
                    // Tested before the shift: once any of the top four bits is set, another digit
                    // would push it out. Sixteen significant digits fit, and leading zeros do not
                    // count. 0x1F runs 1, then 1 * 16 + 15 = 31.
                    if (v > (UINT64_MAX >> 4)) {
                        error(kHexTooLarge);
                        return false;
                    }
                    v = v * 16 + hexValue(get());
                }
                value = JSONValue(v);
                return true;
            }
            // "0x" without digits: the number is the 0 read so far.
        } else if (isDigit(c)) {
            advance();
            error(kLeadingZero);
            return false;
        }
        text += '0';
    } else {
        if (!isDigit(peek())) {
            error(kNoIntegralPart);
            return false;
        }
        while (isDigit(peek())) text += static_cast<char>(get());
    }
    bool isDouble = false;
    if (peek() == '.') {
        text += static_cast<char>(get());
        if (!isDigit(peek())) {
            error(kNoFraction);
            return false;
        }
        while (isDigit(peek())) text += static_cast<char>(get());
        isDouble = true;
    }
    if (peek() == 'e' || peek() == 'E') {
        text += static_cast<char>(get());
        if (peek() == '+' || peek() == '-') text += static_cast<char>(get());
        if (!isDigit(peek())) {
            error(kNoExponentDigits);
            return false;
        }
        while (isDigit(peek())) text += static_cast<char>(get());
        isDouble = true;
    }
    if (isDouble) {
        double d = 0.0;
        if (!convert(text, d)) {
            error(kNumberOutOfRange);
            return false;
        }
        value = JSONValue(d);
    } else if (negative) {
        // Negative text must not take the unsigned path, because stream extraction accepts a minus
        // sign there and wraps the value.
        int64_t i = 0;
        if (!convert(text, i)) {
            error(kNumberOutOfRange);
            return false;
        }
        value = JSONValue(i);
    } else {
        uint64_t u = 0;
        if (!convert(text, u)) {
            error(kNumberOutOfRange);
            return false;
        }
        value = JSONValue(u);
    }
    return true;
}

// Appends to `out` without clearing it, so callers pass an empty string.
bool JSONReader::parseString(std::string& out) {
    if (peek() != '"') {
        error(kInvalidString);
        return false;
    }
    advance();
    if (peek() == '"') {
        advance();
        return true;
    }
    CharResult r;
    while ((r = parseStringChar(out)) == CharResult::Char) {
    }
    if (r == CharResult::EndQuote) {
        advance();
        return true;
    }
    error(kInvalidString);
    return false;
}

// Appends one decoded byte, or reports the closing quote without consuming it. Control characters,
// bytes above 0x7E and EOF all give Fail, which is how an unterminated string ends the loop in
// parseString().
JSONReader::CharResult JSONReader::parseStringChar(std::string& out) {
    const int c = peek();
    if (c == '"') return CharResult::EndQuote;
    if (c == '\\') {
        advance();
        const int e = peek();
        switch (e) {
            case '"':
            case '\\':
            case '/':
                out += static_cast<char>(e);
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
            case 'u': {
                advance();
                unsigned v = 0;
                for (int n = 0; n < 4; ++n) {
                    if (!isHexDigit(peek())) {
                        error(kHexEscapeDigits);
                        return CharResult::Fail;
                    }
                    v = v * 16 + hexValue(get());
                }
                if (v > 0xFF) {
                    error(kHexEscapeRange);
                    return CharResult::Fail;
                }
                out += static_cast<char>(v);
                // Returns directly because get() has consumed all four digits; the advance() after
                // the switch would swallow the next character.
                return CharResult::Char;
            }
            default:
                return CharResult::Fail;
        }
        advance();
        return CharResult::Char;
    }
    if (c >= 0x20 && c <= 0x7E) {
        advance();
        out += static_cast<char>(c);
        return CharResult::Char;
    }
    return CharResult::Fail;
}

// Counts a level only on success, so the DepthGuard has to be created after this call, not before.
// Level 512 is accepted and level 513 refused.
bool JSONReader::enterContainer() {
    if (depth_ >= kMaxDepth) {
        error(kTooDeep);
        return false;
    }
    ++depth_;
    return true;
}

namespace {
// Gives the level back on every return, so siblings do not add up: [[],[]] reaches depth 2, not 3.
struct DepthGuard {
    unsigned& depth;
    ~DepthGuard() { --depth; }
};
}  // namespace

bool JSONReader::parseObject(JSONValue& value) {
    if (peek() != '{') return false;
    if (!enterContainer()) return false;
    DepthGuard guard{depth_};
    advance();
    skipWhitespace();
    if (peek() == '}') {
        advance();
        return true;
    }
    std::string name;
    JSONValue member;
    if (!parsePair(name, member)) return false;
    // Assigning through operator[] is what lets a repeated name replace the earlier value.
    value[name] = std::move(member);
    for (;;) {
        skipWhitespace();
        if (peek() != ',') break;
        advance();
        skipWhitespace();
        // parseString() appends, so without this the second name in {"a":1,"b":2} would be stored
        // as "ab".
        name.clear();
        member = JSONValue();
        if (!parsePair(name, member)) {
            // A comma commits to another member, so {"a":1,} fails here.
            error(kExpectingMember);
            return false;
        }
        value[name] = std::move(member);
    }
    skipWhitespace();
    if (peek() != '}') return false;
    advance();
    return true;
}

bool JSONReader::parsePair(std::string& name, JSONValue& value) {
    if (!parseString(name)) return false;
    skipWhitespace();
    if (peek() != ':') return false;
    advance();
    skipWhitespace();
    if (!parseValue(value)) {
        // Added by each enclosing pair as a failure passes outward, so the log reads from the
        // innermost cause to the outermost.
        error(kInvalidPair);
        return false;
    }
    return true;
}

bool JSONReader::parseArray(JSONValue& value) {
    if (peek() != '[') return false;
    if (!enterContainer()) return false;
    DepthGuard guard{depth_};
    advance();
    skipWhitespace();
    if (peek() == ']') {
        advance();
        return true;
    }
    for (;;) {
        JSONValue element;
        // Also where [1,] fails, since ']' starts no value.
        if (!parseValue(element)) return false;
        value.push_back(std::move(element));
        skipWhitespace();
        if (peek() != ',') break;
        advance();
        skipWhitespace();
    }
    skipWhitespace();
    if (peek() != ']') return false;
    advance();
    return true;
}

int JSONStreamReader::peek() { return source_.peek(); }

int JSONStreamReader::get() {
    const int c = source_.peek();
    if (c == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    return source_.get();
}

void JSONStreamReader::advance() { get(); }

bool JSONStreamReader::atEnd() { return source_.eof(); }

void JSONStreamReader::error(const std::string& message) {
    // The position is that of the next unread character: for [1,] the message names column 3, the
    // closing bracket.
    log_ << "Error: " << message << "\nat line " << line_ << " column " << column_ << std::endl;
}

}  // namespace tq
