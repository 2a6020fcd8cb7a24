// Small scanning kit shared by the configuration-text parsers.
//
// Every operation works in place on the caller's text with a half-open range of byte positions
// and returns plain records holding positions into that text, so that a caller can point a
// diagnostic caret at the exact character. An end argument of kTextEnd (all bits set) means "to
// the end of the text". Where a scan runs into the end of its range, the position handed back is
// the end argument exactly as given (kTextEnd stays kTextEnd): compare it with your own end
// argument to learn whether everything was consumed.
//
// Blanks are exactly space, tab and newline; carriage return and other control characters are not.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace cp {

// End argument meaning "to the end of the text"; also the "end of string" position of results.
constexpr uint64_t kTextEnd = ~uint64_t(0);

struct ParseResult {
    bool ok = false;
    // On success: where the caller should continue (often the end argument). On failure: the
    // offending character, or the end argument when the failure is at the end.
    uint64_t position = 0;
};

struct WordScan {
    uint64_t start = 0;
    uint64_t length = 0;
    uint64_t next = 0;         // first non-blank after the word, or the end argument
    bool moreFollows = false;  // the word ended at a blank rather than at the end of the range
};

struct NumberScan : WordScan {
    uint64_t value = 0;  // set only when ok
    bool ok = false;
    bool overflow = false;  // the word was a number out of range
                            // On failure `next` holds the word's start (the failure position).
};

struct KeyValueToken {
    char separator = 0;  // first character of the separator when the token ended at it
    bool hasKey = false;
    bool hasValue = false;
    uint64_t keyStart = 0;
    uint64_t keyLength = 0;
    uint64_t valueStart = 0;
    uint64_t valueLength = 0;
    uint64_t next = 0;  // next token, the end argument, or kTextEnd after a final separator
};

struct RangeEntry {
    uint64_t low = 0;
    bool hasHigh = false;
    uint64_t high = 0;
};

// Words and numbers.
WordScan scanWord(const std::string& text, uint64_t start = 0, uint64_t end = kTextEnd);
// Reads the first blank-delimited word of the range as a number in C notation (0x.. hex, 0..
// octal, decimal; optional sign, "-" negating modulo 2^64). Without allowTrailing the whole word
// must be the number; with it the number may stop early and `next` is the first unconverted
// character.
NumberScan scanNumber(const std::string& text, uint64_t start = 0, uint64_t end = kTextEnd,
                      bool allowTrailing = false);
inline NumberScan scanNumberWithTrailing(const std::string& text, uint64_t start = 0,
                                         uint64_t end = kTextEnd) {
    return scanNumber(text, start, end, true);
}
// (ok, value): scanNumber without trailing text succeeded.
std::pair<bool, uint64_t> readNumber(const std::string& text, uint64_t start = 0,
                                     uint64_t end = kTextEnd);

// key=value tokens, optionally ended by a separator string (null or "" for none).
KeyValueToken scanKeyValueToken(const std::string& text, const char* separator, uint64_t start = 0,
                                uint64_t end = kTextEnd);

// Comma-separated lists. Each appends to out and returns the end argument when the whole range
// was accepted, else the position where parsing stopped (entries before it stay in out).
uint64_t parseRangeList(const std::string& text, std::vector<std::pair<uint64_t, uint64_t>>& out,
                        uint64_t start = 0, uint64_t end = kTextEnd);
uint64_t parseRangeListWith(const std::string& text, char rangeChar, std::vector<RangeEntry>& out,
                            uint64_t start = 0, uint64_t end = kTextEnd);
uint64_t parseNumberList(const std::string& text, std::vector<uint64_t>& out, uint64_t start = 0,
                         uint64_t end = kTextEnd);

// Names. scanScopedName: identifier (:: identifier)*. checkProtocolId: identifier
// (:: identifier)* . identifier, e.g. "ZYL::pv.PVBus".
ParseResult scanScopedName(const std::string& text, uint64_t start = 0, uint64_t end = kTextEnd);
ParseResult checkProtocolId(const std::string& text, uint64_t start = 0, uint64_t end = kTextEnd);
bool isIdentifier(const std::string& text);
std::string toIdentifier(const std::string& text);

// Small predicates and edits.
bool isBlankChar(char c);
bool isBlank(const std::string& text);
uint64_t skipBlanks(const std::string& text, uint64_t position, uint64_t end = kTextEnd);
bool endsWith(const std::string& text, const std::string& suffix);
void trimWhitespace(std::string& text);

// Debugging aid: (key)=(value)+[sep]+'rest'.
void printKeyValueToken(std::ostream& os, const KeyValueToken& token, const std::string& text);
// "0x" and exactly 16 hex digits; honours the stream's uppercase flag and leaves its flags,
// width and fill as they were.
std::ostream& streamHex64(std::ostream& os, uint64_t value);

}  // namespace cp
