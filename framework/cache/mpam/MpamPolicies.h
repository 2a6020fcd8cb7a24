// MPAM for the cache: the output_attributes transform that labels every transaction with
// (PARTID, PMG, NS), the cache-portion tables that restrict the ways a partition allocates
// into, and the storage-usage monitors that count the lines a partition holds. Each table
// exists once per MPAM security state: index 0 secure, 1 non-secure.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/checkpoint/BitFieldTransform.h"
#include "framework/pv/bus/TransactionAttributes.h"

namespace MPAMCache {

extern const char* const kOutputAttributesErrorPrefix;
extern const char* const kOutputAttributesHelp;

struct mpam_label {
    uint32_t partid = 0;
    uint32_t pmg = 0;
    bool ns = false;
    bool operator==(const mpam_label& o) const {
        return partid == o.partid && pmg == o.pmg && ns == o.ns;
    }
};

class mpam_attribute_transform_t {
  public:
    mpam_attribute_transform_t();
    // An empty text gives a transform without steps (every label zero). A text that does not
    // parse leaves it so too and keeps the error text until it is printed.
    void parse(const std::string& text);
    mpam_label apply(const pv::TransactionAttributes& attributes) const;

    bool valid() const { return is_valid; }
    const std::string& pending_error() const { return error; }
    // Writes the error text (which ends with a line end) when there is one.
    void print_pending_error(std::ostream& os) const;

  private:
    static void declare(cp::BitTransform& t, bool encode);
    mutable cp::BitTransform transform;
    bool is_valid = false;
    std::string error;
};

class cache_portion_partition_control_if {
  public:
    virtual ~cache_portion_partition_control_if() = default;
    virtual void set_partition_portions(uint8_t security, uint32_t partid, uint32_t portions) = 0;
    virtual uint32_t get_partition_portions(uint8_t security, uint32_t partid) const = 0;
    virtual void reset_partitions() = 0;
};

class cache_storage_usage_monitor_control_if {
  public:
    virtual ~cache_storage_usage_monitor_control_if() = default;
    virtual void set_monitor_filter(uint8_t security, uint32_t monitor, uint32_t partid,
                                    uint32_t pmg) = 0;
    virtual void get_monitor_filter(uint8_t security, uint32_t monitor, uint32_t& partid,
                                    uint32_t& pmg) const = 0;
    virtual bool set_monitor_control(uint8_t security, uint32_t monitor, bool match_partid,
                                     bool match_pmg, bool enabled) = 0;
    virtual void get_monitor_control(uint8_t security, uint32_t monitor, bool& match_partid,
                                     bool& match_pmg, bool& enabled) const = 0;
    virtual uint32_t read_monitor(uint8_t security, uint32_t monitor) const = 0;
    virtual void reset_monitors() = 0;
};

// The portions of one security state. A PARTID without portions of its own allocates only
// into the unassigned ones.
struct portion_table {
    uint32_t mask = 0;
    std::map<uint32_t, uint32_t> owned;
    uint32_t unassigned = 0;

    explicit portion_table(uint32_t width = 0)
        : mask(width >= 32 ? 0xffffffffu : (1u << width) - 1), unassigned(mask) {}
    void set(uint32_t partid, uint32_t portions);
    uint32_t get(uint32_t partid) const;
    void reset();
    uint32_t allowed_portions(uint32_t partid) const { return unassigned | get(partid); }

  private:
    void recompute();
};

class partition_eviction_policy : public cache_portion_partition_control_if {
  public:
    void configure(uint32_t width_s, uint32_t width_ns, const mpam_attribute_transform_t* t);
    void set_partition_portions(uint8_t security, uint32_t partid, uint32_t portions) override;
    uint32_t get_partition_portions(uint8_t security, uint32_t partid) const override;
    void reset_partitions() override;
    // The ways of the request's portion (its own ways and the unassigned ones); the engine's
    // victim choice applies the lockdown.
    uint32_t requested_ways(const pv::TransactionAttributes& attributes) const;

    const portion_table& table(uint8_t security) const { return tables[security & 1]; }

  private:
    portion_table tables[2];
    const mpam_attribute_transform_t* transform = nullptr;
};

struct storage_usage_monitor {
    uint32_t partid = 0;
    uint8_t match_partid = 0;
    uint32_t pmg = 0;
    uint8_t match_pmg = 0;
    uint8_t enabled = 0;
    uint32_t count = 0;

    bool accepts(uint32_t p, uint32_t g) const {
        return enabled && (!match_partid || partid == p) && (!match_pmg || pmg == g);
    }
};

class storage_usage_statistics_policy : public cache_storage_usage_monitor_control_if {
  public:
    // How many valid entries carry (ns, and where the flags say, partid and pmg).
    using count_function = std::function<uint32_t(bool ns, uint32_t partid, bool match_partid,
                                                  uint32_t pmg, bool match_pmg)>;

    void configure(uint32_t monitors_ns, uint32_t monitors_s, uint32_t line_length,
                   const mpam_attribute_transform_t* t, count_function count);

    // Monitor indices out of range throw std::out_of_range and change nothing.
    void set_monitor_filter(uint8_t security, uint32_t monitor, uint32_t partid,
                            uint32_t pmg) override;
    void get_monitor_filter(uint8_t security, uint32_t monitor, uint32_t& partid,
                            uint32_t& pmg) const override;
    bool set_monitor_control(uint8_t security, uint32_t monitor, bool match_partid, bool match_pmg,
                             bool enabled) override;
    void get_monitor_control(uint8_t security, uint32_t monitor, bool& match_partid,
                             bool& match_pmg, bool& enabled) const override;
    uint32_t read_monitor(uint8_t security, uint32_t monitor) const override;
    void reset_monitors() override;

    bool any_enabled() const { return tables[0].any_enabled || tables[1].any_enabled; }
    // The engine's allocation and invalidation hooks.
    void count_line(const pv::TransactionAttributes& attributes);
    void uncount_line(const pv::TransactionAttributes& attributes);

  private:
    struct monitor_table {
        std::vector<storage_usage_monitor> monitors;
        bool any_enabled = false;
    };
    storage_usage_monitor& at(uint8_t security, uint32_t monitor);
    const storage_usage_monitor& at(uint8_t security, uint32_t monitor) const;
    void recount(uint8_t security, storage_usage_monitor& m);
    void step(const pv::TransactionAttributes& attributes, int32_t delta);

    monitor_table tables[2];
    uint32_t line_length = 0;
    const mpam_attribute_transform_t* transform = nullptr;
    count_function counter;
};

}  // namespace MPAMCache
