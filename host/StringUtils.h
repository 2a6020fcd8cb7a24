// Byte-wise text helpers (C locale, no multi-byte awareness): C-literal rendering and reading,
// joining, splitting, replacing, trimming, comparing, and bit-set range lists. Printable means
// the bytes 32 to 126; a space is a byte of the C library's white-space class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// ---- C literals ----

// The C-literal form of byte `c`; `next` is the byte that follows it (0 when none), so that an
// escape is never followed by a digit it would swallow. Strict mode also escapes '@' and the
// first '?' of "??" (a trigraph start).
std::string escapeChar(unsigned char c, unsigned char next, bool strict);
std::string escapeCString(const std::string& text, bool strict);
std::string quoteChar(unsigned char c, char quote);
std::string quoteString(const std::string& text, char quote);
// The text itself when it is a C identifier, else a double-quoted form with backslashes doubled
// and double quotes escaped.
std::string quoteIfNeeded(const std::string& text);
// The text as one C string literal; with `split`, each line becomes a literal on its own line.
std::string quoteCString(const std::string& text, bool split);
// Undoes C escapes (octal up to three digits, \x up to two hex digits, the letter escapes);
// any other escaped byte stands for itself and a trailing lone backslash is dropped.
std::string unescapeCString(const std::string& text);
// Drops a matching pair of enclosing '"', '\'' or '`'.
std::string unquote(const std::string& text);

// ---- Joining, splitting, replacing ----

std::string joinStrings(const std::vector<std::string>& texts, const std::string& separator,
                        bool quote = false);
// Splits at `delimiter` outside '"' or '\'' quoted stretches (in which a backslash protects the
// next byte). Every piece is kept, empty ones included; quotes stay in the pieces unless
// `unquotePieces` is set.
std::vector<std::string> splitQuoted(const std::string& text, char delimiter, bool trim,
                                     bool unquotePieces);
// Cuts `text` at every byte of `delimiters` and appends the pieces to `out` (emptied first
// unless `append`).
void splitString(const std::string& text, const std::string& delimiters, bool skipEmpty,
                 std::vector<std::string>& out, bool append = false);
// Replace every occurrence, scanning on after each inserted replacement; an empty search text
// changes nothing. Both return the number of replacements.
int replaceAll(std::string& text, const std::string& search, const std::string& replacement);
int replaceEvery(std::string& text, const std::string& search, const std::string& replacement);
void toForwardSlashes(std::string& text);

// ---- Trimming and case ----

void trimSpaces(std::string& text);
// Removes blanks and tabs before every newline and at the end.
void trimTrailingBlanks(std::string& text);
std::string toLowerCopy(const std::string& text);
std::string toUpperCopy(const std::string& text);

// ---- Tests and extracts ----

bool startsWith(const std::string& text, const std::string& prefix);
bool hasPrefix(const char* text, const char* prefix);
bool hasSuffix(const char* text, const char* suffix);
bool isCIdentifier(const char* text);
std::string commonPrefix(const std::string& a, const std::string& b);
std::string commonSuffix(const std::string& a, const std::string& b);
void truncateToCommonPrefix(std::string& text, const std::string& other);
// Points into `path`: after the last '/', else after the last '\\', else the whole text.
const char* baseName(const char* path);
bool fileExists(const std::string& path);
// Copies `text` into a fixed-size text field of `size` bytes: at most size-1 bytes, then a
// terminating NUL (nothing for a field of size 0). True when the whole text fitted.
bool copyToFixedField(char* field, std::size_t size, const std::string& text);
template <std::size_t N>
bool copyToFixedField(char (&field)[N], const std::string& text) {
    return copyToFixedField(field, N, text);
}
// Writes the set bits as runs from high to low, e.g. "5, 3-0"; an empty set writes nothing.
void formatBitSetRanges(std::ostream& out, std::uint64_t bits);
