#include "framework/pv/smmu/MemoryAttributeParsers.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "framework/checkpoint/TextScan.h"
#include "host/StringUtils.h"

namespace SMMU {

using namespace memtype;

const char* const acceptedMemoryTypeNames[] = {
    "so",   "dv",   "nGnRnE", "nGnRE",  "nGRE",   "GRE",      "nc_nb",    "nc",
    "naWT", "raWT", "waWT",   "rawaWT", "raWTtr", "waWTtr",   "rawaWTtr", "naWB",
    "raWB", "waWB", "rawaWB", "raWBtr", "waWBtr", "rawaWBtr",
};
const size_t acceptedMemoryTypeNameCount =
    sizeof(acceptedMemoryTypeNames) / sizeof(acceptedMemoryTypeNames[0]);

namespace {

bool memTypeOfName(const std::string& name, MemType& type) {
    if (name == "nGnRnE") {
        type = so;
        return true;
    }
    if (name == "nGnRE") {
        type = dv;
        return true;
    }
    for (size_t i = 0; i < memTypeEntryCount; ++i) {
        const MemTypeEntry& e = memTypeEntries[i];
        if (e.code != UNPRED && e.code != FAULT && name == e.name) {
            type = e.code;
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<MemType> parseMemoryTypes(const std::string& text, const char* prefix,
                                      std::ostream* messages) {
    std::vector<MemType> types;
    if (cp::isBlank(text)) return types;
    if (!prefix) prefix = "";
    std::vector<std::string> pieces;
    ::splitString(text, ",", false, pieces);
    bool failed = false;
    for (std::string& piece : pieces) {
        cp::trimWhitespace(piece);
        MemType type;
        if (memTypeOfName(piece, type)) {
            types.push_back(type);
            continue;
        }
        if (messages) {
            if (!failed)
                *messages << prefix << "Failed to parse memory type(s): '";
            else
                *messages << ", '";
            *messages << piece << '\'';
        }
        failed = true;
    }
    if (failed) {
        types.push_back(FAULT);
        if (messages) {
            *messages << '\n' << prefix << "Acceptable memory types are: ";
            for (size_t i = 0; i < acceptedMemoryTypeNameCount; ++i)
                *messages << (i ? ", " : "") << acceptedMemoryTypeNames[i];
        }
    }
    return types;
}

bool isAllowedMemoryTypePair(std::pair<MemType, MemType> types, const std::vector<MemType>& allowed,
                             bool sameTypeRequired) {
    const auto listed = [&](MemType t) {
        return std::find(allowed.begin(), allowed.end(), t) != allowed.end();
    };
    if (!listed(types.first)) return false;
    return sameTypeRequired ? types.second == types.first : listed(types.second);
}

FieldAssignmentTable::~FieldAssignmentTable() = default;

FieldAssignmentTable::Answer ListedFieldTable::place(const std::string& name, uint64_t number,
                                                     uint64_t& placed, uint64_t& mask) const {
    for (size_t i = 0; i < count_; ++i) {
        const Field& f = fields_[i];
        if (name != f.name) continue;
        const uint64_t widthMask = f.width >= 64 ? ~uint64_t(0) : (uint64_t(1) << f.width) - 1;
        if (number & ~widthMask) return Truncated;
        placed = number << f.lsb;
        mask = widthMask << f.lsb;
        return Fits;
    }
    return NoSuchField;
}

namespace {

constexpr size_t kMaxValueLength = 255;

// An unsigned number in C notation filling the whole text: decimal, 0x hexadecimal or leading-0
// octal. No sign, no blanks; a value that does not fit 64 bits is not a number.
bool readCNumber(const std::string& s, uint64_t& value) {
    size_t i = 0;
    uint32_t base = 10;
    if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (s.size() > 1 && s[0] == '0') {
        base = 8;
        i = 1;
    }
    if (i == s.size()) return false;  // empty, or "0x" alone
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        if (d >= base) return false;
        if (v > (~uint64_t(0) - d) / base) return false;
        v = v * base + d;
    }
    value = v;
    return true;
}

}  // namespace

FieldParseResult parseFieldAssignments(const FieldAssignmentTable& table, const std::string& text,
                                       uint64_t start, uint64_t end, uint64_t& value,
                                       uint64_t& mask) {
    const uint64_t stop = std::min<uint64_t>(end, text.size());
    FieldParseResult result{end, end, no_tokens_found};
    if (start >= stop) return result;
    bool haveToken = false;
    uint64_t gatheredValue = 0, gatheredMask = 0;
    const auto fail = [&](uint64_t at, FieldParseStatus status) {
        result.stop = at;
        result.status = status;
        return result;
    };
    uint64_t pos = start;
    while (pos < stop) {
        const cp::KeyValueToken token = cp::scanKeyValueToken(text, ",", pos, end);
        if (token.hasKey) {
            if (!haveToken) {
                result.firstToken = token.keyStart;
                haveToken = true;
            }
            uint64_t number = 1;
            if (token.hasValue) {
                if (token.valueLength == 0 || token.valueLength > kMaxValueLength ||
                    !readCNumber(text.substr(token.valueStart, token.valueLength), number))
                    return fail(token.keyStart, not_a_number);
            }
            uint64_t placed = 0, fieldMask = 0;
            switch (table.place(text.substr(token.keyStart, token.keyLength), number, placed,
                                fieldMask)) {
                case FieldAssignmentTable::Fits:
                    break;
                case FieldAssignmentTable::Truncated:
                    return fail(token.keyStart, number_truncated);
                default:
                    return fail(token.keyStart, no_such_field);
            }
            if (fieldMask & gatheredMask) return fail(token.keyStart, field_overlaps);
            gatheredValue |= placed;
            gatheredMask |= fieldMask;
        }
        if (token.next == cp::kTextEnd || token.next <= pos) break;
        pos = token.next;
    }
    if (!haveToken) return result;
    value = gatheredValue;
    mask = gatheredMask;
    result.stop = end;
    result.status = field_parse_ok;
    return result;
}

std::ostream& printParseStatus(uint32_t status, std::ostream& os) {
    static const char* const names[] = {"ok",
                                        "not_a_number",
                                        "no_such_field",
                                        "number_truncated",
                                        "field_overlaps",
                                        "no_tokens_found"};
    return os << (status < 6 ? names[status] : "<error>");
}

}  // namespace SMMU
