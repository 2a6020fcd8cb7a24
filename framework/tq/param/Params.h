// The parameter bag: name to value text, handed by factories to component constructors and
// split by composites for their children. Typed reads parse the text on demand.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tq {

class Params {
  public:
    using Map = std::map<std::string, std::string>;
    using const_iterator = Map::const_iterator;
    // (name, position in the input text) of each reference that could not be resolved.
    using SubstitutionErrors = std::vector<std::pair<std::string, size_t>>;
    static constexpr size_t npos = std::string::npos;

    // Read handle made by indexing; never creates an entry.
    class ConstEntry {
      public:
        ConstEntry(const Params* bag, std::string name) : bag_(bag), name_(std::move(name)) {}

        const std::string& name() const { return name_; }
        bool exists() const;
        // The value text, or the shared empty text.
        const std::string& str() const;
        operator std::string() const { return str(); }

        // False, with `out` untouched, when the name is absent; otherwise converts (a text
        // without digits gives 0) and returns true.
        bool get(int& out) const;                 // strtoull base 0, low 32 bits
        bool get(unsigned int& out) const;        // 32-bit strtoul base 0
        bool get(long& out) const;                // strtol base 0, saturating
        bool get(unsigned long& out) const;       // strtoul base 0
        bool get(long long& out) const;           // strtoll base 0, saturating
        bool get(unsigned long long& out) const;  // strtoull base 0
        bool get(std::string& out) const;
        bool get(bool& out) const;  // see boolFromText
        // The 32-bit "long" rules of hosts where long is 32 bits wide.
        bool getLong32(int& out) const;            // strtol, saturating at the 32-bit limits
        bool getULong32(unsigned int& out) const;  // strtoul, saturating at 0xFFFFFFFF

        operator int() const;
        operator unsigned int() const;
        operator long() const;
        operator unsigned long() const;
        operator long long() const;
        operator unsigned long long() const;
        operator bool() const;

      protected:
        const Params* bag_;
        std::string name_;
    };

    // Write handle; only an assignment creates or replaces the entry.
    class Entry : public ConstEntry {
      public:
        Entry(Params* bag, std::string name) : ConstEntry(bag, std::move(name)), target_(bag) {}
        Entry(const Entry&) = default;

        Entry& operator=(const std::string& text);
        Entry& operator=(const char* text);
        // The other entry's text; an absent other entry gives an empty text.
        Entry& operator=(const ConstEntry& other);
        Entry& operator=(const Entry& other) {
            return *this = static_cast<const ConstEntry&>(other);
        }
        Entry& operator=(int value);
        Entry& operator=(unsigned int value);
        Entry& operator=(long value);
        Entry& operator=(unsigned long value);
        Entry& operator=(long long value);
        Entry& operator=(unsigned long long value);
        Entry& operator=(bool value);  // "1" / "0"

      private:
        Params* target_;
    };

    // "false", "FALSE", "False" and "0" are false, any other non-empty text true, "" false.
    static bool boolFromText(const std::string& text);

    Entry operator[](const std::string& name) { return Entry(this, name); }
    ConstEntry operator[](const std::string& name) const { return ConstEntry(this, name); }
    const std::string& getString(const std::string& name) const;

    // The entries named "child.rest" (split at the first dot), each under "rest".
    Params getChildParams(const std::string& child) const;
    // Sets "prefix.k" = v for every entry k = v of the other bag.
    void setChildParams(const std::string& prefix, const Params& other);
    void merge(const Params& other);
    // Stores "name = value" (both trimmed of blanks); false when either part is empty.
    bool parseAssignment(const std::string& text);
    // Replaces $name, ${name} and $$ by values of this bag; unresolved references stay and are
    // reported with their positions in the input text.
    std::string substituteParameters(const std::string& text, SubstitutionErrors& errors,
                                     size_t start = 0, size_t end = npos) const;

    void set(const std::string& name, const std::string& value) { map_[name] = value; }
    bool contains(const std::string& name) const { return map_.count(name) != 0; }
    void erase(const std::string& name) { map_.erase(name); }
    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    const Map& entries() const { return map_; }
    bool operator==(const Params& other) const { return map_ == other.map_; }

  private:
    const std::string* find(const std::string& name) const;
    Map map_;
};

}  // namespace tq
