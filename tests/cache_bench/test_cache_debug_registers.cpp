// What a debugger sees of a cache's entries and global monitors: the INFO and GLOBAL_MONITOR_m
// register groups through the cache's debug interface, and the "Cache Content" and "Cache
// global monitor" tables on its Orvi instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "debug/orvi/services/OrviInstanceTable.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "framework/cache/component/CacheDebugRegisters.h"
#include "framework/cache/engine/GCache.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "tests/cache_bench/CacheBench.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace test_cache_debug_registers {

using cachebench::CacheBench;
using cachebench::Options;
using Groups = cache::debug_register_groups;
namespace tag = cache::cache_line_tag;

Options geometry(uint32_t sets, uint32_t ways, bool global_monitor = false) {
    Options o;
    o.sets = sets;
    o.ways = ways;
    o.params["enable_global_monitor_registers_and_tracker"] =
        std::string(global_monitor ? "1" : "0");
    return o;
}

// The registers of one group, name to register number, through the debug interface.
std::map<std::string, uint32_t> registers_of(tq::SKIVBase& skiv, const std::string& group) {
    std::map<std::string, uint32_t> out;
    uint32_t count = 0;
    std::vector<ksnapi::SKIVRegGroup_t> groups(512);
    skiv.SKIVRegGetGroups(0, uint32_t(groups.size()), &count, groups.data());
    for (uint32_t g = 0; g < count; ++g) {
        if (group != groups[g].name) continue;
        std::vector<ksnapi::SKIVRegInfo_t> infos(groups[g].numRegsInGroup);
        uint32_t n = 0;
        skiv.SKIVRegGetMap(groups[g].groupID, 0, uint32_t(infos.size()), &n, infos.data());
        for (uint32_t i = 0; i < n; ++i) out[infos[i].name] = infos[i].regNumber;
    }
    return out;
}

std::vector<std::string> group_names(tq::SKIVBase& skiv) {
    uint32_t count = 0;
    std::vector<ksnapi::SKIVRegGroup_t> groups(512);
    skiv.SKIVRegGetGroups(0, uint32_t(groups.size()), &count, groups.data());
    std::vector<std::string> names;
    for (uint32_t g = 0; g < count; ++g) names.push_back(groups[g].name);
    return names;
}

uint64_t read(tq::SKIVBase& skiv, uint32_t number) {
    ksnapi::SKIVReg_t r;
    r.regNumber = number;
    uint32_t done = 0;
    EXPECT_EQ(skiv.SKIVRegRead(1, &r, &done, false), ksnapi::SKIV_STATUS_OK);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | r.bytes[i];
    return v;
}

void write(tq::SKIVBase& skiv, uint32_t number, uint64_t value) {
    ksnapi::SKIVReg_t r;
    r.regNumber = number;
    for (int i = 0; i < 8; ++i) r.bytes[i] = uint8_t(value >> (8 * i));
    uint32_t done = 0;
    EXPECT_EQ(skiv.SKIVRegWrite(1, &r, &done, true), ksnapi::SKIV_STATUS_OK);
}

// A line at `address` in `entry`, bytes 0x10 + i.
void install(CacheBench& b, uint32_t entry, uint64_t address, bool ns, uint32_t shareability) {
    cache::gcache_core& e = b.cache->core();
    pv::TransactionAttributes a{};
    a.flags = shareability << pv::TransactionAttributes::SHAREABILITY_SHIFT;
    if (ns) a.flags |= pv::TransactionAttributes::NON_SECURE;
    const auto [t, set] = e.geometry.tag_and_entries(a, address);
    e.install_entry(entry, true, false, t, a);
    for (uint32_t i = 0; i < e.geometry.line_length; ++i) e.ram.data(entry)[i] = uint8_t(0x10 + i);
}

void open_monitor(CacheBench& b, uint32_t entry, uint32_t master, uint64_t tagged) {
    cache::engine_exclusive_monitor::access_t a;
    a.entry = entry;
    a.master_id = master;
    a.byte_range = {tagged, tagged + 3};
    a.exclusive = true;
    b.cache->core().monitor.load_exclusive(a);
}

TEST(CacheDebugRegisters, GroupsFollowTheGeometryAndTheTracker) {
    CacheBench plain(geometry(4, 2));
    EXPECT_EQ(group_names(*plain.debug), std::vector<std::string>{"INFO"});
    const auto info = registers_of(*plain.debug, "INFO");
    for (uint32_t n = 0; n < 8; ++n)
        EXPECT_EQ(info.count("CACHE_RET_DATA_" + std::to_string(n)), 1u) << n;
    EXPECT_EQ(info.count("CACHE_RET_DATA_8"), 0u);
    for (const char* name : {"CACHE_INFO", "CACHE_SEL", "CACHE_SEL_METHOD", "CACHE_RET_INDEX",
                             "CACHE_RET_TAG", "CACHE_RET_VALID", "CACHE_RET_PADDR"})
        EXPECT_EQ(info.count(name), 1u) << name;
    EXPECT_EQ(read(*plain.debug, info.at("CACHE_INFO")), 7u);

    CacheBench tracked(geometry(4, 2, true));
    const std::vector<std::string> names = group_names(*tracked.debug);
    ASSERT_EQ(names.size(), 1u + cache::engine_exclusive_monitor::kSlots);
    EXPECT_EQ(names[1], "GLOBAL_MONITOR_0");
    EXPECT_EQ(names.back(), "GLOBAL_MONITOR_47");

    Options zero = geometry(0, 2, true);
    CacheBench zero_size(zero);
    const std::vector<std::string> zero_names = group_names(*zero_size.cache->debug_interface());
    EXPECT_EQ(std::count(zero_names.begin(), zero_names.end(), "INFO"), 0);
}

TEST(CacheDebugRegisters, CacheSelSelectsAnEntry) {
    CacheBench b(geometry(4, 2));
    tq::SKIVBase& skiv = *b.debug;
    const auto info = registers_of(skiv, "INFO");
    install(b, 2, 0x1040, true, 2);  // set 1, way 0
    Groups& regs = b.cache->debug_registers();

    const uint64_t by_set_way = uint64_t(1) << 60 | uint64_t(0) << 32 | 1;
    EXPECT_EQ(regs.write_info(Groups::CACHE_SEL, &by_set_way), Groups::kOk);
    EXPECT_EQ(read(skiv, info.at("CACHE_RET_INDEX")), 1u);  // set 1, way 0
    const uint64_t ret_tag = read(skiv, info.at("CACHE_RET_TAG"));
    EXPECT_EQ(ret_tag,
              uint64_t(1) << 63 | uint64_t(1) << 59 | uint64_t(2) << 57 | uint64_t(1) << 56 | 64u);
    EXPECT_EQ(read(skiv, info.at("CACHE_RET_PADDR")), 0x1040u);
    EXPECT_EQ(read(skiv, info.at("CACHE_RET_DATA_0")), 0x1716151413121110u);
    EXPECT_EQ(read(skiv, info.at("CACHE_RET_DATA_7")), 0x4f4e4d4c4b4a4948u);
    uint64_t word = 0;
    EXPECT_EQ(regs.read_info(Groups::CACHE_RET_DATA_0 + 7, &word), Groups::kOk);
    EXPECT_EQ(word, 0x4f4e4d4c4b4a4948u);
    EXPECT_EQ(regs.read_info(Groups::CACHE_RET_DATA_0 + 8, &word), Groups::kUnknownRegister);
    EXPECT_EQ(regs.read_info(Groups::RESERVED, &word), Groups::kOk);

    // A refused method changes nothing but CACHE_SEL.
    const uint64_t method2 = uint64_t(2) << 60 | 5;
    EXPECT_EQ(regs.write_info(Groups::CACHE_SEL, &method2), Groups::kUnknownMethod);
    EXPECT_EQ(read(skiv, info.at("CACHE_SEL")), method2);
    EXPECT_EQ(read(skiv, info.at("CACHE_RET_TAG")), ret_tag);

    // Through the debug interface: the write takes effect the same way.
    write(skiv, info.at("CACHE_SEL"), 7);  // ByIndex 7: invalid entry
    EXPECT_EQ(read(skiv, info.at("CACHE_RET_INDEX")), uint64_t(1) << 32 | 3);
    EXPECT_EQ(read(skiv, info.at("CACHE_RET_TAG")) >> 63, 0u);
    // A line never filled holds no bytes of the host's.
    for (uint32_t n = 0; n < 8; ++n)
        EXPECT_EQ(read(skiv, info.at("CACHE_RET_DATA_" + std::to_string(n))), 0u) << n;

    // Out of range: refused, only CACHE_RET_TAG cleared.
    struct Case {
        const char* what;
        uint64_t value;
    } refused[] = {
        {"index 8", 8},
        {"index past 32 bits", uint64_t(1) << 40},
        {"set 4", uint64_t(1) << 60 | 4},
        {"way 2", uint64_t(1) << 60 | uint64_t(2) << 32},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(regs.write_info(Groups::CACHE_SEL, &by_set_way), Groups::kOk);
        EXPECT_EQ(regs.write_info(Groups::CACHE_SEL, &c.value), Groups::kRefused);
        EXPECT_EQ(read(skiv, info.at("CACHE_SEL")), c.value);
        EXPECT_EQ(read(skiv, info.at("CACHE_RET_TAG")), 0u);
        EXPECT_EQ(read(skiv, info.at("CACHE_RET_PADDR")), 0x1040u);
    }
    EXPECT_EQ(regs.write_info(Groups::CACHE_INFO, &by_set_way), Groups::kRefused);
    EXPECT_EQ(read(skiv, info.at("CACHE_INFO")), 7u);
}

TEST(CacheDebugRegisters, GlobalMonitorRegistersShowTheTracker) {
    CacheBench b(geometry(4, 2, true));
    install(b, 3, 0x10C0, true, 0);
    open_monitor(b, 3, 9, tag::NON_SECURE | 0x10C4);
    Groups& regs = b.cache->debug_registers();
    const auto m0 = registers_of(*b.debug, "GLOBAL_MONITOR_0");
    ASSERT_EQ(m0.size(), 7u);  // five registers and the two symbolic fields
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_MASTER_ID")), 9u);
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_STATE")), 1u);
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_ADDRESS")), 0x10C4u);
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_SECURE_STATE")), 1u);
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_EXTENT")), 64u);
    const auto m1 = registers_of(*b.debug, "GLOBAL_MONITOR_1");
    EXPECT_EQ(read(*b.debug, m1.at("GLOBAL_MONITOR_STATE")), 0u);
    EXPECT_EQ(read(*b.debug, m1.at("GLOBAL_MONITOR_EXTENT")), 0u);
    uint64_t v = 1;
    EXPECT_EQ(regs.write_monitor(Groups::kMonitorIdBase, &v), Groups::kRefused);
}

// ---- tables ----

struct Tables {
    explicit Tables(CacheBench& b) {
        orvi::r0master::OrviInstanceServices& services = b.cache->orvi_instance()->getServices();
        table = services.find<orvi::r0master::OrviInstanceTable>();
    }
    orvi::r0master::TableInfo* named(const std::string& name) const {
        for (uint64_t i = 0; table && i < table->getTableCount(); ++i)
            if (table->getTableInfo(i)->name == name) return table->getTableInfo(i);
        return nullptr;
    }
    orvi::r0master::OrviInstanceTable* table = nullptr;
};

struct WithServices {
    WithServices() { orvi::r0master::installOrviServiceAddOnCreators(); }
};

TEST(CacheDebugTables, ContentTableRows) {
    WithServices services;
    Options o = geometry(2, 2);
    CacheBench b(o);  // 4 entries
    install(b, 2, 0x40, false, 1);
    Tables t(b);
    orvi::r0master::TableInfo* content = t.named("Cache Content");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(t.named("Cache global monitor"), nullptr);
    EXPECT_EQ(content->description, "Table view for the cache content");
    EXPECT_EQ(content->maxIndex, 3u);
    std::vector<std::string> columns;
    for (const auto& c : content->columns)
        columns.push_back(c.name + ":" + c.type + ":" + std::to_string(c.bitWidth) + c.rwMode);
    EXPECT_EQ(columns, (std::vector<std::string>{"Set:NumberU64:64r", "Way:NumberU64:64r",
                                                 "Valid:Boolean:1r", "Dirty:Boolean:1r",
                                                 "Shared:NumberU64:2r", "NS:Boolean:1r",
                                                 "PAddr:NumberU64:64r", "Data:NumberU64[]:512r"}));

    orvi::r0master::TableReadResult r;
    EXPECT_EQ(content->readDelegate(*content, 2, 3, r), orvi::r0master::E_ok);
    ASSERT_EQ(r.data.size(), 2u);
    EXPECT_EQ(r.data[0].index, 2u);
    EXPECT_EQ(r.data[1].index, 3u);
    ASSERT_EQ(r.error.size(), 1u);
    EXPECT_EQ(r.error[0].index, 4u);
    EXPECT_EQ(r.error[0].name, "Entire cache entry");
    EXPECT_EQ(r.error[0].errorCode, 0xE12A);
    const auto& row = r.data[0].row;
    EXPECT_EQ(row.at("Set").toU64(), 1u);
    EXPECT_EQ(row.at("Way").toU64(), 0u);
    EXPECT_TRUE(row.at("Valid").toBool());
    EXPECT_TRUE(row.at("Dirty").toBool());
    EXPECT_EQ(row.at("Shared").toU64(), 1u);
    EXPECT_FALSE(row.at("NS").toBool());
    EXPECT_EQ(row.at("PAddr").toU64(), 0x40u);
    std::vector<uint64_t> words;
    row.at("Data").getU64Array(words);
    ASSERT_EQ(words.size(), 8u);
    EXPECT_EQ(words[0], 0x1716151413121110u);
    EXPECT_FALSE(r.data[1].row.at("Valid").toBool());
    std::vector<uint64_t> unused;
    r.data[1].row.at("Data").getU64Array(unused);
    EXPECT_EQ(unused, std::vector<uint64_t>(8, 0));

    orvi::r0master::TableReadResult beyond;
    EXPECT_EQ(content->readDelegate(*content, 4, 1, beyond), orvi::r0master::E_index_out_of_range);
    EXPECT_TRUE(beyond.data.empty() && beyond.error.empty());
}

TEST(CacheDebugTables, MonitorTableRows) {
    WithServices services;
    CacheBench b(geometry(4, 2, true));
    install(b, 1, 0x0, false, 0);
    open_monitor(b, 1, 4, 0x8);
    Tables t(b);
    orvi::r0master::TableInfo* monitors = t.named("Cache global monitor");
    ASSERT_NE(monitors, nullptr);
    EXPECT_EQ(monitors->maxIndex, 47u);
    ASSERT_EQ(monitors->columns.size(), 5u);
    EXPECT_EQ(monitors->columns[1].type, "Boolean");
    orvi::r0master::TableReadResult r;
    EXPECT_EQ(monitors->readDelegate(*monitors, 0, 2, r), orvi::r0master::E_ok);
    ASSERT_EQ(r.data.size(), 2u);
    EXPECT_EQ(r.data[0].row.at("Master ID").toU64(), 4u);
    EXPECT_TRUE(r.data[0].row.at("State").toBool());
    EXPECT_EQ(r.data[0].row.at("Address").toU64(), 0x8u);
    EXPECT_FALSE(r.data[0].row.at("Secure State").toBool());
    EXPECT_EQ(r.data[0].row.at("Extent").toU64(), 64u);
    EXPECT_FALSE(r.data[1].row.at("State").toBool());
    EXPECT_EQ(r.data[1].row.at("Extent").toU64(), 0u);
    orvi::r0master::TableReadResult tail;
    EXPECT_EQ(monitors->readDelegate(*monitors, 47, 5, tail), orvi::r0master::E_ok);
    EXPECT_EQ(tail.data.size(), 1u);
    ASSERT_EQ(tail.error.size(), 1u);
    EXPECT_EQ(tail.error[0].name, "Entire monitor entry");
}

// A cache that does not model its state judges the exclusive accesses it routes around itself
// by a monitor of its own: the GLOBAL_MONITOR registers and the "Cache global monitor" table
// show that monitor's reservations, and the engine's tracker once the cache models its state.
TEST(CacheDebugTables, MonitorsOfAnUnmodelledCacheShowItsOwnMonitor) {
    WithServices services;
    Options o = cachebench::traffic(4, 2);
    o.cache_state_modelled = false;
    o.params["enable_global_monitor_registers_and_tracker"] = "1";
    CacheBench b(o);
    // The coherency domain ends at the cache, so that the monitor sees the stores leaving it.
    b.drive_broadcast(0, tq::Signal::Clear);
    b.drive_broadcast(1, tq::Signal::Clear);
    using TA = pv::TransactionAttributes;
    const uint32_t flags =
        cachebench::kWriteBack | (TA::OUTER_SHAREABLE << TA::SHAREABILITY_SHIFT) | TA::NON_SECURE;
    uint8_t d[4] = {};
    ASSERT_EQ(cachebench::access(b, 0, true, 0x2048,
                                 cachebench::with_flags(flags | TA::EXCLUSIVE, 3), d, 2, 1),
              pv::Tx_Result::OK);

    const auto m0 = registers_of(*b.debug, "GLOBAL_MONITOR_0");
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_MASTER_ID")), 3u);
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_STATE")), 1u);
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_ADDRESS")), 0x2040u);
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_SECURE_STATE")), 1u);
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_EXTENT")), 64u);
    EXPECT_EQ(read(*b.debug, registers_of(*b.debug, "GLOBAL_MONITOR_1").at("GLOBAL_MONITOR_STATE")),
              0u);
    Tables t(b);
    orvi::r0master::TableInfo* monitors = t.named("Cache global monitor");
    ASSERT_NE(monitors, nullptr);
    orvi::r0master::TableReadResult r;
    EXPECT_EQ(monitors->readDelegate(*monitors, 0, 2, r), orvi::r0master::E_ok);
    ASSERT_EQ(r.data.size(), 2u);
    EXPECT_EQ(r.data[0].row.at("Master ID").toU64(), 3u);
    EXPECT_TRUE(r.data[0].row.at("State").toBool());
    EXPECT_EQ(r.data[0].row.at("Address").toU64(), 0x2040u);
    EXPECT_TRUE(r.data[0].row.at("Secure State").toBool());
    EXPECT_EQ(r.data[0].row.at("Extent").toU64(), 64u);
    EXPECT_FALSE(r.data[1].row.at("State").toBool());

    // Another master's store ends the reservation.
    ASSERT_EQ(cachebench::access(b, 0, false, 0x2040, cachebench::with_flags(flags, 4), d, 2, 1),
              pv::Tx_Result::OK);
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_STATE")), 0u);
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_EXTENT")), 0u);
    orvi::r0master::TableReadResult after;
    EXPECT_EQ(monitors->readDelegate(*monitors, 0, 1, after), orvi::r0master::E_ok);
    ASSERT_EQ(after.data.size(), 1u);
    EXPECT_FALSE(after.data[0].row.at("State").toBool());

    // A new reservation, then modelling on: the engine's tracker (empty) is shown.
    ASSERT_EQ(cachebench::access(b, 0, true, 0x2048,
                                 cachebench::with_flags(flags | TA::EXCLUSIVE, 3), d, 2, 1),
              pv::Tx_Result::OK);
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_STATE")), 1u);
    ASSERT_TRUE(b.cache->set_cache_state_modelled(true));
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_STATE")), 0u);
    EXPECT_EQ(read(*b.debug, m0.at("GLOBAL_MONITOR_MASTER_ID")), 0u);
}

}  // namespace test_cache_debug_registers
