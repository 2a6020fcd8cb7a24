// The table add-on: index checks, delegates and the wire forms of table_ functions.
#include <gtest/gtest.h>

#include "debug/orvi/services/OrviInstanceTable.h"
#include "tests/orvi_services/ServiceTestHost.h"

using namespace orvi::r0master;
using orvi::r0master::test::TestServiceHost;

namespace {

// A model with a 16-row table: each row holds its index as "tag".
class TableBench : public ::testing::Test {
  protected:
    // Table ids are given out in order of creation, so "empty" is 0 and "lines" is 1. The requests
    // below rely on these numbers.
    void SetUp() override {
        tables.addTableInfo("empty");  // no delegates of its own
        TableInfo& t = tables.addTableInfo("lines");
        t.description = "cache lines";
        t.maxIndex = 15;
        t.columns.push_back({"tag", "line tag", "", "NumberU64", 20, "", "", "rw"});
        t.readDelegate = TableReadDelegate::bind<TableBench, &TableBench::read>(this);
        t.writeDelegate = TableWriteDelegate::bind<TableBench, &TableBench::write>(this);
    }
    OrviErrorCode read(const TableInfo&, uint64_t index, uint64_t count, TableReadResult& out) {
        // The count lets a test prove that a refused request never reached the model.
        ++reads;
        for (uint64_t i = 0; i < count; ++i)
            out.data.push_back(TableRecord{index + i, {{"tag", OrviValue::fromU64(index + i)}}});
        return E_ok;
    }
    // Records are stored first, then each cell named "bad" is reported, and writeCode is returned
    // last. A test can therefore combine cell errors with a successful call, or make the whole
    // call fail after the records were taken.
    OrviErrorCode write(const TableInfo&, const std::vector<TableRecord>& records,
                        std::vector<TableWriteError>& errors) {
        written.insert(written.end(), records.begin(), records.end());
        for (const TableRecord& r : records)
            if (r.row.count("bad"))
                errors.push_back({r.index, "bad", E_error_writing_read_only_cell});
        return writeCode;
    }

    TestServiceHost host;
    OrviInstanceTable tables{&host};
    int reads = 0;
    std::vector<TableRecord> written;
    OrviErrorCode writeCode = E_ok;
};

TEST_F(TableBench, ListsTables) {
    EXPECT_EQ(host.order, (std::vector<std::string>{"table_getList", "table_read", "table_write"}));
    EXPECT_EQ(host.owners["table_read"], "OrviInstanceTable");
    // A table with no range set spans all 64-bit indexes, up to 18446744073709551615. Column
    // properties left as empty strings do not appear in the answer.
    EXPECT_EQ(
        host.call("table_getList").json(),
        "[{\"name\":\"empty\",\"description\":\"\",\"tableId\":0,\"columns\":[],\"minIndex\":0,"
        "\"maxIndex\":18446744073709551615},"
        "{\"name\":\"lines\",\"description\":\"cache lines\",\"tableId\":1,\"columns\":[{\"name\":"
        "\"tag\",\"description\":\"line tag\",\"type\":\"NumberU64\",\"bitWidth\":20,\"rwMode\":"
        "\"rw\"}],\"minIndex\":0,\"maxIndex\":15}]");
}

TEST_F(TableBench, ReadChecksTheIndexRange) {
    // With the default of 0 no index could be too small, so the lower bound is raised to make that
    // check reachable.
    tables.getTableInfo(1)->minIndex = 2;
    // A count of 0 succeeds even at index 0, below minIndex, because no row is touched. A missing
    // count reads one row. Index 14 with count 2 ends exactly on row 15 and is allowed, while 15
    // with 2 would need row 16. Index 2 plus 0xFFFFFFFFFFFFFFFF would wrap around to 1 and seem to
    // fit, so overflow has its own error. Table 0 passes the checks but has no read delegate.
    struct Case {
        const char* params;
        const char* answer;
    } cases[] = {
        {"{tableId:1,index:0,count:0}", "{\"data\":[]}"},
        {"{tableId:1,index:15}", "{\"data\":[{\"index\":15,\"row\":{\"tag\":15}}]}"},
        {"{tableId:1,index:14,count:2}",
         "{\"data\":[{\"index\":14,\"row\":{\"tag\":14}},{\"index\":15,\"row\":{\"tag\":15}}]}"},
        {"{tableId:1,index:15,count:2}", "error 0xE12A: Index plus count is larger than maxIndex."},
        {"{tableId:1,index:1,count:1}", "error 0xE12A: Index is smaller than minIndex."},
        {"{tableId:1,index:2,count:0xFFFFFFFFFFFFFFFF}",
         "error 0xE12A: Index plus count is overflowed."},
        {"{tableId:2,index:0}", "error 0xE12B: Unknown table id."},
        {"{tableId:1}", "error 0xE11A: Missing mandatory argument."},
        {"{tableId:0,index:0}", "error 0xE13B: Cannot read table"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.call("table_read", c.params).json(), c.answer) << c.params;
}

TEST_F(TableBench, ReadIsCappedPerRequest) {
    // With the widest possible range, the index checks cannot refuse the request and only the row
    // cap can: 65536 rows are allowed and 65537 are not.
    tables.getTableInfo(1)->maxIndex = ~uint64_t(0);
    EXPECT_EQ(host.call("table_read", "{tableId:1,index:0,count:65537}").json(),
              "error 0xE12A: Count is larger than the number of rows one request may read.");
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(host.call("table_read", "{tableId:1,index:0,count:65536}").isError);
}

TEST_F(TableBench, WriteHandsRecordsToTheModel) {
    // An empty record list succeeds without counting as a state change.
    EXPECT_EQ(host.call("table_write", "{tableId:1,records:[]}").json(), "{}");
    EXPECT_EQ(host.stateChanges, 0);
    // A refused cell does not fail the call: both records reach the model, and the answer lists
    // the cell with its code, 57675, which is 0xE14B.
    EXPECT_EQ(host.call("table_write",
                        "{tableId:1,records:[{index:3,row:{tag:7}},{index:4,row:{bad:1}}]}")
                  .json(),
              "{\"error\":[{\"index\":4,\"name\":\"bad\",\"errorCode\":57675}]}");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].index, 3u);
    EXPECT_EQ(written[0].row.at("tag").toU64(), 7u);
    EXPECT_EQ(host.stateChanges, 1);

    writeCode = E_not_connected;
    EXPECT_EQ(host.call("table_write", "{tableId:1,records:[{index:3,row:{}}]}").json(),
              "error 0xE129: Cannot write table");
    // A failed write still counts as a state change, since the model may have taken some of the
    // records before it gave up.
    EXPECT_EQ(host.stateChanges, 2);
}

TEST_F(TableBench, WriteRefusesBadRecordsBeforeWritingAny) {
    // Two rows put a valid record ahead of the faulty one. Checking records one at a time while
    // writing would let that first record through, so the whole list has to be checked before the
    // model is called.
    struct Case {
        const char* params;
        const char* answer;
    } cases[] = {
        {"{tableId:1,records:[{index:3,row:{}},{index:4}]}",
         "error 0xE11A: Missing mandatory argument."},
        {"{tableId:1,records:[{row:{}}]}", "error 0xE11A: Missing mandatory argument."},
        {"{tableId:1,records:[{index:3,row:{}},{index:16,row:{}}]}",
         "error 0xE12A: Record index is outside [minIndex...maxIndex]."},
        {"{tableId:2,records:[]}", "error 0xE12B: Unknown table id."},
        {"{tableId:0,records:[{index:0,row:{}}]}", "error 0xE13B: Cannot write table"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.call("table_write", c.params).json(), c.answer) << c.params;
    // The fixture appends every record it is handed, so an empty list shows that none of the rows
    // reached it.
    EXPECT_TRUE(written.empty());
}

}  // namespace
