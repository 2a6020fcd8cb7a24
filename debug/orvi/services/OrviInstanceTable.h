#pragma once
// The table add-on of an Orvi instance: tables of a model (cache lines, TLB entries, queues)
// that a debugger peeks and pokes row by row through table_getList, table_read and table_write.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviDelegate.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

struct TableColumnInfo {
    std::string name;
    std::string description;
    std::string format;
    // "NumberU64", "NumberU64[]", "Boolean", ...
    std::string type;
    uint64_t bitWidth = 0;
    std::string formatShort;
    std::string formatLong;
    // "r", "w", "rw" or empty.
    std::string rwMode;
};

struct TableRecord {
    uint64_t index = ~uint64_t(0);
    // Column name to value; a row may carry a subset of the columns.
    OrviValueMap row;
};

struct TableWriteError {
    uint64_t index = 0;
    std::string name;
    int64_t errorCode = 0;
};

struct TableReadResult {
    std::vector<TableRecord> data;
    std::vector<TableWriteError> error;
};

struct TableWriteResult {
    std::vector<TableWriteError> error;
};

struct TableInfo;
using TableReadDelegate = OrviDelegate<const TableInfo&, uint64_t, uint64_t, TableReadResult&>;
using TableWriteDelegate =
    OrviDelegate<const TableInfo&, const std::vector<TableRecord>&, std::vector<TableWriteError>&>;

struct TableInfo {
    std::string name;
    std::string description;
    uint64_t tableId = 0;
    std::vector<TableColumnInfo> columns;
    uint64_t minIndex = 0;
    uint64_t maxIndex = ~uint64_t(0);
    std::string indexFormatHint;
    std::string formatShort;
    std::string formatLong;
    TableReadDelegate readDelegate;
    TableWriteDelegate writeDelegate;
};

void writeU64Json(OrviU64JsonWriter& writer, const TableColumnInfo& info);
void writeU64Json(OrviU64JsonWriter& writer, const TableInfo& info);
void writeU64Json(OrviU64JsonWriter& writer, const TableRecord& record);
void writeU64Json(OrviU64JsonWriter& writer, const TableWriteError& error);
void writeU64Json(OrviU64JsonWriter& writer, const TableReadResult& result);
void writeU64Json(OrviU64JsonWriter& writer, const TableWriteResult& result);
// Both members are required: a missing one throws E_missing_mandatory_argument.
void readU64Json(OrviU64JsonReader& reader, TableRecord& record);

class OrviInstance;

class OrviInstanceTable : public OrviInstanceAddOn {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot = OrviInstanceServices::kTable;
    static constexpr const char* kOwnerTypeName = "OrviInstanceTable";
    // Rows one table_read may ask for; bounds the answer a single request can make us build.
    static constexpr uint64_t kMaxReadCount = uint64_t(1) << 16;

    static constexpr const char* kUnknownTableId = "Unknown table id.";
    static constexpr const char* kIndexBelowMin = "Index is smaller than minIndex.";
    static constexpr const char* kIndexCountOverflow = "Index plus count is overflowed.";
    static constexpr const char* kIndexAboveMax = "Index plus count is larger than maxIndex.";
    static constexpr const char* kCountTooLarge =
        "Count is larger than the number of rows one request may read.";
    static constexpr const char* kRecordIndexOutOfRange =
        "Record index is outside [minIndex...maxIndex].";
    static constexpr const char* kCannotRead = "Cannot read table";
    static constexpr const char* kCannotWrite = "Cannot write table";

    explicit OrviInstanceTable(OrviServiceHost* instance = nullptr);
    // Attached to an Orvi instance (the add-on holder's creator).
    explicit OrviInstanceTable(OrviInstance& instance);
    OrviInstanceTable(const OrviInstanceTable&) = delete;
    OrviInstanceTable& operator=(const OrviInstanceTable&) = delete;

    void attachTo(OrviServiceHost& instance);
    void attachTo(OrviInstance& instance);
    OrviServiceHost* getInstance() const { return instance_; }

    // A new table with the current default delegates, for the owner to fill.
    TableInfo& addTableInfo(const std::string& name);
    size_t getTableCount() const { return tables_.size(); }
    TableInfo* getTableInfo(uint64_t tableId) {
        return tableId < tables_.size() ? &tables_[tableId] : nullptr;
    }
    void setDefaultReadDelegate(const TableReadDelegate& d) { defaultRead_ = d; }
    void setDefaultWriteDelegate(const TableWriteDelegate& d) { defaultWrite_ = d; }

  private:
    void getList(OrviServiceRequest& request);
    void read(OrviServiceRequest& request);
    void write(OrviServiceRequest& request);
    TableInfo& requireTable(OrviServiceRequest& request);

    std::unique_ptr<OrviServiceHost> ownedHost_;
    OrviServiceHost* instance_ = nullptr;
    std::deque<TableInfo> tables_;
    TableReadDelegate defaultRead_;
    TableWriteDelegate defaultWrite_;
};

}  // namespace r0master
}  // namespace orvi
