// Syntax of the bit-field transform language:
//
//   list:       assignment ("," assignment)*
//   assignment: side "=" side
//   side:       name [ "[" msb "]" | "[" msb ":" lsb "]" ]
//
// A name is one or more characters other than blanks, "[", "]", "=" and ","; msb and lsb are any
// characters with "[" and "]" nesting inside them, and only the first ":" at depth 0 separates
// them. This layer records what was written and where, and whether each piece reads as a number;
// what the names mean is the transform's business.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "framework/checkpoint/TextScan.h"

namespace cp {

// Diagnostics; each is written as "<message>:-", the whole text, and a caret line ending in
// kBitSpecCaret.
extern const char* const kBitSpecExpectedCloseBracket;  // "Expected ']'"
extern const char* const kBitSpecExpectedFieldName;     // "Expected a field name"
extern const char* const kBitSpecEmptyMsb;  // "Field's MSB expression should be non-zero in length"
extern const char* const kBitSpecEmptyLsb;  // "Field's LSB expression should be non-zero in length"
extern const char* const kBitSpecEqualsAtEnd;     // "Expected '=' but found end of string!"
extern const char* const kBitSpecExpectedEquals;  // "Expected '='"
extern const char* const kBitSpecCaret;           // "^-- HERE\n"

struct BitSpecPart {
    bool present = false;
    uint64_t start = 0;   // first non-blank character
    uint64_t length = 0;  // up to and including the last non-blank character
    uint64_t value = 0;   // meaningful only when isNumber
    bool isNumber = false;
};

struct BitSpecSide {
    BitSpecPart name;
    BitSpecPart msb;
    BitSpecPart lsb;
};

struct BitSpecAssignment {
    BitSpecSide left;
    BitSpecSide right;
};

struct BitFieldScan {
    bool closed = false;        // "[" ... "]" complete
    bool unterminated = false;  // "[" opened, range ended before "]"
    bool hasName = false;
    bool hasMsb = false;
    bool hasColon = false;
    uint64_t nameStart = 0, nameLength = 0;
    uint64_t msbStart = 0, msbLength = 0;
    uint64_t lsbStart = 0, lsbLength = 0;  // without ":" lsbStart is the "]"
    bool msbIsNumber = false, lsbIsNumber = false;
    uint64_t msbValue = 0, lsbValue = 0;
    uint64_t next = 0;  // first non-blank after the side, or the end argument
};

BitFieldScan scanBitField(const std::string& text, uint64_t start = 0, uint64_t end = kTextEnd);

ParseResult parseBitSpecSide(std::ostream& errors, const std::string& text, BitSpecSide& side,
                             uint64_t start = 0, uint64_t end = kTextEnd);
ParseResult parseBitSpec(std::ostream& errors, const std::string& text,
                         BitSpecAssignment& assignment, uint64_t start = 0,
                         uint64_t end = kTextEnd);
// Appends one assignment per item. Returns (true, next) after the last assignment that is not
// followed by ","; a next other than the end argument means text follows that the list grammar
// does not accept, and the caller decides what to do with it.
ParseResult parseBitSpecList(std::ostream& errors, const std::string& text,
                             std::vector<BitSpecAssignment>& out, uint64_t start = 0,
                             uint64_t end = kTextEnd);

// Debugging printers.
void printBitSpecPart(std::ostream& os, const std::string& text, const BitSpecPart& part);
void printBitSpecSide(std::ostream& os, const std::string& text, const BitSpecSide& side);
void printBitSpec(std::ostream& os, const std::string& text, const BitSpecAssignment& assignment);
void printBitSpecList(std::ostream& os, const std::string& text,
                      const std::vector<BitSpecAssignment>& list);
void printBitField(std::ostream& os, const std::string& text, const BitFieldScan& scan);

}  // namespace cp
