#include "framework/checkpoint/BitFieldSpec.h"

#include <ostream>

namespace cp {

const char* const kBitSpecExpectedCloseBracket = "Expected ']'";
const char* const kBitSpecExpectedFieldName = "Expected a field name";
const char* const kBitSpecEmptyMsb = "Field's MSB expression should be non-zero in length";
const char* const kBitSpecEmptyLsb = "Field's LSB expression should be non-zero in length";
const char* const kBitSpecEqualsAtEnd = "Expected '=' but found end of string!";
const char* const kBitSpecExpectedEquals = "Expected '='";
const char* const kBitSpecCaret = "^-- HERE\n";

namespace {

bool endsName(char c) { return isBlankChar(c) || c == '[' || c == ']' || c == '=' || c == ','; }

// Reports a syntax error and gives the failing result.
ParseResult fail(std::ostream& errors, const std::string& text, const char* message,
                 uint64_t position, uint64_t end) {
    const uint64_t caret = position >= text.size() ? text.size() : position;
    errors << message << ":-\n    " << text << "\n    " << std::string(caret, ' ') << kBitSpecCaret;
    return {false, caret == text.size() ? end : caret};
}

void fillPart(const std::string& text, BitSpecPart& part, uint64_t start, uint64_t length) {
    part.present = true;
    part.start = start;
    part.length = length;
    const NumberScan n = scanNumber(text, start, start + length, false);
    part.isNumber = n.ok && !n.overflow;
    part.value = part.isNumber ? n.value : 0;
}

// Scans an msb or lsb expression from p; returns where it stopped (a terminator or stop).
uint64_t scanExpression(const std::string& text, uint64_t p, uint64_t stop, bool colonEnds,
                        uint64_t& depth, uint64_t exprStart, uint64_t& length) {
    for (; p < stop; ++p) {
        const char c = text[p];
        if (depth == 0 && (c == ']' || (colonEnds && c == ':'))) return p;
        if (c == ']') --depth;
        if (c == '[') ++depth;
        if (!isBlankChar(c)) length = p + 1 - exprStart;
    }
    return p;
}

}  // namespace

BitFieldScan scanBitField(const std::string& text, uint64_t start, uint64_t end) {
    const uint64_t stop = end > text.size() ? text.size() : end;
    BitFieldScan s;
    s.nameStart = s.msbStart = s.lsbStart = end;
    s.next = end;

    uint64_t p = skipBlanks(text, start, stop);
    if (p >= stop) return s;
    s.hasName = true;
    s.nameStart = p;
    while (p < stop && !endsName(text[p])) ++p;
    s.nameLength = p - s.nameStart;
    if (p == stop) return s;

    p = skipBlanks(text, p, stop);
    if (p >= stop) return s;
    if (text[p] != '[') {
        s.next = p;
        return s;
    }
    s.unterminated = true;
    p = skipBlanks(text, p + 1, stop);
    if (p >= stop) return s;

    s.hasMsb = true;
    s.msbStart = p;
    uint64_t depth = 0;
    p = scanExpression(text, p, stop, true, depth, s.msbStart, s.msbLength);
    if (p == stop) return s;
    const NumberScan msb = scanNumber(text, s.msbStart, s.msbStart + s.msbLength, false);
    s.msbIsNumber = msb.ok && !msb.overflow;
    s.msbValue = s.msbIsNumber ? msb.value : 0;

    if (text[p] == ']') {
        s.lsbStart = p;
    } else {
        s.hasColon = true;
        p = skipBlanks(text, p + 1, stop);
        if (p >= stop) return s;
        s.lsbStart = p;
        p = scanExpression(text, p, stop, false, depth, s.lsbStart, s.lsbLength);
        if (p == stop) return s;
        const NumberScan lsb = scanNumber(text, s.lsbStart, s.lsbStart + s.lsbLength, false);
        s.lsbIsNumber = lsb.ok && !lsb.overflow;
        s.lsbValue = s.lsbIsNumber ? lsb.value : 0;
    }
    s.closed = true;
    s.unterminated = false;
    p = skipBlanks(text, p + 1, stop);
    s.next = p >= stop ? end : p;
    return s;
}

ParseResult parseBitSpecSide(std::ostream& errors, const std::string& text, BitSpecSide& side,
                             uint64_t start, uint64_t end) {
    const BitFieldScan s = scanBitField(text, start, end);
    if (s.unterminated) return fail(errors, text, kBitSpecExpectedCloseBracket, s.next, end);
    if (s.nameLength == 0) return fail(errors, text, kBitSpecExpectedFieldName, s.nameStart, end);
    fillPart(text, side.name, s.nameStart, s.nameLength);
    if (!s.closed && !s.hasMsb) return {true, s.next};
    if (s.msbLength == 0) return fail(errors, text, kBitSpecEmptyMsb, s.msbStart, end);
    fillPart(text, side.msb, s.msbStart, s.msbLength);
    if (!s.hasColon) return {true, s.next};
    if (s.lsbLength == 0) return fail(errors, text, kBitSpecEmptyLsb, s.lsbStart, end);
    fillPart(text, side.lsb, s.lsbStart, s.lsbLength);
    return {true, s.next};
}

ParseResult parseBitSpec(std::ostream& errors, const std::string& text,
                         BitSpecAssignment& assignment, uint64_t start, uint64_t end) {
    const ParseResult left = parseBitSpecSide(errors, text, assignment.left, start, end);
    if (!left.ok) return left;
    const uint64_t p = left.position;
    if (p == end || p >= text.size()) return fail(errors, text, kBitSpecEqualsAtEnd, p, end);
    if (text[p] == '=') return parseBitSpecSide(errors, text, assignment.right, p + 1, end);
    return fail(errors, text, kBitSpecExpectedEquals, p, end);
}

ParseResult parseBitSpecList(std::ostream& errors, const std::string& text,
                             std::vector<BitSpecAssignment>& out, uint64_t start, uint64_t end) {
    for (;;) {
        BitSpecAssignment assignment;
        const ParseResult r = parseBitSpec(errors, text, assignment, start, end);
        if (!r.ok) return r;
        out.push_back(assignment);
        if (r.position == end || r.position >= text.size() || text[r.position] != ',') return r;
        start = r.position + 1;
    }
}

void printBitSpecPart(std::ostream& os, const std::string& text, const BitSpecPart& part) {
    if (!part.present) return;
    if (part.isNumber) {
        streamHex64(os, part.value);
    } else if (part.start < text.size()) {
        os << text.substr(part.start, part.length);
    }
}

void printBitSpecSide(std::ostream& os, const std::string& text, const BitSpecSide& side) {
    printBitSpecPart(os, text, side.name);
    if (side.msb.present) {
        os << "[";
        printBitSpecPart(os, text, side.msb);
    }
    if (side.lsb.present) {
        os << ":";
        printBitSpecPart(os, text, side.lsb);
    }
    if (side.msb.present || side.lsb.present) os << "]";
}

void printBitSpec(std::ostream& os, const std::string& text, const BitSpecAssignment& assignment) {
    const bool partial = !assignment.left.name.present || !assignment.right.name.present;
    if (partial) os << "partial:[";
    printBitSpecSide(os, text, assignment.left);
    os << "=";
    printBitSpecSide(os, text, assignment.right);
    if (partial) os << "]";
}

void printBitSpecList(std::ostream& os, const std::string& text,
                      const std::vector<BitSpecAssignment>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) os << ", ";
        printBitSpec(os, text, list[i]);
    }
}

void printBitField(std::ostream& os, const std::string& text, const BitFieldScan& scan) {
    const auto span = [&](uint64_t start, uint64_t length) {
        if (length == 0 || start >= text.size()) return std::string("(null)");
        return text.substr(start, length);
    };
    if (scan.closed) os << "bitspec: ";
    if (scan.unterminated) os << "mismatched: ";
    if (scan.hasName) os << "field:" << span(scan.nameStart, scan.nameLength);
    if (scan.hasMsb) {
        os << " msb:" << span(scan.msbStart, scan.msbLength);
        if (scan.msbIsNumber) {
            os << "(";
            streamHex64(os, scan.msbValue) << ")";
        }
    }
    if (scan.hasColon) {
        os << " lsb:" << span(scan.lsbStart, scan.lsbLength);
        if (scan.lsbIsNumber) {
            os << "(";
            streamHex64(os, scan.lsbValue) << ")";
        }
    }
    if (scan.next != text.size() && scan.next != kTextEnd && scan.next < text.size())
        os << " trailing:" << text.substr(scan.next);
}

}  // namespace cp
