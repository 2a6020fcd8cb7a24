// Where the coherency domain ends: the cache's boundary record, set by the three broadcast
// signals, the io-coherent switch and the downstream ports that end the domain for requests
// promoted from non-shared; and the rewriting of a request that leaves the domain here.
//
// Requests from upstream ports that treat non-shared as shared are promoted to outer shareable
// and marked (attribute bit 23), so that the boundary can make them non-shared again.
//
// One record per cache, used on the simulation thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/pv/ace/AceOperation.h"

namespace cache {

// Attribute bit 23: promoted from non-shared, to be made non-shared again at the boundary.
constexpr uint32_t kReallyNonShared = 1u << 23;
// A conversion entry: bits 6:0 the operation sent on, bit 7 the shareability and the marker
// cleared.
constexpr uint8_t kClearShareability = 0x80;

// The promotion of a request's attribute flags arriving on upstream port `port` (-1: any port).
// Ports 64 and above are never listed. `maintenance_counts`: a maintenance operation is
// promoted too (the bare-word form leaves it out).
uint32_t promote_non_shared(uint32_t flags, int32_t port, uint64_t ports, bool inner_cacheable,
                            bool maintenance_counts = true);

class downstream_side {
  public:
    enum class signal { inner = 0, outer = 1, cachemaint = 2 };
    // Reports of the first decision: (text, true for an error, false for a warning).
    using report_fn = std::function<void(const std::string& text, bool error)>;

    downstream_side() { recompute(); }

    void set_signal(signal which, bool asserted);
    void set_iocoherent(bool value);
    void set_really_non_shared_boundary_ports(uint64_t ports);

    // True when the request leaves the coherency domain at this cache. The first call reports
    // the signals never driven and a contradictory pair, once.
    bool ends_here(uint32_t port, uint32_t operation, uint32_t flags) {
        if (!warned) first_use_check();
        return would_end_here(port, operation, flags);
    }
    // The same answer without the first call's reports, for what crosses nothing.
    bool would_end_here(uint32_t port, uint32_t operation, uint32_t flags) const {
        // A port beyond the bitmap is not listed (no alias of port mod 64).
        if (port < 64 && ((boundary_ports >> port) & 1) && (flags & kReallyNonShared)) return true;
        const int32_t sh = int32_t((flags >> 8) & 3);
        if (operation == ACE::CleanShared || operation == ACE::CleanInvalid ||
            operation == ACE::MakeInvalid) {
            if (iocoherent_) return false;
            if (asserted_[int(signal::cachemaint)] && sh == 0) return false;
        }
        return sh < threshold_;
    }

    struct conversion {
        bool send = true;  // false: consumed here (an Evict), nothing goes out
        uint32_t operation;
        uint32_t flags;
    };
    // The request as it leaves through downstream port `port`: unchanged unless the domain ends
    // here; an Evict that ends here is consumed (the caller invalidates its entry).
    conversion convert(uint32_t port, uint32_t operation, uint32_t flags) {
        // Every table keeps the non-snooping operations and their shareability: once the first
        // decision has made its reports, they leave as they came wherever the domain ends.
        if (warned && (operation == ACE::ReadNoSnoop || operation == ACE::WriteNoSnoop))
            return {true, operation, flags};
        return convert_at_boundary(port, operation, flags);
    }
    // The conversion byte of an operation from the table the operation uses.
    uint8_t conversion_byte(uint32_t operation) const;

    int32_t threshold() const { return threshold_; }
    bool iocoherent() const { return iocoherent_; }
    bool asserted(signal which) const { return asserted_[int(which)]; }
    uint64_t really_non_shared_boundary_ports() const { return boundary_ports; }

    report_fn report;

  private:
    conversion convert_at_boundary(uint32_t port, uint32_t operation, uint32_t flags);
    void recompute();
    void first_use_check();

    int32_t threshold_ = 1;
    bool iocoherent_ = false;
    bool asserted_[3] = {true, true, true};
    bool driven_[3] = {false, false, false};
    bool warned = false;
    uint64_t boundary_ports = 0;
    const uint8_t* table = nullptr;
    const uint8_t* cmo_table = nullptr;
};

}  // namespace cache
