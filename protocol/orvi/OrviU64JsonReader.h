#pragma once
// Typed reads over U64JSON words. A reader is a cursor and an end over a buffer it does not
// own; every read checks the end of the data, so no length in the data is trusted.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviU64Json.h"
#include "protocol/orvi/OrviU64JsonKey.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

class OrviU64JsonObjectReader;
class OrviU64JsonArrayReader;

class OrviU64JsonReader {
  public:
    OrviU64JsonReader() = default;
    OrviU64JsonReader(const uint64_t* begin, const uint64_t* end) : cur(begin), end(end) {}
    // Over one value: the end follows from its first word (for words produced in-process).
    explicit OrviU64JsonReader(const uint64_t* value);
    // Over a byte range, truncated to whole words.
    static OrviU64JsonReader fromBytes(const void* begin, const void* end);
    // Over the stored words of an Array or Object value.
    explicit OrviU64JsonReader(const OrviValue& value) { init(value); }
    void init(const OrviValue& value);

    size_t remaining() const { return size_t(end - cur); }
    bool atEnd() const { return cur >= end; }

    OrviValue::Type peekType() const;
    // Size of the value at the cursor; throws when it is invalid or passes the end.
    uint64_t currentValueSize() const;
    void skipValue();

    // A reader spanning exactly the next value; the cursor moves past it.
    OrviU64JsonReader nextValueReader() {
        const uint64_t* begin = cur;
        skipValue();
        return OrviU64JsonReader(begin, cur);
    }

    uint64_t readU64();
    int64_t readS64();
    double readDouble();
    bool readBool();
    void readNull();
    std::string readString();
    void readString(std::string& out) { out = readString(); }
    // The string's bytes in place (no copy): valid while the buffer lives.
    void readStringView(const char*& data, size_t& length);
    void readU64Array(std::vector<uint64_t>& out);

    OrviU64JsonObjectReader openObject();
    OrviU64JsonArrayReader openArray();
    // Check a message header at the cursor; the returned reader spans the message and the
    // cursor moves past it.
    OrviU64JsonReader openRequest();
    OrviU64JsonReader openResponse();

    const uint64_t* cur = nullptr;
    const uint64_t* end = nullptr;

  private:
    friend class OrviU64JsonObjectReader;
    void readStringViewImpl(const char*& data, size_t& length, bool asMemberName);
    [[noreturn]] void typeMismatch(const char* message, const uint64_t* start);
    // Checks the header of an object (nibble 0xB) or array (0xA) at the cursor and moves the
    // cursor to its first element; gives the element count and the container's end.
    uint64_t openContainer(unsigned kind, const char* expected, const char* tooLong,
                           const char* malformed, const uint64_t*& containerEnd);
};

[[noreturn]] void throwOutOfData();

class OrviU64JsonObjectReader {
  public:
    OrviU64JsonObjectReader(OrviU64JsonReader& reader, uint64_t count, const uint64_t* end)
        : reader_(&reader), count_(count), end_(end), first_(reader.cur) {}
    OrviU64JsonObjectReader(const OrviU64JsonObjectReader&) = delete;
    OrviU64JsonObjectReader(OrviU64JsonObjectReader&& other) noexcept = default;

    uint64_t memberCount() const { return count_; }
    const uint64_t* objectEnd() const { return end_; }
    OrviU64JsonReader& reader() const { return *reader_; }

    // Positions the cursor on the member's value. Lookups start at the first member each time.
    bool findMember(const OrviU64JsonKey& key);
    bool findMember(const std::string& name);
    // In order: the next member's name and value; false at the end.
    bool nextMember(std::string& name, OrviValue& value);
    bool nextMemberName(std::string& name);
    // Leaves the cursor at the end of the object.
    void skipToEnd() { reader_->cur = end_; }

    void getString(const OrviU64JsonKey& key, std::string& out);
    void getU64(const OrviU64JsonKey& key, uint64_t& out);
    void getS64(const OrviU64JsonKey& key, int64_t& out);
    void getBool(const OrviU64JsonKey& key, bool& out);
    void getValue(const OrviU64JsonKey& key, OrviValue& out);
    void getMap(const OrviU64JsonKey& key, OrviValueMap& out);
    void getU64Array(const OrviU64JsonKey& key, std::vector<uint64_t>& out);
    bool getOptionalString(const OrviU64JsonKey& key, std::string& out);
    bool getOptionalU64(const OrviU64JsonKey& key, uint64_t& out);
    bool getOptionalBool(const OrviU64JsonKey& key, bool& out);
    bool getOptionalValue(const OrviU64JsonKey& key, OrviValue& out);
    // With a default stored when absent; present tells which.
    void getOptionalString(const OrviU64JsonKey& key, std::string& out,
                           const std::string& defaultValue, bool& present);
    void getOptionalBool(const OrviU64JsonKey& key, bool& out, bool defaultValue, bool& present);

    // Records: each element read by readU64Json(OrviU64JsonReader&, T&) of the record type.
    template <class T>
    void getRecordArray(const OrviU64JsonKey& key, std::vector<T>& out);
    template <class T>
    void getOptionalRecordArray(const OrviU64JsonKey& key, std::vector<T>& out,
                                const std::vector<T>& defaultValue, bool& present);

    // Runs read() on the member's value; a type mismatch gets its data naming the member.
    template <class Fn>
    void readMember(const OrviU64JsonKey& key, Fn read) {
        try {
            read();
        } catch (OrviErrorTypeMismatch& e) {
            e.setData(orviMemberNameText(key.name()));
            throw;
        }
    }

  private:
    template <class T>
    void readRecords(const OrviU64JsonKey& key, std::vector<T>& out);
    // Moves past the member name at the cursor, checked against the object's end.
    void skipName();
    void skipMemberValue();

    OrviU64JsonReader* reader_;
    uint64_t count_;
    const uint64_t* end_;
    const uint64_t* first_;
    uint64_t nextIndex_ = 0;
};

class OrviU64JsonArrayReader {
  public:
    OrviU64JsonArrayReader(OrviU64JsonReader& reader, uint64_t count, const uint64_t* end)
        : reader_(&reader), count_(count), end_(end), first_(reader.cur) {}

    uint64_t elementCount() const { return count_; }
    const uint64_t* arrayEnd() const { return end_; }
    OrviU64JsonReader& reader() const { return *reader_; }
    // True while elements remain; the cursor is then on the next element, which the caller reads.
    bool nextElement();
    void skipToEnd() { reader_->cur = end_; }

  private:
    OrviU64JsonReader* reader_;
    uint64_t count_;
    const uint64_t* end_;
    const uint64_t* first_;
    uint64_t nextIndex_ = 0;
};

template <class T>
void OrviU64JsonObjectReader::readRecords(const OrviU64JsonKey& key, std::vector<T>& out) {
    readMember(key, [&] {
        OrviU64JsonArrayReader array = reader_->openArray();
        out.clear();
        while (array.nextElement()) {
            T record;
            readU64Json(*reader_, record);
            out.push_back(std::move(record));
        }
        array.skipToEnd();
    });
}

template <class T>
void OrviU64JsonObjectReader::getRecordArray(const OrviU64JsonKey& key, std::vector<T>& out) {
    if (!findMember(key)) throw OrviErrorUnknownMember(key);
    readRecords(key, out);
}

template <class T>
void OrviU64JsonObjectReader::getOptionalRecordArray(const OrviU64JsonKey& key, std::vector<T>& out,
                                                     const std::vector<T>& defaultValue,
                                                     bool& present) {
    present = findMember(key);
    if (!present) {
        out = defaultValue;
        return;
    }
    readRecords(key, out);
}

}  // namespace r0master
}  // namespace orvi
