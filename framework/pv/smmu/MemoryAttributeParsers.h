// Text parsers of the memory-attribute toolkit: a comma-separated list of memory-type names,
// and a comma-separated list of name=value register field assignments.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "framework/pv/smmu/MemoryAttributeNames.h"

namespace SMMU {

// Every recognised name in text order, then FAULT (0xFF) once if any piece was not recognised.
// With a stream, the unrecognised pieces and then the accepted names are written to it, each of
// the two lines starting with the prefix (null for none). A blank text gives an empty list.
std::vector<MemType> parseMemoryTypes(const std::string& text, const char* prefix,
                                      std::ostream* messages);
// The names parseMemoryTypes accepts, in the order its message lists them.
extern const char* const acceptedMemoryTypeNames[];
extern const size_t acceptedMemoryTypeNameCount;

bool isAllowedMemoryTypePair(std::pair<MemType, MemType> types, const std::vector<MemType>& allowed,
                             bool sameTypeRequired);

// The register fields a field-assignment list may name.
class FieldAssignmentTable {
  public:
    enum Answer : uint32_t { Fits = 0, Truncated = 1, NoSuchField = 2 };
    virtual ~FieldAssignmentTable();
    // The number placed at the field's position and the field's mask (set with Fits only).
    virtual Answer place(const std::string& name, uint64_t number, uint64_t& placed,
                         uint64_t& mask) const = 0;
};

// A table of fields given as {name, lowest bit, width}.
class ListedFieldTable : public FieldAssignmentTable {
  public:
    struct Field {
        const char* name;
        uint32_t lsb;
        uint32_t width;  // 1 to 64, lsb + width at most 64
    };
    ListedFieldTable(const Field* fields, size_t count) : fields_(fields), count_(count) {}
    Answer place(const std::string& name, uint64_t number, uint64_t& placed,
                 uint64_t& mask) const override;

  private:
    const Field* fields_;
    size_t count_;
};

enum FieldParseStatus : uint32_t {
    field_parse_ok = 0,
    not_a_number = 1,
    no_such_field = 2,
    number_truncated = 3,
    field_overlaps = 4,
    no_tokens_found = 5,
};

struct FieldParseResult {
    uint64_t firstToken = 0;  // start of the first token
    uint64_t stop = 0;        // the failing token's start, or the end argument on success
    FieldParseStatus status = field_parse_ok;
};

// Parses name=value tokens (a token without a value means 1) within [start, end) of the text;
// end kTextEnd means the end of the text. value and mask are written only on success.
FieldParseResult parseFieldAssignments(const FieldAssignmentTable& table, const std::string& text,
                                       uint64_t start, uint64_t end, uint64_t& value,
                                       uint64_t& mask);
// "ok", "not_a_number", ... "no_tokens_found"; "<error>" above 5.
std::ostream& printParseStatus(uint32_t status, std::ostream& os);

}  // namespace SMMU
