// The cache's trace sources: their registration order, and what a plug-in sees through the
// component trace (names, descriptions and fields), pinned by a golden file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/cache/CacheTrace.h"

namespace {

std::string listing(tq::ComponentTrace& trace) {
    std::ostringstream os;
    for (uint32_t i = 0; i < trace.GetTraceSourceCount(); ++i) {
        PXT::v1::TraceSource* s = trace.GetTraceSource(int32_t(i));
        os << s->GetName() << "\n  " << s->GetDescription() << "\n";
        for (uint32_t f = 0; f < s->GetFieldCount(); ++f) {
            const PXT::v1::EventFieldType* field = s->GetFieldAt(int32_t(f));
            os << "  - " << field->GetName() << " type " << field->GetType() << " size "
               << field->GetSize() << " max " << field->GetMaxSize() << ": "
               << field->GetDescription();
            for (uint32_t e = 0; e < field->GetEnumCount(); ++e) {
                const auto entry = field->GetEnumEntry(e);
                os << (e ? ", " : " [") << entry.value << " " << entry.name;
            }
            os << (field->GetEnumCount() ? "]\n" : "\n");
        }
    }
    return os.str();
}

std::string golden(const char* name) {
    std::ifstream in(std::string(QN_CACHE_TEST_DIR) + "/" + name);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

TEST(CacheTrace, SourcesInRegistrationOrder) {
    cache::cache_trace_sources sources;
    tq::ComponentTrace trace;
    sources.register_engine_sources(trace, true);
    sources.register_shell_sources(trace);
    const std::string text = listing(trace);
    if (const char* out = std::getenv("QN_WRITE_GOLDEN")) std::ofstream(out) << text;
    EXPECT_EQ(text, golden("trace_sources.golden"));
}

TEST(CacheTrace, RegistrationOrder) {
    const auto names = [](bool global_monitor) {
        cache::cache_trace_sources sources;
        std::vector<std::string> list;
        const auto collect = [&list](auto& s) {
            s.ensureDescribed();
            list.push_back(s.getName());
        };
        sources.for_each_engine_source(global_monitor, collect);
        sources.for_each_shell_source(collect);
        return list;
    };
    const std::vector<std::string> engine = {
        "ALLOC_LINEFILL",
        "ALLOC_WRITE",
        "ENTRY_BECOMES_INVALID",
        "ENTRY_SET_DIRTY",
        "ERROR_MIXED_ATTRIBUTES_LINE",
        "ERROR_MIXED_ATTRIBUTES_PAGE",
        "ArchMsg.Error.cached_attributes_mismatch",
        "ArchMsg.Error.cached_attributes_mismatch#lineinfo",
        "ArchMsg.Warning.ns_s_dirty_hit",
        "CACHE_READ_HIT",
        "CACHE_WRITE_HIT",
        "CACHE_READ_MISS",
        "CACHE_WRITE_MISS",
        "entry_after_read",
        "entry_after_write",
        "entry_after_far_atomic",
        "ATOMIC_SLAVE_ACCESS",
        "MAINTENANCE_INV_SET_WAY",
        "MAINTENANCE_CLEAN_SET_WAY",
        "MAINTENANCE_INVALIDATE_ALL",
        "IMPRECISE_ABORT",
        "EVICTION",
    };
    std::vector<std::string> without = engine, with = engine;
    with.push_back("GLOBAL_MONITOR");
    for (auto* list : {&without, &with}) {
        list->push_back("change_upstream_disabled_ports");
        list->push_back("change_dvm_disabled_ports");
    }
    EXPECT_EQ(names(false), without);
    EXPECT_EQ(names(true), with);
}

TEST(CacheTrace, GlobalMonitorOnlyWithTheTracker) {
    cache::cache_trace_sources sources;
    tq::ComponentTrace trace;
    sources.register_engine_sources(trace, false);
    sources.register_shell_sources(trace);
    EXPECT_EQ(trace.GetTraceSourceCount(), 24u);
    EXPECT_EQ(trace.FindTraceSource("GLOBAL_MONITOR"), nullptr);
    EXPECT_EQ(trace.FindTraceSource("DEBUG_TRACE_POINT"), nullptr);
    EXPECT_NE(trace.FindTraceSource("change_dvm_disabled_ports"), nullptr);
}

}  // namespace
