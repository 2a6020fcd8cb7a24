/*
 * Turns transaction attributes into MPAM labels and uses the labels to limit the ways a request
 * may take and to count the lines a partition holds. The transform is parsed once and then applied
 * for each label. Portion tables and monitor tables are kept per security space, index 0 secure
 * and index 1 non-secure. Monitor counts are stepped as lines come and go, and are rebuilt by a
 * full count when a monitor's setting changes.
 */
#include "framework/cache/mpam/MpamPolicies.h"

#include <ostream>
#include <sstream>
#include <stdexcept>

namespace MPAMCache {

const char* const kOutputAttributesErrorPrefix =
    "Error while processing parameter \"output_attributes\"";
const char* const kOutputAttributesHelp =
    "Correct format is output_attributes=\"ExtendedID[62:55]=MPAM_PMG, "
    "ExtendedID[54:39]=MPAM_PARTID, ExtendedID[38]=MPAM_NS\".";

namespace {
// These index the symbols in the order declare adds them; a symbol inserted or moved there must be
// moved here too.
enum : uint32_t { kExtendedId, kMasterId, kUserFlags, kPartid, kPmg, kNs };

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
}  // namespace

mpam_attribute_transform_t::mpam_attribute_transform_t() { declare(transform, false); }

// The parameter is written in the encoding direction (attributes from labels); apply runs the
// decoding one (labels from attributes).
void mpam_attribute_transform_t::declare(cp::BitTransform& t, bool encode) {
    // Both directions declare the same symbols in the same order and differ only in which side is
    // source and which is destination.
    const auto attribute = [&](const char* name, unsigned width) {
        encode ? t.addDestinationSymbol(name, width) : t.addSourceSymbol(name, width);
    };
    const auto label = [&](const char* name, unsigned width) {
        encode ? t.addSourceSymbol(name, width) : t.addDestinationSymbol(name, width);
    };
    attribute("ExtendedID", 64);
    attribute("MasterID", 32);
    attribute("UserFlags", 32);
    label("MPAM_PARTID", 16);
    label("MPAM_PMG", 8);
    label("MPAM_NS", 1);
}

void mpam_attribute_transform_t::parse(const std::string& text) {
    error.clear();
    is_valid = false;
    transform = cp::BitTransform{};
    declare(transform, false);
    const std::string source = trimmed(text);
    // Empty or blank text is no error: the transform has no steps, and apply then gives the zero
    // label.
    if (source.empty()) return;
    std::ostringstream diagnostics;
    cp::BitTransform encoding;
    declare(encoding, true);
    bool ok = encoding.parse(diagnostics, source);
    // The user's text is checked in its own direction first, then its inverse is parsed into the
    // transform that apply runs.
    if (ok) ok = transform.parse(diagnostics, encoding.inverseText());
    if (!ok) {
        // A failed parse may leave steps behind. Starting afresh keeps the step list empty, so
        // that a refused text also yields zero labels.
        transform = cp::BitTransform{};
        declare(transform, false);
        error = std::string(kOutputAttributesErrorPrefix) + ": " + diagnostics.str() +
                kOutputAttributesHelp + "\n";
        return;
    }
    is_valid = true;
}

void mpam_attribute_transform_t::print_pending_error(std::ostream& os) const {
    if (!is_valid && !error.empty()) os << error;  // the text ends with its line end
}

mpam_label mpam_attribute_transform_t::apply(const pv::TransactionAttributes& a) const {
    if (transform.steps().empty()) return {};
    transform.setValue(kExtendedId, a.extension);
    transform.setValue(kMasterId, a.masterId);
    transform.setValue(kUserFlags, uint32_t(a.userFlags));
    // The destinations are cleared because a bit no step writes would otherwise keep its value
    // from the previous call. With the format in the help text, an extension of (2 << 55) | (5 <<
    // 39) | (1 << 38) gives pmg 2, partid 5 and ns true.
    transform.setValue(kPartid, 0);
    transform.setValue(kPmg, 0);
    transform.setValue(kNs, 0);
    transform.apply();
    return {uint32_t(transform.value(kPartid)), uint32_t(transform.value(kPmg)),
            transform.value(kNs) != 0};
}

// ---- portions ----

void portion_table::recompute() {
    // Rebuilt from the whole map because portions may overlap, so taking a bit from one partid
    // does not prove it free. With mask 0xFF and owners 0x0F and 0x3C, 0xC0 is left.
    unassigned = mask;
    for (const auto& [partid, portions] : owned) unassigned &= ~portions;
}

void portion_table::set(uint32_t partid, uint32_t portions) {
    // Bits beyond the width are dropped. Setting 0 still makes an entry, so the table no longer
    // counts as empty in requested_ways.
    owned[partid] = portions & mask;
    recompute();
}

uint32_t portion_table::get(uint32_t partid) const {
    // Gives 0 both for a partid never set and for one set to 0.
    const auto it = owned.find(partid);
    return it == owned.end() ? 0 : it->second;
}

void portion_table::reset() {
    owned.clear();
    recompute();
}

void partition_eviction_policy::configure(uint32_t width_s, uint32_t width_ns,
                                          const mpam_attribute_transform_t* t) {
    // Replaces both tables, dropping portions set earlier. The transform is borrowed and must
    // outlive this policy.
    tables[0] = portion_table(width_s);
    tables[1] = portion_table(width_ns);
    transform = t;
}

void partition_eviction_policy::set_partition_portions(uint8_t security, uint32_t partid,
                                                       uint32_t portions) {
    // Only the low bit of security counts, unlike the monitors, which refuse values above 1.
    tables[security & 1].set(partid, portions);
}

uint32_t partition_eviction_policy::get_partition_portions(uint8_t security,
                                                           uint32_t partid) const {
    return tables[security & 1].get(partid);
}

void partition_eviction_policy::reset_partitions() {
    tables[0].reset();
    tables[1].reset();
}

uint32_t partition_eviction_policy::requested_ways(const pv::TransactionAttributes& a) const {
    // Without portions every way is unassigned.
    if (tables[0].owned.empty() && tables[1].owned.empty()) return ~0u;
    // Once either space has an entry, requests of both spaces are decided by their label. Without
    // a transform that is the zero label, partid 0 in the secure table.
    const mpam_label label = transform ? transform->apply(a) : mpam_label{};
    return tables[label.ns ? 1 : 0].allowed_portions(label.partid);
}

// ---- storage-usage monitors ----

void storage_usage_statistics_policy::configure(uint32_t monitors_ns, uint32_t monitors_s,
                                                uint32_t length,
                                                const mpam_attribute_transform_t* t,
                                                count_function count) {
    // The arguments come non-secure first, but the tables are stored secure first.
    tables[0] = {std::vector<storage_usage_monitor>(monitors_s), false};
    tables[1] = {std::vector<storage_usage_monitor>(monitors_ns), false};
    line_length = length;
    transform = t;
    counter = std::move(count);
}

storage_usage_monitor& storage_usage_statistics_policy::at(uint8_t security, uint32_t monitor) {
    // Both indices are checked before use, and each monitor access from outside comes through
    // here, so a bad one throws before anything is changed.
    if (security > 1) throw std::out_of_range("invalid vector<T> subscript");
    auto& v = tables[security].monitors;
    if (monitor >= v.size()) throw std::out_of_range("invalid vector<T> subscript");
    return v[monitor];
}

const storage_usage_monitor& storage_usage_statistics_policy::at(uint8_t security,
                                                                 uint32_t monitor) const {
    return const_cast<storage_usage_statistics_policy*>(this)->at(security, monitor);
}

void storage_usage_statistics_policy::recount(uint8_t security, storage_usage_monitor& m) {
    // Replaces the count by a scan of the lines held now; without a counter it is 0.
    m.count = counter ? counter(security == 1, m.partid, m.match_partid, m.pmg, m.match_pmg) : 0;
}

void storage_usage_statistics_policy::set_monitor_filter(uint8_t security, uint32_t monitor,
                                                         uint32_t partid, uint32_t pmg) {
    storage_usage_monitor& m = at(security, monitor);
    // A recount walks the whole cache, so writing the same filter again is kept cheap.
    const bool changed = m.partid != partid || m.pmg != pmg;
    m.partid = partid;
    m.pmg = pmg;
    if (changed) recount(security, m);
}

void storage_usage_statistics_policy::get_monitor_filter(uint8_t security, uint32_t monitor,
                                                         uint32_t& partid, uint32_t& pmg) const {
    const storage_usage_monitor& m = at(security, monitor);
    partid = m.partid;
    pmg = m.pmg;
}

bool storage_usage_statistics_policy::set_monitor_control(uint8_t security, uint32_t monitor,
                                                          bool match_partid, bool match_pmg,
                                                          bool enabled) {
    storage_usage_monitor& m = at(security, monitor);
    // Enabling is always a change and so always recounts, which makes up for lines that came or
    // went while counting was off.
    const bool changed = bool(m.match_partid) != match_partid || bool(m.match_pmg) != match_pmg ||
                         bool(m.enabled) != enabled;
    m.match_partid = match_partid;
    m.match_pmg = match_pmg;
    m.enabled = enabled;
    if (changed) recount(security, m);
    monitor_table& t = tables[security];
    // Recomputed over the table, since disabling this monitor says nothing of the others. The
    // result covers this security space only.
    t.any_enabled = false;
    for (const storage_usage_monitor& each : t.monitors) t.any_enabled |= each.enabled != 0;
    return t.any_enabled;
}

void storage_usage_statistics_policy::get_monitor_control(uint8_t security, uint32_t monitor,
                                                          bool& match_partid, bool& match_pmg,
                                                          bool& enabled) const {
    const storage_usage_monitor& m = at(security, monitor);
    match_partid = m.match_partid;
    match_pmg = m.match_pmg;
    enabled = m.enabled;
}

uint32_t storage_usage_statistics_policy::read_monitor(uint8_t security, uint32_t monitor) const {
    const storage_usage_monitor& m = at(security, monitor);
    // Bit 31 alone marks a disabled monitor. An enabled one gives bytes with that bit masked off,
    // so the two cannot be confused: 3 lines of 64 bytes read as 192.
    if (!m.enabled) return 0x80000000u;
    return (m.count * line_length) & 0x7fffffffu;
}

void storage_usage_statistics_policy::reset_monitors() {
    for (monitor_table& t : tables) {
        // The monitors stay in number but lose filter, control and count.
        for (storage_usage_monitor& m : t.monitors) m = storage_usage_monitor{};
        t.any_enabled = false;
    }
}

void storage_usage_statistics_policy::step(const pv::TransactionAttributes& a, int32_t delta) {
    const mpam_label label = transform ? transform->apply(a) : mpam_label{};
    // A delta of -1 becomes 0xFFFFFFFF, and unsigned wrap-around makes the addition a decrement: 3
    // becomes 2.
    for (storage_usage_monitor& m : tables[label.ns ? 1 : 0].monitors)
        if (m.accepts(label.partid, label.pmg)) m.count += uint32_t(delta);
}

void storage_usage_statistics_policy::count_line(const pv::TransactionAttributes& a) {
    // With no monitor enabled the label is not even computed; the recount on enabling supplies the
    // lines skipped here.
    if (any_enabled()) step(a, 1);
}

void storage_usage_statistics_policy::uncount_line(const pv::TransactionAttributes& a) {
    // The attributes must give the label the line was counted under, or another monitor's count
    // would drop.
    if (any_enabled()) step(a, -1);
}

}  // namespace MPAMCache
