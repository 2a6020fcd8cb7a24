// Typed reads of construction parameters, as generated constructors use them.
#pragma once

#include <cstdint>
#include <string>

#include "framework/tq/param/Params.h"

namespace tq {

// The parameter's text when present (even empty), else the default.
std::string getStringParameter(const Params& params, const std::string& name,
                               const std::string& defaultValue);
// The default when the text is absent or empty, else the text as a number (C base prefixes;
// non-numbers give 0); then clamped to [minimum, maximum] unless maximum < minimum.
int64_t getIntParameter(const Params& params, const std::string& name, int64_t defaultValue,
                        int64_t minimum, int64_t maximum);
// The text as an unsigned 32-bit number (C base prefixes) when present, else the default.
uint32_t getIntParameter(const Params& params, const std::string& name, uint32_t defaultValue);
// The text's truth when present ("false", "FALSE", "False", "0" and "" are false), else the
// default.
bool getBoolParameter(const Params& params, const std::string& name, bool defaultValue);

}  // namespace tq
