// The "--list-params" block: every parameter with its current value, type, mode, default and
// description, one line each, in byte order of the names.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "host/SKIVRecords.h"

namespace vov {

extern const char* const kParameterListTitle;
extern const char* const kParameterListColumns;

// Writes the block for the engine's parameters (vov_get_parameter_list / _values).
void printParameterList(std::ostream& out);
// The same for given records and values (a name listed twice is written once, the first).
void printParameterList(std::ostream& out, std::vector<ksnapi::SKIVParameterInfo_t> records,
                        const std::map<std::string, std::string>& values);
void formatParameterLine(std::ostream& out, const ksnapi::SKIVParameterInfo_t& record,
                         const std::string& value);

}  // namespace vov
