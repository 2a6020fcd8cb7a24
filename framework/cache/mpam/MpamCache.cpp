/*
 * Builds an MPAM cache engine and counts its lines by label. Creation reads the settings, parses
 * the label transform, installs the sized or zero-size engine, and then configures the eviction
 * and statistics policies that live inside that engine. Both policies share one transform by
 * pointer, and the statistics policy calls back into the line count here whenever a monitor needs
 * a fresh total.
 */
#include "framework/cache/mpam/MpamCache.h"

#include <sstream>
#include <stdexcept>

#include "framework/tq/param/ParameterGetters.h"

namespace MPAMCache {

namespace {
// A value of 0 counts as absent and falls back to the ways, and the limit is checked after that.
// So 0 with 16 ways gives 16, while 0 with 64 ways throws just as an explicit 64 does.
uint32_t portion_width(const tq::Params& params, const char* name, uint32_t ways) {
    uint32_t w = cache::readParameterU32(params, name, 0);
    if (w == 0) w = ways;
    if (w > 32)
        throw std::invalid_argument(std::string("PVCache: parameter ") + name + " = " +
                                    std::to_string(w) +
                                    " is outside 0..32 (a cache-portion bitmap has 32 bits; "
                                    "without the parameter it is the number of ways)");
    return w;
}
}  // namespace

std::unique_ptr<mpam_cache_engine> mpam_cache_engine::create(const std::string& name, uint32_t sets,
                                                             uint32_t ways, uint32_t line_length,
                                                             const tq::Params& params) {
    std::unique_ptr<mpam_cache_engine> m(new mpam_cache_engine);
    m->settings_ = cache::construction_settings::read(sets, ways, line_length, params);
    const cache::construction_settings& s = m->settings_;
    // Index 1 is non-secure and index 0 secure, the same order as the security argument of the
    // policies.
    m->widths[1] = portion_width(params, "cpbm_width_ns", s.ways);
    m->widths[0] = portion_width(params, "cpbm_width_s", s.ways);
    m->percent_of_stexes_to_fail = s.percent_of_stexes_to_fail;

    // A malformed text does not stop the creation: its error is kept as a message for the
    // component to print later.
    m->transform_.parse(tq::getStringParameter(params, "output_attributes", ""));
    std::ostringstream pending;
    m->transform_.print_pending_error(pending);
    m->message = pending.str();

    if (s.zero_size)
        m->assemble(std::make_unique<cache::GCache<my_zero_mpam_cache_policies>>(name));
    else
        m->assemble(std::make_unique<cache::GCache<my_mpam_cache_policies>>(name));

    const uint32_t monitors_s = cache::readParameterU32(params, "csu_num_mon_s", 0);
    const uint32_t monitors_ns = cache::readParameterU32(params, "csu_num_mon_ns", 0);
    mpam_cache_engine* self = m.get();
    // Must follow assemble, which sets the policy pointers. The raw self and &m->transform_ stay
    // good when the unique_ptr is moved, since the object itself stays in place. This call takes
    // the non-secure number first, the eviction one the secure width first.
    m->statistics->configure(monitors_ns, monitors_s, s.line_length, &m->transform_,
                             [self](bool ns, uint32_t p, bool mp, uint32_t g, bool mg) {
                                 return self->count_lines(ns, p, mp, g, mg);
                             });
    m->eviction->configure(m->widths[0], m->widths[1], &m->transform_);
    return m;
}

template <class Engine>
void mpam_cache_engine::assemble(std::unique_ptr<Engine> e) {
    // Ownership goes to the base; the two pointers refer to members of the installed engine and
    // own nothing.
    Engine& engine = install(std::move(e));
    eviction = &engine.eviction;
    statistics = &engine.statistics;
}

uint32_t mpam_cache_engine::count_lines(bool ns, uint32_t partid, bool match_partid, uint32_t pmg,
                                        bool match_pmg) {
    // Scans every entry, so its cost grows with the cache. The security space must always agree,
    // while partid and pmg count only if their match flag is set: with just match_pmg and pmg 2,
    // lines of any partid with pmg 2 are counted.
    uint32_t n = 0;
    cache::TagAndDataRam& ram = engine().ram;
    for (uint32_t i = 0; i < ram.number_of_entries(); ++i) {
        if (!ram.valid(i)) continue;
        const mpam_label l = transform_.apply(ram.side(i).install_attributes);
        if (l.ns == ns && (!match_partid || l.partid == partid) && (!match_pmg || l.pmg == pmg))
            ++n;
    }
    return n;
}

}  // namespace MPAMCache
