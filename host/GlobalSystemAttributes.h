// An optional process-wide filter of names by glob patterns. Consumers test
// globalSystemAttributes() first and consult isEnabled() only when an instance exists; the
// program creates none, so by default every name is enabled.
#pragma once

#include <string>
#include <utility>
#include <vector>

class GlobalSystemAttributes {
  public:
    // Registers this object as the process-wide instance (at most one at a time).
    GlobalSystemAttributes();
    virtual ~GlobalSystemAttributes();
    GlobalSystemAttributes(const GlobalSystemAttributes&) = delete;
    GlobalSystemAttributes& operator=(const GlobalSystemAttributes&) = delete;

    // Append (pattern, false) or (pattern, true); an empty pattern is ignored.
    virtual void addFalse(const std::string& pattern);
    virtual void addTrue(const std::string& pattern);

    // False for an empty name; otherwise true unless the last entry whose pattern matches the
    // name says false. Throws std::runtime_error when a pattern it reaches is malformed.
    virtual bool isEnabled(const std::string& name) const;

  private:
    std::vector<std::pair<std::string, bool>> entries;  // in insertion order
};

// The registered instance, or null.
GlobalSystemAttributes* globalSystemAttributes();
