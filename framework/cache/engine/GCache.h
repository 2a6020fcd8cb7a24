// The cache engine: its state and the mechanisms over it (line traffic, coherence, request
// dispatch), one object. `GCache` is one template over a policy set; what does not depend on
// the policies lives in `gcache_core`, compiled once.
#pragma once

#include <string>
#include <utility>

#include "framework/cache/requests/RequestDispatch.h"

namespace cache {

class gcache_core : public request_dispatch {
  public:
    explicit gcache_core(std::string name) : request_dispatch(std::move(name)) {}
};

template <class Policies>
class GCache : public gcache_core {
  public:
    using policies = Policies;
    static constexpr bool zero_size = Policies::zero_size;

    explicit GCache(std::string name) : gcache_core(std::move(name)) {
        zero_size_engine = zero_size;
    }
    ~GCache() override = default;

    typename Policies::eviction_policy eviction;
    typename Policies::statistics_policy statistics;

  protected:
    uint32_t requested_ways(const pv::TransactionAttributes& attributes) const override {
        return eviction.requested_ways(attributes);
    }
    void counted_install(uint32_t entry) override {
        statistics.count_line(ram.side(entry).install_attributes);
    }
    void counted_invalidation(uint32_t entry) override {
        statistics.uncount_line(ram.side(entry).install_attributes);
    }
};

}  // namespace cache
