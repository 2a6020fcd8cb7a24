#include "runtime/OptionScanner.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vov {

const char* optionArgument = nullptr;
int optionIndex = 1;

namespace {

constexpr char kArgumentSeparator = '\x01';

struct ScanState {
    char** vector = nullptr;
    bool scanned = false;
    std::vector<int> codes;
    std::vector<std::string> arguments;
    std::vector<int> elementIndices;
    std::vector<int> recordIndices;
    std::vector<char*> operands;
    size_t cursor = 0;

    void reset(char** argv) {
        vector = argv;
        scanned = true;
        codes.clear();
        arguments.clear();
        elementIndices.clear();
        recordIndices.clear();
        operands.clear();
        cursor = 0;
    }
    void add(int code, const std::string& argument, int element, int record) {
        codes.push_back(code);
        arguments.push_back(argument);
        elementIndices.push_back(element);
        recordIndices.push_back(record);
    }
};

ScanState& state() {
    static ScanState s;
    return s;
}

const char* programName(const char* argv0) {
    if (!argv0) return "";
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

std::string deriveShortOptions(const OptionRecord* records) {
    std::string out;
    for (const OptionRecord* r = records; r && r->name; ++r) {
        if (r->val < 33 || r->val > 126) continue;
        out += static_cast<char>(r->val);
        if (r->has_arg) out += ':';
    }
    return out;
}

// The record for "--text": an exact match of the whole text, else of the part before '=',
// else the only record that the part begins. -1: none; -2: ambiguous.
int findLongOption(const OptionRecord* records, const std::string& text) {
    for (int i = 0; records[i].name; ++i)
        if (text == records[i].name) return i;
    const std::string part = text.substr(0, text.find('='));
    for (int i = 0; records[i].name; ++i)
        if (part == records[i].name) return i;
    int found = -1;
    for (int i = 0; records[i].name; ++i) {
        if (std::strncmp(records[i].name, part.c_str(), part.size()) != 0) continue;
        if (found >= 0) return -2;
        found = i;
    }
    return found;
}

// Scans the whole vector; false after the first error (its message written).
bool scan(int argc, char** argv, const char* shortOptions, const OptionRecord* records) {
    ScanState& s = state();
    s.reset(argv);
    const char* prog = programName(argc > 0 ? argv[0] : nullptr);
    const std::string shorts =
        shortOptions ? std::string(shortOptions) : deriveShortOptions(records);
    bool optionsAllowed = true;
    for (int i = 1; i < argc; ++i) {
        char* element = argv[i];
        if (!optionsAllowed || element[0] != '-' || element[1] == '\0') {
            if (optionsAllowed && element[0] == '-') continue;  // a lone "-" yields nothing
            s.operands.push_back(element);
            continue;
        }
        if (std::strcmp(element, "--") == 0) {
            optionsAllowed = false;
            continue;
        }
        if (element[1] == '-') {
            const std::string text = element + 2;
            const int index = findLongOption(records, text);
            if (index == -2) {
                std::fprintf(stderr, "%s: option `%s' is ambiguous\n", prog, element);
                return false;
            }
            if (index < 0) {
                std::fprintf(stderr, "%s: unrecognized option `%s'\n", prog, element);
                return false;
            }
            const OptionRecord& record = records[index];
            const size_t equals = text.find('=');
            std::string argument;
            if (!record.has_arg) {
                if (equals != std::string::npos) {
                    std::fprintf(stderr, "%s: option `%s' doesn't allow an argument\n", prog,
                                 element);
                    return false;
                }
            } else if (equals != std::string::npos) {
                argument = text.substr(equals + 1);
            } else if (i + 1 < argc) {
                argument = argv[++i];
            } else {
                std::fprintf(stderr, "%s: option `%s' requires an argument\n", prog, element);
                return false;
            }
            s.add(record.val, argument, i, index);
            continue;
        }
        const int elementIndex = i;
        for (const char* p = element + 1; *p; ++p) {
            const char letter = *p;
            const size_t at = letter == ':' ? std::string::npos : shorts.find(letter);
            if (at == std::string::npos) {
                std::fprintf(stderr, "%s: invalid option -- %c\n", prog, letter);
                return false;
            }
            if (at + 1 < shorts.size() && shorts[at + 1] == ':') {
                std::string argument;
                if (p[1]) {
                    argument = p + 1;
                } else if (i + 1 < argc) {
                    argument = argv[++i];
                } else {
                    std::fprintf(stderr, "%s: option requires an argument -- %c\n", prog, letter);
                    return false;
                }
                s.add(static_cast<unsigned char>(letter), argument, elementIndex, -1);
                break;
            }
            s.add(static_cast<unsigned char>(letter), std::string(), elementIndex, -1);
        }
    }
    return true;
}

}  // namespace

int getOptLong(int argc, char** argv, const char* shortOptions, const OptionRecord* records,
               int* longIndex) {
    ScanState& s = state();
    if (!s.scanned || s.vector != argv) {
        if (!scan(argc, argv, shortOptions, records)) return kOptionError;
    }
    if (s.cursor < s.codes.size()) {
        const size_t k = s.cursor++;
        optionArgument = s.arguments[k].c_str();
        optionIndex = s.elementIndices[k];
        if (longIndex) *longIndex = s.recordIndices[k];
        return s.codes[k];
    }
    const int count = static_cast<int>(s.operands.size());
    for (int k = 0; k < count; ++k) argv[argc - count + k] = s.operands[k];
    optionIndex = argc - count;
    optionArgument = nullptr;
    s.scanned = false;
    return -1;
}

std::string filterHelpText(const char* help, const char* context) {
    if (!help) return {};
    std::string text = help;
    if (!text.empty() && text[0] == '@') text.erase(0, 1);
    if (!text.empty() && text[0] == '%') {
        const size_t second = text.find('%', 1);
        if (second != std::string::npos) {
            const std::string name = text.substr(1, second - 1);
            if (context && name == context) return text.substr(second + 1);
            return {};
        }
    }
    return text;
}

namespace {

// "--name", "--name ARGNAME" or "--name ARG".
std::string optionColumn(const OptionRecord& record) {
    std::string column = std::string("--") + record.name;
    if (!record.has_arg) return column;
    const char* separator = record.help ? std::strchr(record.help, kArgumentSeparator) : nullptr;
    column += separator ? std::string(" ") + (separator + 1) : std::string(" ARG");
    return column;
}

}  // namespace

void printOptionHelp(const char* usage, const OptionRecord* records, const char* trailer,
                     bool showHidden, const char* context) {
    std::string out;
    if (usage) {
        out += usage;
        out += '\n';
    }
    size_t width = 0;
    for (const OptionRecord* r = records; r && r->name; ++r)
        if (r->help) width = std::max(width, optionColumn(*r).size());
    for (const OptionRecord* r = records; r && r->name; ++r) {
        std::string text;
        if (showHidden)
            text = r->help ? filterHelpText(r->help, context) : std::string("(no help)");
        else if (r->help && r->help[0] != '@')
            text = filterHelpText(r->help, context);
        const size_t cut = text.find(kArgumentSeparator);
        if (cut != std::string::npos) text.erase(cut);
        if (text.empty()) continue;
        if (r->val < 127 && r->val >= 0 && std::isalnum(static_cast<unsigned char>(r->val))) {
            out += '-';
            out += static_cast<char>(r->val);
            out += ", ";
        } else {
            out += "    ";
        }
        std::string column = optionColumn(*r);
        column.resize(std::max(column.size(), width), ' ');
        out += column;
        out += "  ";
        for (size_t k = 0; k < text.size(); ++k) {
            out += text[k];
            if (text[k] != '\n') continue;
            if (k + 1 < text.size() && text[k + 1] == '@')
                ++k;  // an unindented continuation
            else
                out.append(width + 6, ' ');
        }
        out += '\n';
    }
    if (trailer) {
        out += trailer;
        out += '\n';
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vov
