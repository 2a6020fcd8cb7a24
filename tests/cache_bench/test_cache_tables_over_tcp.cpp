// ctest-labels: threads
// A debugger on a real loopback connection reads a cache's "Cache Content" table: the tables
// the Orvi layer declares over the cache's rows, on an instance of a real global instance
// behind its TCP server.
#include <gtest/gtest.h>

#include <string>

#include "debug/orvi/OrviGlobalInstance.h"
#include "debug/orvi/services/OrviCacheTables.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "framework/cache/component/CacheDebugRows.h"
#include "framework/cache/engine/GCache.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviRequest.h"
#include "tests/cache_bench/CacheBench.h"
#include "tests/support/OrviWireClient.h"

namespace test_cache_tables_over_tcp {

using namespace orvi::r0master;

// Returns the port the server listens on, or 0 when the start request fails. The requested range
// begins at 40000, so 0 can't be mistaken for a port.
uint16_t start_server(OrviInstance& starter) {
    OrviRequest r;
    r.beginRequest("tcpServer_start", 0);
    r.params().addMember("minPort", OrviValue::fromU64(40000));
    r.params().addMember("maxPort", OrviValue::fromU64(60999));
    starter.sendRequestAndWait(r, false);
    if (r.getErrorCode() != E_ok) return 0;
    OrviU64JsonReader result = r.resultReader();
    OrviValue port;
    readValue(result, port);
    // The upper limit asked for, 60999, fits in 16 bits, so the narrowing loses nothing.
    return uint16_t(port.toU64());
}

void stop_server(OrviInstance& starter) {
    OrviRequest r;
    r.beginRequest("tcpServer_stop", 0);
    starter.sendRequestAndWait(r, false);
}

TEST(CacheTablesOverTcp, DebuggerReadsTheContentTable) {
    installOrviServiceAddOnCreators();
    cachebench::Options o;
    o.sets = 2;
    o.ways = 2;
    cachebench::CacheBench b(o);
    cache::gcache_core& e = b.cache->core();
    // Two sets of two ways give entries 0 to 3, and this fills the last one, dirty and non-secure.
    // Its address 0x1C0 is 448 in decimal, the PAddr looked for in the reply below.
    e.install_entry(3, true, false, cache::cache_line_tag::NON_SECURE | 0x1C0,
                    pv::TransactionAttributes{});
    // 64 bytes of 8 bits make the 512 bits expected as the width of the Data column.
    for (uint32_t i = 0; i < 64; ++i) e.ram.data(3)[i] = uint8_t(i);

    // Locals are destroyed in reverse order, so both instances go before this global one, and the
    // component goes before the cache whose tables it serves.
    OrviGlobalInstance global;
    OrviInstance starter(&global, "test.starter", OrviInstance::kThrowOnError);
    OrviInstance component(&global, "component.top.cache", OrviInstance::kThrowOnError);
    installCacheDebugTables(component, b.cache->debug_tables());
    const uint16_t port = start_server(starter);
    ASSERT_NE(port, 0);
    {
        // The inner block destroys the client before the server is asked to stop.
        qntest::OrviWireClient debugger;
        ASSERT_TRUE(debugger.connectTo(port));
        ASSERT_TRUE(debugger.handshake());
        ASSERT_NE(debugger.registerInstance("debugger"), 0u);
        // The prefix narrows the list to the cache's component, so the first instId in the reply
        // is taken as its id and not that of the starter or the debugger.
        const qntest::OrviWireMessage list = debugger.call(
            "instanceRegistry_getList", "{\"instId\":0,\"prefix\":\"component.top.cache\"}");
        const uint64_t id = qntest::jsonNumberAfter(list.json, "instId");
        ASSERT_NE(id, UINT64_MAX) << list.json;
        // The object is left open on purpose: each call below appends its own parameters and the
        // closing brace.
        const std::string target = "{\"instId\":" + std::to_string(id);

        const qntest::OrviWireMessage tables = debugger.call("table_getList", target + "}");
        ASSERT_FALSE(tables.isError()) << tables.json;
        EXPECT_NE(tables.json.find("\"name\":\"Cache Content\""), std::string::npos);
        EXPECT_NE(tables.json.find("\"maxIndex\":3"), std::string::npos) << tables.json;
        EXPECT_NE(tables.json.find("\"name\":\"Data\",\"description\":\"\",\"type\":"
                                   "\"NumberU64[]\",\"bitWidth\":512"),
                  std::string::npos)
            << tables.json;
        EXPECT_EQ(tables.json.find("Cache global monitor"), std::string::npos);

        // Index 2 with count 2 asks for rows 2 and 3, ending exactly at maxIndex. The test
        // installed only entry 3, so the values checked below are that row's.
        const qntest::OrviWireMessage rows =
            debugger.call("table_read", target + ",\"tableId\":0,\"index\":2,\"count\":2}");
        ASSERT_FALSE(rows.isError()) << rows.json;
        EXPECT_NE(rows.json.find("\"index\":3"), std::string::npos) << rows.json;
        EXPECT_NE(rows.json.find("\"PAddr\":448"), std::string::npos) << rows.json;
        EXPECT_NE(rows.json.find("\"NS\":true"), std::string::npos) << rows.json;
        EXPECT_NE(rows.json.find("\"Dirty\":true"), std::string::npos) << rows.json;
        // Past the last row the table service refuses the read before it reaches the cache.
        const qntest::OrviWireMessage past =
            debugger.call("table_read", target + ",\"tableId\":0,\"index\":4,\"count\":1}");
        EXPECT_TRUE(past.isError()) << past.json;
        // to_string writes the code in decimal, so the text searched for is 57642.
        EXPECT_NE(past.json.find(std::to_string(0xE12A)), std::string::npos) << past.json;
    }
    stop_server(starter);
}

}  // namespace test_cache_tables_over_tcp
