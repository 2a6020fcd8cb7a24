// How a composite component renames, hides, re-describes and bounds the parameters of one
// child. A generated subclass per child instance fills the table in its constructor.
//
// The table is keyed by the child's parameter name. An entry's id decides visibility: with
// either of the two top bits set (id & 0xC0000000) the parent has taken the parameter over and
// the child no longer shows it (0x5000xxxx: re-exported by the parent); the low 30 bits are
// the id the child itself uses.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/tq/param/Params.h"
#include "host/SKIVRecords.h"

namespace tq {

class ParameterFilter {
  public:
    static constexpr uint32_t kTakenOverBits = 0xC0000000u;
    static constexpr uint32_t kChildIdBits = 0x3FFFFFFFu;

    virtual ~ParameterFilter() = 0;

    // Appends the child's visible descriptions to the output: unknown ones unchanged, re-described
    // ones as the table's description with the child's id and name, taken-over ones not at all.
    // Keys are looked up as prefix + "." + name (the name alone for an empty prefix).
    virtual void filterParameterList(const ksnapi::SKIVParameterInfo_t* descriptions,
                                     uint32_t count, const std::string& prefix,
                                     std::vector<ksnapi::SKIVParameterInfo_t>& output) const;
    // Gives the entry the table's default for the name (string or integer by the type).
    virtual void applyDefault(Params::Entry entry, const std::string& name) const;
    // Bounds an integer value by every entry whose child id is the value's id.
    virtual void clampValue(ksnapi::SKIVParameterValue_t& value) const;
    // Bounds a present integer entry by the table's range for the name.
    virtual void clampEntry(Params::Entry entry, const std::string& name) const;

    // True when filterParameterList under a non-empty prefix keeps every description as it is:
    // no key of the table lies under prefix + ".". A filter that lists otherwise overrides it.
    virtual bool keepsListUnder(const std::string& prefix) const;

    bool empty() const { return parameters.empty(); }
    size_t size() const { return parameters.size(); }

  protected:
    std::map<std::string, ksnapi::SKIVParameterInfo_t> parameters;
};

}  // namespace tq
