#include "runtime/ParameterListing.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "runtime/VovConfig.h"

namespace vov {

const char* const kParameterListTitle = "# Parameters:";
const char* const kParameterListColumns =
    "# instance.parameter=value       #(type, mode) default = 'def value' : description : "
    "[min..max]";

namespace {

std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

const char* typeWord(uint32_t type) {
    switch (type) {
        case 0:
            return "(invalid)";
        case ksnapi::SKIV_PARAM_STRING:
            return "string";
        case ksnapi::SKIV_PARAM_BOOL:
            return "bool";
        case ksnapi::SKIV_PARAM_INT:
            return "int";
        default:
            return "(error)";
    }
}

std::string defaultText(const ksnapi::SKIVParameterInfo_t& record) {
    if (record.dataType == ksnapi::SKIV_PARAM_BOOL) return record.defaultValue ? "1" : "0";
    if (record.dataType == ksnapi::SKIV_PARAM_INT) {
        std::ostringstream hex;
        hex << "0x" << std::hex << static_cast<uint64_t>(record.defaultValue);
        return hex.str();
    }
    return record.defaultString;
}

}  // namespace

void formatParameterLine(std::ostream& out, const ksnapi::SKIVParameterInfo_t& record,
                         const std::string& value) {
    std::string line = padded(std::string(record.name) + "=" + value, 52);
    line += "  # (";
    line += padded(typeWord(record.dataType), 6);
    line += ", ";
    line += record.isRunTime ? "run-time " : "init-time";
    line += ") default = ";
    line += padded("'" + defaultText(record) + "'", 8);
    line += " : ";
    line += record.description;
    line += '\n';
    out << line;
}

void printParameterList(std::ostream& out, std::vector<ksnapi::SKIVParameterInfo_t> records,
                        const std::map<std::string, std::string>& values) {
    std::stable_sort(
        records.begin(), records.end(),
        [](const ksnapi::SKIVParameterInfo_t& a, const ksnapi::SKIVParameterInfo_t& b) {
            return std::strcmp(a.name, b.name) < 0;
        });
    const std::string rule = "#" + std::string(78, '-') + "\n";
    out << kParameterListTitle << '\n' << kParameterListColumns << '\n' << rule;
    const char* previous = nullptr;
    for (const ksnapi::SKIVParameterInfo_t& record : records) {
        if (previous && std::strcmp(previous, record.name) == 0) continue;
        previous = record.name;
        const auto it = values.find(record.name);
        formatParameterLine(out, record, it == values.end() ? std::string() : it->second);
    }
    out << rule;
    out.flush();
}

void printParameterList(std::ostream& out) {
    printParameterList(out, vov_get_parameter_list(), vov_get_parameter_values());
}

}  // namespace vov
