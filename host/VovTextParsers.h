// The export layer's shared text parsers: integers with size suffixes, booleans, printf-style
// value texts and the typed conversions of parameter texts. No state; any thread.
#pragma once
#include <climits>
#include <cstdint>
#include <string>

namespace vov {

// An integer with an optional size suffix (k, m, g, t, p: shifts of 10 to 50 bits, base 10
// only). Base 0 picks 0x / 0b / leading 0 / decimal. A magnitude that does not fit in 64 bits
// (or, negated, below the smallest signed value) sets *overflow and errno to ERANGE and gives
// the saturated value (all ones, or the smallest signed value).
int64_t parseNumberWithSuffix(const char* text, const char** end = nullptr, int base = 0,
                              bool* overflow = nullptr);
bool parseBool(const char* text, int* error = nullptr);
const char* boolToText(bool value);

// `extra` goes to the format before the number (for a '*') unless it equals INT_MAX.
std::string formatValue(const char* format, int extra, double value);
std::string formatValue(const char* format, int extra, int32_t value);
std::string formatValue(const char* format, int extra, uint32_t value);
std::string formatValue(const char* format, int extra, int64_t value);
std::string formatValue(const char* format, int extra, uint64_t value);

// The typed conversions behind vov_get_parameter: true, with the value stored, when the whole
// text is a C-notation integer that fits the type. Signed types take the value as a signed
// number; unsigned ones as an unsigned number, a negative text wrapping first.
bool convertParameterText(const std::string& text, int16_t& out);
bool convertParameterText(const std::string& text, uint16_t& out);
bool convertParameterText(const std::string& text, int32_t& out);
bool convertParameterText(const std::string& text, uint32_t& out);
bool convertParameterText(const std::string& text, int64_t& out);
bool convertParameterText(const std::string& text, uint64_t& out);

}  // namespace vov
