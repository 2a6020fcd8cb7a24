#include "protocol/orvi/OrviU64JsonWriter.h"

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

using namespace u64json;

// ---- scope ----

OrviU64JsonWriterScope::OrviU64JsonWriterScope(OrviU64JsonWriter& writer, bool isObject)
    : writer_(&writer), headerIndex_(writer.size()), isObject_(isObject) {
    uint64_t* w = writer.append(2);
    w[0] = kPlaceholder;
    w[1] = 0;
}

OrviU64JsonWriterScope::OrviU64JsonWriterScope(OrviU64JsonWriterScope&& other) noexcept
    : writer_(other.writer_), headerIndex_(other.headerIndex_), isObject_(other.isObject_) {
    other.writer_ = nullptr;
}

OrviU64JsonWriterScope& OrviU64JsonWriterScope::operator=(OrviU64JsonWriterScope&& other) noexcept {
    if (this != &other) {
        close();
        writer_ = other.writer_;
        headerIndex_ = other.headerIndex_;
        isObject_ = other.isObject_;
        other.writer_ = nullptr;
    }
    return *this;
}

void OrviU64JsonWriterScope::countOne() { ++(*writer_)[headerIndex_ + 1]; }

void OrviU64JsonWriterScope::addMemberName(const std::string& name) {
    writer_->writeString(name);
    countOne();
}

void OrviU64JsonWriterScope::addMemberName(const OrviU64JsonKey& key) {
    writer_->writeKey(key);
    countOne();
}

void OrviU64JsonWriterScope::addMember(const std::string& name, const OrviValue& value) {
    addMemberName(name);
    writer_->writeValue(value);
}

void OrviU64JsonWriterScope::addMember(const OrviU64JsonKey& key, const OrviValue& value) {
    addMemberName(key);
    writer_->writeValue(value);
}

void OrviU64JsonWriterScope::addMember(const OrviU64JsonKey& key, const std::string& value) {
    addMemberName(key);
    writer_->writeString(value);
}

void OrviU64JsonWriterScope::addMember(const OrviU64JsonKey& key, const char* value) {
    addMemberName(key);
    writer_->writeCString(value);
}

void OrviU64JsonWriterScope::addMember(const OrviU64JsonKey& key, uint64_t value) {
    addMemberName(key);
    writer_->writeU64(value);
}

void OrviU64JsonWriterScope::addMemberS64(const OrviU64JsonKey& key, int64_t value) {
    addMemberName(key);
    writer_->writeS64(value);
}

void OrviU64JsonWriterScope::addMember(const OrviU64JsonKey& key, bool value) {
    addMemberName(key);
    writer_->writeBool(value);
}

void OrviU64JsonWriterScope::addMember(const OrviU64JsonKey& key,
                                       const std::vector<uint64_t>& rawArray) {
    addMemberName(key);
    writer_->writeU64Array(rawArray);
}

void OrviU64JsonWriterScope::addMember(const OrviU64JsonKey& key,
                                       const std::vector<std::string>& strings) {
    addMemberName(key);
    writer_->writeStringArray(strings);
}

void OrviU64JsonWriterScope::beginElement() { countOne(); }

void OrviU64JsonWriterScope::addElement(const OrviValue& value) {
    countOne();
    writer_->writeValue(value);
}

void OrviU64JsonWriterScope::addElement(const std::string& value) {
    countOne();
    writer_->writeString(value);
}

void OrviU64JsonWriterScope::close() {
    if (!writer_) return;
    uint64_t size = writer_->size() - headerIndex_;
    (*writer_)[headerIndex_] = (size & kLow60) | (isObject_ ? kObject : kArray);
    writer_ = nullptr;
}

// ---- request message writer ----

OrviRequestMessageWriter::OrviRequestMessageWriter(OrviRequestMessageWriter&& other) noexcept
    : writer_(other.writer_),
      headerIndex_(other.headerIndex_),
      params_(std::move(other.params_)),
      notification_(other.notification_) {
    other.writer_ = nullptr;
}

OrviRequestMessageWriter& OrviRequestMessageWriter::operator=(
    OrviRequestMessageWriter&& other) noexcept {
    if (this != &other) {
        if (writer_) {
            try {
                finishMessage();
            } catch (...) {
            }
        }
        writer_ = other.writer_;
        headerIndex_ = other.headerIndex_;
        params_ = std::move(other.params_);
        notification_ = other.notification_;
        other.writer_ = nullptr;
    }
    return *this;
}

OrviRequestMessageWriter::~OrviRequestMessageWriter() {
    if (writer_) {
        try {
            finishMessage();
        } catch (...) {
            // A message too large to finish keeps its placeholder header, which readers reject.
        }
    }
}

namespace {
constexpr OrviU64JsonKey kInstIdKey("instId");
}

void OrviRequestMessageWriter::beginRequestMessage(OrviU64JsonWriter& writer,
                                                   const std::string& method,
                                                   uint64_t targetInstId) {
    writer_ = &writer;
    headerIndex_ = writer.size();
    notification_ = true;
    uint64_t* w = writer.append(3);
    w[0] = kPlaceholder;
    w[1] = 0;
    w[2] = targetInstId;
    writer.writeString(method);
    params_ = writer.beginObject();
    params_.addMember(kInstIdKey, targetInstId);
}

void OrviRequestMessageWriter::setRequestId(uint64_t id) {
    (*writer_)[headerIndex_ + 1] = id;
    notification_ = false;
}

void OrviRequestMessageWriter::finishMessage() {
    if (!writer_) return;
    params_.close();
    uint64_t length = writer_->size() - headerIndex_;
    if (length >= kMessageLimit)
        throw OrviInternalError("U64JSON encoding error: message too large");
    (*writer_)[headerIndex_] = messageHeader(notification_ ? kNotification : kRequest, length);
    writer_ = nullptr;
}

// ---- writer ----

void OrviU64JsonWriter::writeU64(uint64_t v) {
    if (v < kCompactLimit || v >= kHighCompact) {
        appendWord(v);
    } else {
        uint64_t* w = append(2);
        w[0] = kEscapedU64;
        w[1] = v;
    }
}

void OrviU64JsonWriter::writeS64(int64_t v) {
    const int64_t limit = int64_t(kCompactLimit);
    if (v >= 0 && v < limit) {
        appendWord(uint64_t(v));
    } else if (v < 0 && v >= -limit) {
        appendWord(uint64_t(v) & kNegativeMask);
    } else {
        uint64_t* w = append(2);
        w[0] = kEscapedS64;
        w[1] = uint64_t(v);
    }
}

void OrviU64JsonWriter::writeDouble(double v) {
    uint64_t* w = append(2);
    w[0] = kDouble;
    std::memcpy(&w[1], &v, sizeof v);
}

void OrviU64JsonWriter::writeString(const char* s, size_t n) {
    bool shortForm = n <= 6 || (n <= 255 && static_cast<signed char>(s[6]) >= 0x20);
    if (shortForm) {
        size_t count = n / 8 + 1;
        uint64_t* w = append(count);
        w[count - 1] = 0;
        w[0] = uint64_t(n) | kShortString;
        std::memcpy(reinterpret_cast<char*>(w) + 1, s, n);
    } else {
        size_t count = (n + 7) / 8;
        uint64_t* w = append(count + 1);
        w[0] = kLongString | (uint64_t(n) & kLow56);
        if (count) {
            w[count] = 0;
            std::memcpy(w + 1, s, n);
        }
    }
}

void OrviU64JsonWriter::writeStringArray(const std::vector<std::string>& strings) {
    OrviU64JsonWriterScope scope = beginArray();
    for (const std::string& s : strings) scope.addElement(s);
}

void OrviU64JsonWriter::writeU64Array(const uint64_t* words, size_t count) {
    appendWord(kRawArray | (uint64_t(count) & kLow60));
    appendWords(words, count);
}

void OrviU64JsonWriter::writeBytesAsU64Array(const void* bytes, size_t length) {
    size_t count = (length + 7) / 8;
    uint64_t* w = append(count + 1);
    w[0] = kRawArray | uint64_t(count);
    if (count) {
        w[count] = 0;
        std::memcpy(w + 1, bytes, length);
    }
}

void OrviU64JsonWriter::writeLongStringWithHeader(const std::string& s, uint64_t headerBits) {
    size_t n = s.size();
    size_t count = (n + 7) / 8;
    uint64_t* w = append(count + 1);
    w[0] = headerBits | uint64_t(n);
    if (count) {
        w[count] = 0;
        std::memcpy(w + 1, s.data(), n);
    }
}

void OrviU64JsonWriter::writeValue(const OrviValue& value) { r0master::writeValue(*this, value); }

OrviRequestMessageWriter OrviU64JsonWriter::beginRequestMessage(const std::string& method,
                                                                uint64_t targetInstId) {
    OrviRequestMessageWriter m;
    m.beginRequestMessage(*this, method, targetInstId);
    return m;
}

size_t OrviU64JsonWriter::beginResponse(uint64_t callerInstId) {
    size_t header = size();
    uint64_t* w = append(5);
    w[0] = kPlaceholder;
    w[1] = ~uint64_t(0);
    w[2] = callerInstId;
    w[3] = 0;
    w[4] = kNull;
    return header;
}

void OrviU64JsonWriter::beginResult(size_t header) {
    words_[header + 3] = 0;
    truncate(header + 4);
}

void OrviU64JsonWriter::setResult(size_t header, const OrviValue& value) {
    beginResult(header);
    writeValue(value);
}

void OrviU64JsonWriter::setError(size_t header, OrviErrorCode code, const std::string& message) {
    words_[header + 3] = uint64_t(int64_t(code));
    truncate(header + 4);
    writeString(message);
}

void OrviU64JsonWriter::setError(size_t header, OrviErrorCode code, const std::string& message,
                                 const OrviValue& data) {
    setError(header, code, message);
    writeValue(data);
}

void OrviU64JsonWriter::endResponse(size_t header) {
    uint64_t length = size() - header;
    if (length >= kMessageLimit)
        throw OrviInternalError("U64JSON encoding error: message too large");
    words_[header] = messageHeader(kResponse, length);
}

// ---- setMemberAtPath ----

namespace {
void writeNewPath(OrviU64JsonWriter& w, const std::vector<std::string>& names, size_t level,
                  const uint64_t* value, size_t n) {
    if (level == names.size()) {
        w.appendWords(value, n);
        return;
    }
    OrviU64JsonWriterScope scope = w.beginObject();
    scope.addMemberName(names[level]);
    writeNewPath(w, names, level + 1, value, n);
}

void copyReplacing(OrviU64JsonWriter& w, OrviU64JsonReader& r,
                   const std::vector<std::string>& names, size_t level, const uint64_t* value,
                   size_t n) {
    if (level == names.size()) {
        r.skipValue();
        w.appendWords(value, n);
        return;
    }
    if (r.peekType() != OrviValue::Object) {
        r.skipValue();
        writeNewPath(w, names, level, value, n);
        return;
    }
    OrviU64JsonObjectReader obj = r.openObject();
    OrviU64JsonWriterScope scope = w.beginObject();
    bool found = false;
    std::string name;
    while (obj.nextMemberName(name)) {
        scope.addMemberName(name);
        if (!found && name == names[level]) {
            found = true;
            copyReplacing(w, r, names, level + 1, value, n);
        } else {
            const uint64_t* begin = r.cur;
            r.skipValue();
            w.appendWords(begin, size_t(r.cur - begin));
        }
    }
    if (!found) {
        scope.addMemberName(names[level]);
        writeNewPath(w, names, level + 1, value, n);
    }
    obj.skipToEnd();
}
}  // namespace

void OrviU64JsonWriter::setMemberAtPath(OrviU64JsonReader& reader, const std::string& path,
                                        const uint64_t* valueWords, size_t valueWordCount) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        size_t dot = path.find('.', start);
        names.push_back(
            path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    copyReplacing(*this, reader, names, 0, valueWords, valueWordCount);
}

}  // namespace r0master
}  // namespace orvi
