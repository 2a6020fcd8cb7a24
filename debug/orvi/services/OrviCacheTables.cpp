#include "debug/orvi/services/OrviCacheTables.h"

#include <functional>

#include "debug/orvi/services/OrviInstanceTable.h"
#include "protocol/orvi/OrviInstance.h"

namespace orvi {
namespace r0master {

namespace {

TableColumnInfo column(const char* name, const char* type, uint64_t bits) {
    TableColumnInfo c;
    c.name = name;
    c.type = type;
    c.bitWidth = bits;
    c.rwMode = "r";
    return c;
}

// Rows [index, index + count) of a table of `rows` rows; the first missing row is reported
// once under `whole` (the count comes from a remote client).
OrviErrorCode readRows(uint64_t rows, uint64_t index, uint64_t count, const char* whole,
                       TableReadResult& result, const std::function<OrviValueMap(uint64_t)>& row) {
    if (index >= rows) return E_index_out_of_range;
    const uint64_t end = count > rows - index ? rows : index + count;
    for (uint64_t i = index; i < end; ++i) result.data.push_back(TableRecord{i, row(i)});
    if (end - index < count)
        result.error.push_back(TableWriteError{end, whole, E_index_out_of_range});
    return E_ok;
}

template <OrviErrorCode (*Reader)(cache::debug_table_rows_if&, uint64_t, uint64_t,
                                  TableReadResult&)>
TableReadDelegate delegateOf(cache::debug_table_rows_if& rows) {
    return TableReadDelegate(&rows, [](void* o, const TableInfo&, uint64_t index, uint64_t count,
                                       TableReadResult& result) {
        return Reader(*static_cast<cache::debug_table_rows_if*>(o), index, count, result);
    });
}

}  // namespace

OrviErrorCode readCacheContentRows(cache::debug_table_rows_if& rows, uint64_t index, uint64_t count,
                                   TableReadResult& result) {
    return readRows(
        rows.content_rows(), index, count, "Entire cache entry", result, [&](uint64_t i) {
            const cache::content_row r = rows.content(i);
            OrviValue data;
            data.setU64ArrayFromBytes(r.data.data(), r.data.size());
            return OrviValueMap{
                {"Set", OrviValue::fromU64(r.set)},       {"Way", OrviValue::fromU64(r.way)},
                {"Valid", OrviValue::fromBool(r.valid)},  {"Dirty", OrviValue::fromBool(r.dirty)},
                {"Shared", OrviValue::fromU64(r.shared)}, {"NS", OrviValue::fromBool(r.non_secure)},
                {"PAddr", OrviValue::fromU64(r.address)}, {"Data", data}};
        });
}

OrviErrorCode readCacheMonitorRows(cache::debug_table_rows_if& rows, uint64_t index, uint64_t count,
                                   TableReadResult& result) {
    return readRows(rows.monitor_rows(), index, count, "Entire monitor entry", result,
                    [&](uint64_t i) {
                        const cache::monitor_row r = rows.monitor(i);
                        return OrviValueMap{{"Master ID", OrviValue::fromU64(r.master_id)},
                                            {"State", OrviValue::fromBool(r.exclusive)},
                                            {"Address", OrviValue::fromU64(r.address)},
                                            {"Secure State", OrviValue::fromBool(r.non_secure)},
                                            {"Extent", OrviValue::fromU64(r.extent)}};
                    });
}

void installCacheDebugTables(OrviInstance& instance, cache::debug_table_rows_if& rows) {
    OrviInstanceTable* tables = instance.getServices().get<OrviInstanceTable>();
    if (!tables) return;
    {
        TableInfo& t = tables->addTableInfo("Cache Content");
        t.description = "Table view for the cache content";
        t.maxIndex = rows.content_rows() ? rows.content_rows() - 1 : 0;
        t.readDelegate = delegateOf<&readCacheContentRows>(rows);
        t.columns = {column("Set", "NumberU64", 64),
                     column("Way", "NumberU64", 64),
                     column("Valid", "Boolean", 1),
                     column("Dirty", "Boolean", 1),
                     column("Shared", "NumberU64", 2),
                     column("NS", "Boolean", 1),
                     column("PAddr", "NumberU64", 64),
                     column("Data", "NumberU64[]", 8 * uint64_t(rows.line_length()))};
    }
    if (rows.monitor_rows() == 0) return;
    TableInfo& t = tables->addTableInfo("Cache global monitor");
    t.description = "Table view for the cache global monitor's architectural state";
    t.maxIndex = rows.monitor_rows() - 1;
    t.readDelegate = delegateOf<&readCacheMonitorRows>(rows);
    t.columns = {column("Master ID", "NumberU64", 64), column("State", "Boolean", 1),
                 column("Address", "NumberU64", 64), column("Secure State", "Boolean", 1),
                 column("Extent", "NumberU64", 64)};
}

}  // namespace r0master
}  // namespace orvi
