/*
 * Turns a parameter's text into a typed value, trying enumeration symbols first, then the
 * description's type, with integers as the fallback. Integers are accumulated as a magnitude in
 * 32-bit limbs, least significant first, then scaled by a suffix, negated if signed and packed in
 * pairs into 64-bit words. Limbs are half a word so that each product and its carry fit in 64
 * bits.
 */
#include "protocol/orvi/OrviParameterValueFromString.h"

#include <cstdlib>
#include <cstring>

namespace orvi {
namespace r0master {

namespace {

// The classic locale's space and blank characters.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is above every base used here, so any other character ends the digits.
    return 99;
}

// limbs = limbs * factor + addend, growing by a limb when it carries out.
void multiplyAdd(std::vector<uint32_t>& limbs, uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (uint32_t& limb : limbs) {
        // Cannot overflow: the largest limb times the largest factor plus a 32-bit carry stays
        // below 2^64.
        const uint64_t v = uint64_t(limb) * factor + carry;
        limb = uint32_t(v);
        carry = v >> 32;
    }
    if (carry) limbs.push_back(uint32_t(carry));
}

int suffixShift(char c) {
    switch (c) {
        case 'k':
        case 'K':
            return 10;
        case 'm':
        case 'M':
            return 20;
        case 'g':
        case 'G':
            return 30;
        case 't':
        case 'T':
            return 40;
        case 'p':
        case 'P':
            return 50;
        default:
            return 0;
    }
}

void setWords(InstantiationParameterValue& value, const std::vector<uint64_t>& words) {
    value.value.setU64Array(words);
}

}  // namespace

OrviErrorCode orviParseInteger(const std::string& text, bool isSigned,
                               std::vector<uint64_t>& words) {
    const char* p = text.c_str();
    const char* const end = p + text.size();
    while (p < end && isBlank(*p)) ++p;
    bool negative = false;
    if (p < end && *p == '+') {
        ++p;
    } else if (p < end && *p == '-') {
        // An unsigned parameter refuses the minus sign itself, so "-0" fails too.
        if (!isSigned) return E_invalid_numeric_value;
        negative = true;
        ++p;
    }
    unsigned base = 10;
    if (p < end && *p == '0') {
        if (p + 1 < end && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        } else if (p + 1 < end && (p[1] == 'b' || p[1] == 'B')) {
            base = 2;
            p += 2;
        } else {
            // "010" therefore reads as 8, while "09" stops at the 9 and is refused as leftover
            // text.
            base = 8;  // the 0 stays a digit
        }
    }
    // Starting with one zero limb keeps limbs.back() valid below.
    std::vector<uint32_t> limbs{0};
    const size_t maxLimbs = kMaxParsedIntegerBits / 32;
    bool anyDigit = false;
    for (; p < end; ++p) {
        const int d = digitValue(*p);
        if (d >= int(base)) break;
        multiplyAdd(limbs, base, uint32_t(d));
        // Checked after each digit, so an overlong text stops at 2049 limbs instead of being read
        // to its end.
        if (limbs.size() > maxLimbs) return E_invalid_numeric_value;
        anyDigit = true;
    }
    // Without a preceding digit a lone "k" stays unread and is refused below.
    if (base == 10 && anyDigit && p < end) {
        if (const int shift = suffixShift(*p)) {
            // Shifts of at most 50 bits: two steps that each fit a 32-bit factor.
            multiplyAdd(limbs, 1u << (shift / 2), 0);
            // For "3k" the shift is 10: 3 * 32 = 96, then 96 * 32 = 3072.
            multiplyAdd(limbs, 1u << (shift - shift / 2), 0);
            if (limbs.size() > maxLimbs) return E_invalid_numeric_value;
            ++p;
        }
    }
    while (p < end && isBlank(*p)) ++p;
    if (p != end) return E_invalid_numeric_value;

    if (negative) {
        // A magnitude with its top bit set needs a spare zero limb, or its negation would lose the
        // sign: 0x80000001 negated is 0x7FFFFFFF in 32 bits.
        if (limbs.back() & 0x80000000u) limbs.push_back(0);
        uint64_t carry = 1;
        for (uint32_t& limb : limbs) {
            const uint64_t v = uint64_t(uint32_t(~limb)) + carry;
            limb = uint32_t(v);
            carry = v >> 32;
        }
    }
    std::vector<uint64_t> out;
    out.reserve((limbs.size() + 1) / 2);
    for (size_t i = 0; i + 1 < limbs.size(); i += 2)
        out.push_back(uint64_t(limbs[i]) | (uint64_t(limbs[i + 1]) << 32));
    if (limbs.size() % 2) {
        const uint32_t last = limbs.back();
        // An odd limb count leaves half a word to fill with the sign. For -5 the limb becomes
        // 0xFFFFFFFB and the word 0xFFFFFFFFFFFFFFFB.
        const uint64_t high = negative && (last & 0x80000000u) ? 0xFFFFFFFF00000000ull : 0;
        out.push_back(high | last);
    }
    words.swap(out);
    return E_ok;
}

OrviErrorCode orviParameterValueFromString(const ResourceInfo& description, const std::string& text,
                                           InstantiationParameterValue& value) {
    value.name = description.name;
    // Symbols match exactly, including case, and take precedence over the type: even a "string"
    // parameter gets the element's value when its text equals a symbol.
    for (const EnumElementInfo& element : description.enums) {
        if (element.symbol != text) continue;
        switch (element.value.getType()) {
            case OrviValue::NumberU64:
            case OrviValue::NumberS64:
                setWords(value, {element.value.getNumber()});
                return E_ok;
            case OrviValue::String:
            case OrviValue::Array:
                value.value = element.value;
                return E_ok;
            default:
                return E_invalid_numeric_value;
        }
    }
    if (description.type == "string") {
        value.value = OrviValue::fromString(text);
        return E_ok;
    }
    if (description.type == "numericFp") {
        const char* begin = text.c_str();
        char* stop = nullptr;
        const double number = std::strtod(begin, &stop);
        // strtod must consume the whole text, so "1.5x" and "1.5 " are refused. Unlike the integer
        // syntax, trailing blanks are not allowed.
        if (stop != begin + text.size()) return E_invalid_numeric_value;
        uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        // The bit pattern is stored, not a rounded integer: "1.0" becomes 0x3FF0000000000000.
        setWords(value, {bits});
        return E_ok;
    }
    std::vector<uint64_t> words;
    const OrviErrorCode code = orviParseInteger(text, description.type == "numericSigned", words);
    if (code != E_ok) return code;
    setWords(value, words);
    return E_ok;
}

}  // namespace r0master
}  // namespace orvi
