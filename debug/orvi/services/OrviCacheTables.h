#pragma once
// The cache's debug tables on its Orvi instance: "Cache Content", one row per entry, and, with
// the global monitor tracker, "Cache global monitor", one row per monitor. Rows come from the
// cache through `cache::debug_table_rows_if`, which must outlive the instance's tables.
#include "framework/cache/component/CacheDebugTables.h"
#include "protocol/orvi/OrviErrorCode.h"

namespace orvi {
namespace r0master {

struct TableInfo;
struct TableReadResult;
class OrviInstance;

void installCacheDebugTables(OrviInstance& instance, cache::debug_table_rows_if& rows);

// The row readers: a first row at or past the last answers E_index_out_of_range and adds
// nothing; rows past the last inside a read add one error for the first of them.
OrviErrorCode readCacheContentRows(cache::debug_table_rows_if& rows, uint64_t index, uint64_t count,
                                   TableReadResult& result);
OrviErrorCode readCacheMonitorRows(cache::debug_table_rows_if& rows, uint64_t index, uint64_t count,
                                   TableReadResult& result);

}  // namespace r0master
}  // namespace orvi
