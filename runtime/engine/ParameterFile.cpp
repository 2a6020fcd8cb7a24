#include "runtime/engine/ParameterFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/StringUtils.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/EngineTraces.h"

namespace vov {

namespace {

using T = ParameterFileTexts;

std::string trimmed(std::string text) {
    trimSpaces(text);
    return text;
}

// Only a pair that encloses the whole value is removed: quotes elsewhere are the value's own.
std::string unquoted(const std::string& value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\''))
        return value.substr(1, value.size() - 2);
    return value;
}

// snprintf into a string, for formats of two arguments.
template <class A, class B>
std::string formatted(const char* format, A a, B b) {
    const int n = std::snprintf(nullptr, 0, format, a, b);
    if (n <= 0) return {};
    std::string out(size_t(n), '\0');
    std::snprintf(&out[0], out.size() + 1, format, a, b);
    return out;
}

}  // namespace

ParameterFileLine parseParameterFileLine(const std::string& line) {
    ParameterFileLine parsed;
    parsed.text = trimmed(line.substr(0, line.find('#')));
    if (parsed.text.empty()) return parsed;
    const size_t equals = parsed.text.find('=');
    if (equals == std::string::npos) {
        parsed.kind = ParameterFileLine::MissingEquals;
        return parsed;
    }
    parsed.name = trimmed(parsed.text.substr(0, equals));
    if (parsed.name.empty()) {
        parsed.kind = ParameterFileLine::MissingName;
        return parsed;
    }
    parsed.value = unquoted(trimmed(parsed.text.substr(equals + 1)));
    parsed.kind = ParameterFileLine::Setting;
    return parsed;
}

bool loadParameterFile(const std::string& path, const ParameterSetter& setParameter) {
    if (path.empty()) return true;
    // A directory opens as a stream that reads nothing: it is no parameter file either.
    std::error_code ignored;
    std::ifstream file;
    if (!std::filesystem::is_directory(path, ignored)) file.open(path);
    if (!file.is_open() || !file) {
        vov_get_report_handler()->error(T::kMessageType, kEngineSource, __LINE__, T::kOpenFailed,
                                        path.c_str());
        return false;
    }
    // The report of a line: the path may hold '%', so it is placed by hand, not by a format.
    const auto lineText = [&path](const char* format, const std::string& text, int number) {
        const std::string message = formatted(format, text.c_str(), number);
        return T::kParseErrorPrefix + path + formatted(T::kLineContext, number, message.c_str());
    };
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const size_t mark = std::char_traits<char>::length(T::kByteOrderMark);
        if (number == 1 && line.compare(0, mark, T::kByteOrderMark) == 0) line.erase(0, mark);
        if (line.find('\0') != std::string::npos) {
            std::string shown;
            for (const char c : line) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
            trimSpaces(shown);
            vov_get_report_handler()->error(T::kMessageType, kEngineSource, __LINE__, "%s",
                                            lineText(T::kNulCharacter, shown, number).c_str());
            return false;
        }
        const ParameterFileLine parsed = parseParameterFileLine(line);
        switch (parsed.kind) {
            case ParameterFileLine::Empty:
                continue;
            case ParameterFileLine::MissingEquals:
            case ParameterFileLine::MissingName: {
                // A line the reader cannot take is a setting the user wanted and would not
                // get: it ends the file, as a refused setting does.
                const char* format = parsed.kind == ParameterFileLine::MissingEquals
                                         ? T::kMissingEquals
                                         : T::kMissingName;
                vov_get_report_handler()->error(T::kMessageType, kEngineSource, __LINE__, "%s",
                                                lineText(format, parsed.text, number).c_str());
                return false;
            }
            case ParameterFileLine::Setting:
                break;
        }
        // The setter's reason is a warning of its own; a refusal ends the file: an error.
        HeldWarnings reason(VOV_ID_PARAMETER_ERROR);
        const bool set = setParameter(parsed.name, parsed.value);
        reason.release(!set);
        if (!set) {
            vov_get_report_handler()->error(T::kMessageType, kEngineSource, __LINE__, T::kNotSet,
                                            parsed.name.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace vov
