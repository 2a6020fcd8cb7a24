// A long- and short-option scanner over tables of option records, and the help printer that
// lays those tables out in aligned columns. Main thread, start-up only: the scanner keeps
// process-wide state between calls.
#pragma once

#include <string>

namespace vov {

// One option. A table of them ends with a record whose name is null.
struct OptionRecord {
    const char* name;  // long name without the leading "--"
    int has_arg;       // 0: none; non-zero: an argument is required
    int* flag;         // always null here
    int val;           // code returned; 33..126 is also the short option letter
    // Help text; a leading '@' hides the option from plain help; a byte 0x01 separates the
    // text from the argument name shown in the option column.
    const char* help;
};

constexpr int kOptionError = 63;  // '?'

// What the scanner hands out with each option: its argument (empty when none; null after the
// last option) and the index of the vector element that held it (after the last option: the
// index of the first operand, the operands being moved to the tail of the vector).
extern const char* optionArgument;
extern int optionIndex;

// The next option's code, kOptionError after an error (message already on standard error),
// or -1 when no options remain. shortOptions may be null (derived from the records);
// longIndex may be null.
int getOptLong(int argc, char** argv, const char* shortOptions, const OptionRecord* records,
               int* longIndex);

// Prints usage, the option lines and the trailer to standard output.
void printOptionHelp(const char* usage, const OptionRecord* records, const char* trailer,
                     bool showHidden, const char* context);

// Drops one leading '@'; a text "%CTX%rest" gives rest when context equals CTX, else nothing.
std::string filterHelpText(const char* help, const char* context);

}  // namespace vov
