#pragma once
// Appends U64JSON values to a growable word buffer. Containers and messages are opened with a
// placeholder header and patched when closed; positions are kept as indices because the
// buffer moves when it grows.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviU64Json.h"
#include "protocol/orvi/OrviU64JsonKey.h"

namespace orvi {
namespace r0master {

class OrviValue;
class OrviU64JsonReader;
class OrviU64JsonWriter;

// An open array or object. Closing it (or destroying it while open) patches its header.
class OrviU64JsonWriterScope {
  public:
    OrviU64JsonWriterScope() = default;
    OrviU64JsonWriterScope(OrviU64JsonWriter& writer, bool isObject);
    OrviU64JsonWriterScope(OrviU64JsonWriterScope&& other) noexcept;
    OrviU64JsonWriterScope& operator=(OrviU64JsonWriterScope&& other) noexcept;
    OrviU64JsonWriterScope(const OrviU64JsonWriterScope&) = delete;
    OrviU64JsonWriterScope& operator=(const OrviU64JsonWriterScope&) = delete;
    ~OrviU64JsonWriterScope() { close(); }

    bool isOpen() const { return writer_ != nullptr; }
    OrviU64JsonWriter& writer() const { return *writer_; }
    size_t headerIndex() const { return headerIndex_; }

    // Objects: a member name (the caller appends the value), or name and value.
    void addMemberName(const std::string& name);
    void addMemberName(const OrviU64JsonKey& key);
    void addMember(const std::string& name, const OrviValue& value);
    void addMember(const OrviU64JsonKey& key, const OrviValue& value);
    void addMember(const OrviU64JsonKey& key, const std::string& value);
    void addMember(const OrviU64JsonKey& key, const char* value);
    void addMember(const OrviU64JsonKey& key, uint64_t value);
    void addMemberS64(const OrviU64JsonKey& key, int64_t value);
    void addMember(const OrviU64JsonKey& key, bool value);
    void addMember(const OrviU64JsonKey& key, const std::vector<uint64_t>& rawArray);
    void addMember(const OrviU64JsonKey& key, const std::vector<std::string>& strings);
    // Arrays: counts one element (the caller appends it), or appends one.
    void beginElement();
    void addElement(const OrviValue& value);
    void addElement(const std::string& value);

    void endObject() { close(); }
    void endArray() { close(); }
    void close();

  private:
    void countOne();

    OrviU64JsonWriter* writer_ = nullptr;
    size_t headerIndex_ = 0;
    bool isObject_ = false;
};

// An open request or notification: header placeholder, request id, target instId, method and
// the open params object whose first member is "instId".
class OrviRequestMessageWriter {
  public:
    OrviRequestMessageWriter() = default;
    OrviRequestMessageWriter(OrviRequestMessageWriter&& other) noexcept;
    OrviRequestMessageWriter& operator=(OrviRequestMessageWriter&& other) noexcept;
    OrviRequestMessageWriter(const OrviRequestMessageWriter&) = delete;
    OrviRequestMessageWriter& operator=(const OrviRequestMessageWriter&) = delete;
    ~OrviRequestMessageWriter();

    void beginRequestMessage(OrviU64JsonWriter& writer, const std::string& method,
                             uint64_t targetInstId);
    // Writes the request id into word 1 and makes the message a request (not a notification).
    void setRequestId(uint64_t id);
    OrviU64JsonWriterScope& params() { return params_; }
    bool isOpen() const { return writer_ != nullptr; }
    bool isNotification() const { return notification_; }
    void setNotification(bool notification) { notification_ = notification; }
    size_t headerIndex() const { return headerIndex_; }
    // Closes params and patches the header; a message of 2^48 words or more throws.
    void finishMessage();

  private:
    OrviU64JsonWriter* writer_ = nullptr;
    size_t headerIndex_ = 0;
    OrviU64JsonWriterScope params_;
    bool notification_ = true;
};

class OrviU64JsonWriter {
  public:
    OrviU64JsonWriter() = default;

    const uint64_t* data() const { return words_.data(); }
    uint64_t* data() { return words_.data(); }
    size_t size() const { return words_.size(); }
    bool empty() const { return words_.empty(); }
    uint64_t& operator[](size_t i) { return words_[i]; }
    uint64_t operator[](size_t i) const { return words_[i]; }
    const std::vector<uint64_t>& words() const { return words_; }
    std::vector<uint64_t> takeWords() { return std::move(words_); }
    void clear() { words_.clear(); }
    void truncate(size_t size) {
        if (size < words_.size()) words_.resize(size);
    }

    // Room for k more words, growing to k + 2 * used + 20 when short; returns the first new word.
    uint64_t* append(size_t k) {
        reserveFor(k);
        size_t old = words_.size();
        words_.resize(old + k);
        return words_.data() + old;
    }
    void appendWord(uint64_t w) {
        reserveFor(1);
        words_.push_back(w);
    }
    void appendWords(const uint64_t* w, size_t n) {
        if (n) std::memcpy(append(n), w, n * sizeof(uint64_t));
    }

    void writeU64(uint64_t v);
    void writeS64(int64_t v);
    void writeDouble(double v);
    void writeBool(bool v) { appendWord(v ? u64json::kTrue : u64json::kFalse); }
    void writeNull() { appendWord(u64json::kNull); }
    void writeString(const std::string& s) { writeString(s.data(), s.size()); }
    void writeString(const char* s, size_t n);
    void writeCString(const char* s) { writeString(s, s ? std::strlen(s) : 0); }
    void writeKey(const OrviU64JsonKey& key) { appendWords(key.words, key.count); }
    void writeStringArray(const std::vector<std::string>& strings);
    void writeU64Array(const std::vector<uint64_t>& words) {
        writeU64Array(words.data(), words.size());
    }
    void writeU64Array(const uint64_t* words, size_t count);
    void writeBytesAsU64Array(const void* bytes, size_t length);
    // header bits OR the length, then the bytes zero-padded.
    void writeLongStringWithHeader(const std::string& s, uint64_t headerBits);
    void writeValue(const OrviValue& value);

    OrviU64JsonWriterScope beginObject() { return OrviU64JsonWriterScope(*this, true); }
    OrviU64JsonWriterScope beginArray() { return OrviU64JsonWriterScope(*this, false); }

    OrviRequestMessageWriter beginRequestMessage(const std::string& method, uint64_t targetInstId);

    // Responses: header placeholder, all-ones request id, caller instId, code 0, null result.
    // The operations below take the header index that beginResponse returns.
    size_t beginResponse(uint64_t callerInstId);
    void setResponseRequestId(size_t header, uint64_t requestId) { words_[header + 1] = requestId; }
    // Error word 0 and the message cut back to the 4 fixed words, ready for the result value.
    void beginResult(size_t header);
    void setResult(size_t header, const OrviValue& value);
    void setError(size_t header, OrviErrorCode code, const std::string& message);
    void setError(size_t header, OrviErrorCode code, const std::string& message,
                  const OrviValue& data);
    void endResponse(size_t header);

    // Appends a copy of the object at the reader with the member at the dotted path replaced by
    // the given value words (members created as needed).
    void setMemberAtPath(OrviU64JsonReader& reader, const std::string& path,
                         const uint64_t* valueWords, size_t valueWordCount);

  private:
    void reserveFor(size_t k) {
        if (words_.capacity() - words_.size() < k) words_.reserve(k + 2 * words_.size() + 20);
    }

    std::vector<uint64_t> words_;
};

}  // namespace r0master
}  // namespace orvi
