#pragma once
// Text helpers of the Orvi layer.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace orvi {
namespace r0master {

// Formats a text of any length; a C library formatting failure throws OrviInternalError.
std::string stringvprintf(const char* format, va_list args);
std::string stringprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One 64-bit value through a printf format, cut at 79 characters.
std::string formatU64(uint64_t value, const char* format);

// JSON escaping: \\ \" \b \t \n \f \r, other bytes below 0x20 as \u00xx; bytes from 0x80 kept.
std::string jsonQuoteString(const std::string& text, bool withQuotes = true);

// "true"/"yes"/"enabled"..., "false"/"no"/"disabled"..., or a number (non-zero is true).
// Sets error (and answers false) when the text is none of these.
bool parseBool(const std::string& text, bool& error);

std::string trim(const std::string& text);
std::string toLower(const std::string& text);
bool equalsIgnoreCase(const std::string& a, const std::string& b);
// maxSplits > 0: after that many cuts the rest is the last piece.
std::vector<std::string> split(const std::string& text, char separator, int maxSplits = 0,
                               bool trimPieces = false);
std::string join(const std::vector<std::string>& pieces, const std::string& separator);
void replaceAll(std::string& text, const std::string& from, const std::string& to);
// Letters and digits kept, everything else "_"; "_" in front of a leading digit.
std::string makeCIdentifier(const std::string& text);
inline std::string makeCName(const std::string& text) { return makeCIdentifier(text); }
// True when prefix is empty, equal to name, or name starts with prefix + ".".
bool isSameOrChildName(const std::string& name, const std::string& prefix);
bool isFloatLiteral(const std::string& text);
// The variable as an unsigned number (0x hexadecimal, leading 0 octal), or the default when unset.
uint64_t getEnvU64(const char* name, uint64_t defaultValue = 0);
uint32_t getProcessId();

}  // namespace r0master
}  // namespace orvi
