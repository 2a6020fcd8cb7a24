// A component's registered debug targets, keyed by the component's name and an optional
// ".sub" part, contributed to the system-wide target map on request.
#pragma once

#include <map>
#include <string>

namespace ksnapi {
class CAInterface;
}

namespace tq {

using SKIVMap = std::map<std::string, ksnapi::CAInterface*>;

class SKIVTargetTable {
  public:
    static std::string key(const std::string& nodeName, const std::string& sub) {
        return sub.empty() ? nodeName : nodeName + "." + sub;
    }
    // An existing key keeps its first interface.
    void add(const std::string& key, ksnapi::CAInterface* target) { targets_.emplace(key, target); }
    ksnapi::CAInterface* remove(const std::string& key) {
        auto it = targets_.find(key);
        if (it == targets_.end()) return nullptr;
        ksnapi::CAInterface* target = it->second;
        targets_.erase(it);
        return target;
    }
    // prefix + key for every entry, in key order; keys already in the map keep their value.
    void contribute(SKIVMap& map, const std::string& prefix) const {
        for (const auto& [name, target] : targets_) map.emplace(prefix + name, target);
    }
    void clear() { targets_.clear(); }
    const SKIVMap& entries() const { return targets_; }

  private:
    SKIVMap targets_;
};

}  // namespace tq
