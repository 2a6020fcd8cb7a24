// The program's command line: the option vocabulary, the list of options this run accepts,
// and the hand-over of what the options ask for to the simulation engine, in a fixed order.
// Help, the parameter listing and every option error end the process from here.
#pragma once

#include <string>
#include <vector>

#include "runtime/OptionScanner.h"

namespace vov {

constexpr int kPrimaryOptionCount = 24;
constexpr int kSecondaryOptionCount = 15;
constexpr int kExtraOptionCount = 4;
// Each table ends with an all-null record.
extern const OptionRecord primaryOptions[kPrimaryOptionCount + 1];
extern const OptionRecord secondaryOptions[kSecondaryOptionCount + 1];
extern const OptionRecord extraOptions[kExtraOptionCount + 1];

extern const char* const kCtrlCHelp;  // "\nTo stop running simulation press Ctrl+C"

// Appends a copy of the record of that name (primary table, then the secondary one when asked).
bool addOptionByName(const char* name, bool searchSecondTable);
// The options of this run, ended by an all-zero record (empty before the parser ran).
const std::vector<OptionRecord>& activeOptions();

// Engine names for which usage analytics is on by default (empty names never match).
void setAnalyticsDefaultNames(const std::string& first, const std::string& second);

// The file part of a plug-in specification: the text after its last '|' or '='.
std::string pluginFilePart(const std::string& specification);

}  // namespace vov

// Returns only when the simulation is to go on.
void vov_parse_command_line(int argc, char** argv, const char* extraHelp, bool installCtrlHandler);
