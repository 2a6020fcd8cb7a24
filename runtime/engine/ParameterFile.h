// Parameter files: one "name = value" setting a line, applied in order through the engine's
// setParameter. "#" starts a comment anywhere in a line (also inside quotes), blanks around
// name and value do not count, an enclosing pair of double or single quotes is not part of
// the value, and the first line that is malformed, holds a NUL or is refused ends the file. A
// byte-order mark at the start of the file (as some editors save UTF-8) is no part of it.
#pragma once

#include <functional>
#include <string>

namespace vov {

struct ParameterFileTexts {
    static constexpr const char* kMessageType = "configuration file error";
    static constexpr const char* kOpenFailed = "Fatal error: error opening parameter file '%s'\n";
    // Followed by the path and kLineContext.
    static constexpr const char* kParseErrorPrefix = "Error parsing config file: ";
    static constexpr const char* kLineContext = ": %d: %s\n";
    static constexpr const char* kMissingEquals = "'%s' '%d' missing '='";
    static constexpr const char* kMissingName = "'%s' '%d' missing lvalue";
    // An error: a text file holds no NUL, and a value cut at one would be set silently.
    static constexpr const char* kNulCharacter = "'%s' holds a NUL character";
    static constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
    static constexpr const char* kNotSet = "Could not set parameter '%s'";
};

// One line of a parameter file after comments and blanks are removed.
struct ParameterFileLine {
    enum Kind { Empty, Setting, MissingEquals, MissingName };
    Kind kind = Empty;
    std::string text;  // the line without its comment and outer blanks
    std::string name;
    std::string value;
};

ParameterFileLine parseParameterFileLine(const std::string& line);

// setParameter(name, value) -> whether the parameter was set.
using ParameterSetter = std::function<bool(const std::string&, const std::string&)>;

// The engine's loadParameterFile: nothing for an empty path; every failure is a report. False
// after an error (a file that cannot be opened, a malformed line, a NUL, a refused setting):
// the caller ends the program before the run, as it does for a refused -C setting.
bool loadParameterFile(const std::string& path, const ParameterSetter& setParameter);

}  // namespace vov
