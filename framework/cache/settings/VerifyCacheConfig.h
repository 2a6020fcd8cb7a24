// The check that caches facing each other through the interconnect agree on whether the cache
// state is modelled and on the line length. It runs after every bus discovery, over the cache
// nodes of the bus graph: from each link leaving a cache downstream it looks for the next cache
// below (a 1 x 1 cache counts as interconnect), and it reports loops in the bus connections,
// which would otherwise make the search run for ever.
//
// One per simulation, shared by its caches. Runs on the simulation thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "framework/pv/bus/BusNode.h"

namespace tq {
class SimulationContext;
}

namespace pv {

class VerifyCacheConfigSingleton : public BusNode::Handler {
  public:
    static constexpr const char* kIncompatible = "Incompatible Cache Configuration\n";
    static constexpr const char* kLoopNear = "Unexpected loop in bus connections near\n";

    explicit VerifyCacheConfigSingleton(tq::SimulationContext* context) : context_(context) {}
    ~VerifyCacheConfigSingleton() override = default;

    // Notification 2 (discovery finished) runs the check and is taken; others are not.
    bool handle(int type, const char* text) override;
    // The whole check over the registry's cache nodes.
    void check_all();
    // The first cache at or below the link's downstream end that is not 1 x 1, or null.
    const CacheBusNode* find_next_cache(const BusLink* link);
    void compare(const CacheBusNode& upper, const CacheBusNode& lower);
    void report_configuration_error(const std::string& text);

    bool error_reported() const { return error_; }

    // Caches that registered themselves and have not yet gone.
    uint32_t caches() const { return caches_; }
    void add_cache() { ++caches_; }
    void remove_cache() { --caches_; }
    tq::SimulationContext* context() const { return context_; }

  private:
    tq::SimulationContext* context_;
    uint32_t caches_ = 0;
    bool error_ = false;
    // The links of the path being searched; empty between searches.
    std::set<const BusLink*> path_;
};

}  // namespace pv
