// Parameter values from text: a parameter's text (command line, parameter file, plug-in list)
// read as the typed value its description asks for. Numbers have no fixed width: a value
// wider than 64 bits gets as many words as it needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviInstantiationResult.h"
#include "protocol/orvi/OrviResourceInfo.h"

namespace orvi {
namespace r0master {

// Inputs wider than this are refused as E_invalid_numeric_value rather than growing without
// end (no parameter is this wide; the accumulation is quadratic in the length).
constexpr size_t kMaxParsedIntegerBits = 65536;

// The integer syntax of every numeric parameter: blanks, an optional sign ("-" only when
// `isSigned`), base prefixes 0x/0X, 0b/0B and a leading 0 for octal, digits of the base and,
// in base 10 after a digit, one size suffix k, m, g, t or p (powers of 2^10), then blanks.
// `words` receives the value least significant word first, two's complement when negative.
// E_ok or E_invalid_numeric_value (`words` is then unchanged).
OrviErrorCode orviParseInteger(const std::string& text, bool isSigned,
                               std::vector<uint64_t>& words);

// The value `text` gives for the parameter `description`: an enumeration symbol's value, the
// text itself for type "string", a double's bit pattern for "numericFp", otherwise an integer
// (signed only for "numericSigned"). Numeric values are arrays of words. `value.name` is the
// description's name in every case. E_ok or E_invalid_numeric_value.
OrviErrorCode orviParameterValueFromString(const ResourceInfo& description, const std::string& text,
                                           InstantiationParameterValue& value);

}  // namespace r0master
}  // namespace orvi
