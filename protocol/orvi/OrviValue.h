#pragma once
// The dynamically typed value of the Orvi layer. Scalars are held directly; arrays, objects and
// whole messages are held as their U64JSON words, so they pass through without being decoded.
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace orvi {
namespace r0master {

class OrviU64JsonReader;
class OrviU64JsonWriter;

class OrviValue {
  public:
    enum Type : int32_t {
        Null = 0,
        Boolean = 1,
        NumberU64 = 2,
        NumberS64 = 3,
        NumberDouble = 4,
        String = 5,
        Array = 6,
        Object = 7,
        Message = 8,
    };

    OrviValue() = default;
    OrviValue(int32_t v)
        : type_(NumberS64), number_(static_cast<uint64_t>(static_cast<int64_t>(v))) {}
    // Other arithmetic types would convert silently (a bool to NumberS64, a wide number
    // narrowed): use fromBool, fromU64, fromS64 or fromDouble.
    template <class T, class = std::enable_if_t<std::is_arithmetic<T>::value &&
                                                !std::is_same<T, int32_t>::value>>
    OrviValue(T) = delete;
    explicit OrviValue(std::string text) : type_(String), text_(std::move(text)) {}
    explicit OrviValue(const char* text) : type_(String), text_(text ? text : "") {}

    static OrviValue fromBool(bool v);
    static OrviValue fromU64(uint64_t v);
    static OrviValue fromS64(int64_t v);
    static OrviValue fromDouble(double v);
    static OrviValue fromString(std::string v) { return OrviValue(std::move(v)); }

    OrviValue& operator=(bool v);
    OrviValue& operator=(uint64_t v);
    OrviValue& operator=(double v);
    void setNull() { type_ = Null; }
    void setString(std::string text);

    Type getType() const { return type_; }
    bool isNull() const { return type_ == Null; }
    // The raw 64 bits: the Boolean, the integer or the bits of the double.
    uint64_t getNumber() const { return number_; }

    // Checked conversions; a mismatch throws OrviErrorTypeMismatch with data {name:""}.
    const std::string& toString() const;
    bool toBool() const;
    uint64_t toU64() const;
    int64_t toS64() const;
    double toDouble() const;

    bool isEmpty() const;
    bool isTrue() const { return !isEmpty(); }
    // A String is parsed as a Boolean text (the default when it does not parse); others: isTrue.
    bool getBoolLenient(bool defaultValue) const;

    // U64JSON words of an Array, Object or Message.
    const uint64_t* getU64JsonDataForObjectOrArray(size_t& wordCount) const;
    void setU64JsonDataForObjectOrArray(Type type, const uint64_t* words, size_t wordCount);
    void setU64ArrayFromBytes(const void* bytes, size_t length);
    void setU64Array(const std::vector<uint64_t>& words);
    // An Array value read as a list of words (raw or element form).
    void getU64Array(std::vector<uint64_t>& out) const;

    bool operator==(const OrviValue& other) const;
    bool operator!=(const OrviValue& other) const { return !(*this == other); }

  private:
    Type type_ = Null;
    uint64_t number_ = 0;
    std::string text_;             // String
    std::vector<uint64_t> words_;  // Array, Object, Message
};

using OrviValueMap = std::map<std::string, OrviValue>;

void readValue(OrviU64JsonReader& reader, OrviValue& value);
OrviValue readValueFromWords(const void* begin, const void* end);
void writeValue(OrviU64JsonWriter& writer, const OrviValue& value);
// Opens an object and stores every member (the map is cleared; a later duplicate wins).
void readObjectMap(OrviU64JsonReader& reader, OrviValueMap& map);
// An object of the map's members in key order.
void writeObjectMap(OrviU64JsonWriter& writer, const OrviValueMap& map);

}  // namespace r0master
}  // namespace orvi
