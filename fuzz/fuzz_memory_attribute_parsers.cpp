// The memory-type list and field-assignment parsers on arbitrary input: no crash, no read out
// of bounds, FAULT at most once and last, and the field outputs written only on success and
// only with bits the table's fields allow.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "framework/pv/smmu/MemoryAttributeParsers.h"

namespace {

const SMMU::ListedFieldTable::Field fields[] = {{"a", 0, 1},      {"b", 1, 7},    {"c", 8, 8},
                                                {"wide", 16, 48}, {"all", 0, 64}, {"top", 63, 1}};
const SMMU::ListedFieldTable table(fields, sizeof(fields) / sizeof(fields[0]));

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the range of the field parser.
    const uint64_t start = data[0] % 8;
    const uint64_t end = data[1] == 0xFF ? ~uint64_t(0) : data[1];
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::ostringstream messages;
    const std::vector<SMMU::MemType> withStream = SMMU::parseMemoryTypes(text, "p: ", &messages);
    const std::vector<SMMU::MemType> without = SMMU::parseMemoryTypes(text, nullptr, nullptr);
    if (withStream != without) abort();
    const auto faults = std::count(without.begin(), without.end(), SMMU::memtype::FAULT);
    if (faults > 1 || (faults == 1 && without.back() != SMMU::memtype::FAULT)) abort();
    if ((faults == 0) != messages.str().empty()) abort();

    uint64_t value = 0x1234, mask = 0x5678;
    const SMMU::FieldParseResult r =
        SMMU::parseFieldAssignments(table, text, start, end, value, mask);
    if (r.status > SMMU::no_tokens_found) abort();
    if (r.status == SMMU::field_parse_ok) {
        if ((value & ~mask) != 0) abort();
    } else if (value != 0x1234 || mask != 0x5678) {
        abort();
    }
    std::ostringstream status;
    SMMU::printParseStatus(r.status, status);
    return 0;
}
