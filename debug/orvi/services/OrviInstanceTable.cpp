#include "debug/orvi/services/OrviInstanceTable.h"

#include "debug/orvi/services/OrviInstanceServiceHost.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kName("name");
constexpr OrviU64JsonKey kDescription("description");
constexpr OrviU64JsonKey kTableId("tableId");
constexpr OrviU64JsonKey kColumns("columns");
constexpr OrviU64JsonKey kMinIndex("minIndex");
constexpr OrviU64JsonKey kMaxIndex("maxIndex");
constexpr OrviU64JsonKey kIndexFormatHint("indexFormatHint");
constexpr OrviU64JsonKey kFormatShort("formatShort");
constexpr OrviU64JsonKey kFormatLong("formatLong");
constexpr OrviU64JsonKey kType("type");
constexpr OrviU64JsonKey kBitWidth("bitWidth");
constexpr OrviU64JsonKey kRwMode("rwMode");
constexpr OrviU64JsonKey kFormat("format");
constexpr OrviU64JsonKey kIndex("index");
constexpr OrviU64JsonKey kRow("row");
constexpr OrviU64JsonKey kErrorCode("errorCode");
constexpr OrviU64JsonKey kData("data");
constexpr OrviU64JsonKey kError("error");
constexpr OrviU64JsonKey kCount("count");
constexpr OrviU64JsonKey kRecords("records");

void addIfNotEmpty(OrviU64JsonWriterScope& scope, const OrviU64JsonKey& key, const std::string& s) {
    if (!s.empty()) scope.addMember(key, s);
}

template <class T>
void writeList(OrviU64JsonWriter& writer, const std::vector<T>& list) {
    OrviU64JsonWriterScope array = writer.beginArray();
    for (const T& item : list) {
        array.beginElement();
        writeU64Json(writer, item);
    }
}
}  // namespace

void writeU64Json(OrviU64JsonWriter& writer, const TableColumnInfo& info) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kName, info.name);
    scope.addMember(kDescription, info.description);
    scope.addMember(kType, info.type);
    scope.addMember(kBitWidth, info.bitWidth);
    addIfNotEmpty(scope, kRwMode, info.rwMode);
    addIfNotEmpty(scope, kFormat, info.format);
    addIfNotEmpty(scope, kFormatShort, info.formatShort);
    addIfNotEmpty(scope, kFormatLong, info.formatLong);
}

void writeU64Json(OrviU64JsonWriter& writer, const TableInfo& info) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kName, info.name);
    scope.addMember(kDescription, info.description);
    scope.addMember(kTableId, info.tableId);
    scope.addMemberName(kColumns);
    writeList(writer, info.columns);
    scope.addMember(kMinIndex, info.minIndex);
    scope.addMember(kMaxIndex, info.maxIndex);
    addIfNotEmpty(scope, kIndexFormatHint, info.indexFormatHint);
    addIfNotEmpty(scope, kFormatShort, info.formatShort);
    addIfNotEmpty(scope, kFormatLong, info.formatLong);
}

void writeU64Json(OrviU64JsonWriter& writer, const TableRecord& record) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kIndex, record.index);
    scope.addMemberName(kRow);
    writeObjectMap(writer, record.row);
}

void writeU64Json(OrviU64JsonWriter& writer, const TableWriteError& error) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kIndex, error.index);
    scope.addMember(kName, error.name);
    scope.addMemberS64(kErrorCode, error.errorCode);
}

void writeU64Json(OrviU64JsonWriter& writer, const TableReadResult& result) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMemberName(kData);
    writeList(writer, result.data);
    if (!result.error.empty()) {
        scope.addMemberName(kError);
        writeList(writer, result.error);
    }
}

void writeU64Json(OrviU64JsonWriter& writer, const TableWriteResult& result) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    if (!result.error.empty()) {
        scope.addMemberName(kError);
        writeList(writer, result.error);
    }
}

void readU64Json(OrviU64JsonReader& reader, TableRecord& record) {
    OrviU64JsonObjectReader object = reader.openObject();
    if (!object.findMember(kIndex) || !object.findMember(kRow))
        throw OrviErrorExceptionString(E_missing_mandatory_argument, kMissingMandatoryArgumentText,
                                       std::string());
    object.getU64(kIndex, record.index);
    object.getMap(kRow, record.row);
    object.skipToEnd();
}

OrviInstanceTable::OrviInstanceTable(OrviServiceHost* instance) {
    if (instance) attachTo(*instance);
}

OrviInstanceTable::OrviInstanceTable(OrviInstance& instance) { attachTo(instance); }

void OrviInstanceTable::attachTo(OrviInstance& instance) {
    ownedHost_.reset(new OrviInstanceServiceHost(instance));
    attachTo(*ownedHost_);
}

void OrviInstanceTable::attachTo(OrviServiceHost& instance) {
    instance_ = &instance;
    instance.registerFunction("table_getList", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) { getList(r); }));
    instance.registerFunction("table_read", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) { read(r); }));
    instance.registerFunction("table_write", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) { write(r); }));
}

TableInfo& OrviInstanceTable::addTableInfo(const std::string& name) {
    tables_.emplace_back();
    TableInfo& info = tables_.back();
    info.name = name;
    info.tableId = tables_.size() - 1;
    info.readDelegate = defaultRead_;
    info.writeDelegate = defaultWrite_;
    return info;
}

void OrviInstanceTable::getList(OrviServiceRequest& request) {
    OrviU64JsonWriter& w = request.beginResult();
    OrviU64JsonWriterScope array = w.beginArray();
    for (const TableInfo& info : tables_) {
        array.beginElement();
        writeU64Json(w, info);
    }
}

TableInfo& OrviInstanceTable::requireTable(OrviServiceRequest& request) {
    uint64_t tableId = request.getArgU64(kTableId);
    if (tableId >= tables_.size()) throw orviServiceError(E_unknown_table_id, kUnknownTableId);
    return tables_[tableId];
}

void OrviInstanceTable::read(OrviServiceRequest& request) {
    TableInfo& table = requireTable(request);
    uint64_t index = request.getArgU64(kIndex);
    uint64_t count = 1;
    request.getOptionalArgU64(kCount, count);
    TableReadResult result;
    if (count != 0) {
        if (index < table.minIndex) throw orviServiceError(E_index_out_of_range, kIndexBelowMin);
        if (~uint64_t(0) - count < index)
            throw orviServiceError(E_index_out_of_range, kIndexCountOverflow);
        if (index + count - 1 > table.maxIndex)
            throw orviServiceError(E_index_out_of_range, kIndexAboveMax);
        if (count > kMaxReadCount) throw orviServiceError(E_index_out_of_range, kCountTooLarge);
        OrviErrorCode code = table.readDelegate(table, index, count, result);
        if (code != E_ok) throw orviServiceError(code, kCannotRead);
    }
    writeU64Json(request.beginResult(), result);
}

void OrviInstanceTable::write(OrviServiceRequest& request) {
    TableInfo& table = requireTable(request);
    std::vector<TableRecord> records;
    {
        OrviU64JsonReader value = request.requireArg(kRecords);
        OrviServiceRequest::readArgument("records", [&] {
            // An empty list may come in the raw word-array form.
            if (!value.atEnd() && *value.cur == u64json::kRawArray) return;
            OrviU64JsonArrayReader array = value.openArray();
            while (array.nextElement()) {
                TableRecord record;
                readU64Json(value, record);
                records.push_back(std::move(record));
            }
        });
    }
    TableWriteResult result;
    if (!records.empty()) {
        // Every row must lie in the table before the model sees any of them.
        for (const TableRecord& r : records)
            if (r.index < table.minIndex || r.index > table.maxIndex)
                throw orviServiceError(E_index_out_of_range, kRecordIndexOutOfRange);
        OrviErrorCode code = table.writeDelegate(table, records, result.error);
        if (instance_) instance_->notifyStateChanged();
        if (code != E_ok) throw orviServiceError(code, kCannotWrite);
    }
    writeU64Json(request.beginResult(), result);
}

}  // namespace r0master
}  // namespace orvi
