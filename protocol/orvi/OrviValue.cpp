#include "protocol/orvi/OrviValue.h"

#include <cstring>

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviStringHelpers.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

using namespace u64json;

namespace {
[[noreturn]] void mismatch(const char* message) {
    throw OrviErrorTypeMismatch(message, std::string());
}

double bitsToDouble(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

uint64_t doubleToBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof d);
    return bits;
}
}  // namespace

OrviValue OrviValue::fromBool(bool v) {
    OrviValue value;
    value = v;
    return value;
}

OrviValue OrviValue::fromU64(uint64_t v) {
    OrviValue value;
    value = v;
    return value;
}

OrviValue OrviValue::fromS64(int64_t v) {
    OrviValue value;
    value.type_ = NumberS64;
    value.number_ = uint64_t(v);
    return value;
}

OrviValue OrviValue::fromDouble(double v) {
    OrviValue value;
    value = v;
    return value;
}

OrviValue& OrviValue::operator=(bool v) {
    type_ = Boolean;
    number_ = v ? 1 : 0;
    return *this;
}

OrviValue& OrviValue::operator=(uint64_t v) {
    type_ = NumberU64;
    number_ = v;
    return *this;
}

OrviValue& OrviValue::operator=(double v) {
    type_ = NumberDouble;
    number_ = doubleToBits(v);
    return *this;
}

void OrviValue::setString(std::string text) {
    type_ = String;
    number_ = 0;
    text_ = std::move(text);
    words_.clear();
}

const std::string& OrviValue::toString() const {
    if (type_ != String) mismatch("Not implicitly converting non-String to String.");
    return text_;
}

bool OrviValue::toBool() const {
    switch (type_) {
        case Boolean:
            return number_ != 0;
        case NumberU64:
        case NumberS64:
            if (number_ > 1) mismatch("Not implicitly converting non-0/1 integer to bool.");
            return number_ == 1;
        default:
            mismatch("Not implicitly converting Null/String/Array/Object/NumberDouble to bool.");
    }
}

uint64_t OrviValue::toU64() const {
    switch (type_) {
        case Boolean:
        case NumberU64:
            return number_;
        case NumberS64:
            if (int64_t(number_) < 0)
                mismatch("Not implicitly converting negative integer to NumberU64.");
            return number_;
        default:
            mismatch(
                "Not implicitly converting Null/String/Array/Object/NumberDouble to NumberU64.");
    }
}

int64_t OrviValue::toS64() const {
    switch (type_) {
        case Boolean:
        case NumberS64:
            return int64_t(number_);
        case NumberU64:
            if (number_ >= (uint64_t(1) << 63))
                mismatch("Not implicitly converting high positive integer to NumberS64.");
            return int64_t(number_);
        default:
            mismatch(
                "Not implicitly converting Null/String/Array/Object/NumberDouble to NumberS64.");
    }
}

double OrviValue::toDouble() const {
    switch (type_) {
        case Boolean:
        case NumberS64:
            return double(int64_t(number_));
        case NumberU64:
            return double(number_);
        case NumberDouble:
            return bitsToDouble(number_);
        default:
            mismatch("Not implicitly converting Null/String/Array/Object to NumberDouble.");
    }
}

bool OrviValue::isEmpty() const {
    switch (type_) {
        case Null:
            return true;
        case Boolean:
        case NumberU64:
        case NumberS64:
            return number_ == 0;
        case NumberDouble:
            return bitsToDouble(number_) == 0.0;
        case String:
            return text_.empty();
        case Array:
        case Object:
        case Message: {
            if (words_.empty()) return true;
            uint64_t w = words_[0];
            switch (nibble(w)) {
                case 0x8:
                    return (w & kLow60) == 0;
                case 0xA:
                case 0xB:
                    return (w & kLow60) == 2;
                case 0xE:
                    return topByte(w) == kResponse ? (w & kLow48) == 4 : (w & kLow48) == 3;
                default:
                    return false;
            }
        }
    }
    return false;
}

bool OrviValue::getBoolLenient(bool defaultValue) const {
    if (type_ == String) {
        bool error = false;
        bool b = parseBool(text_, error);
        return error ? defaultValue : b;
    }
    return isTrue();
}

const uint64_t* OrviValue::getU64JsonDataForObjectOrArray(size_t& wordCount) const {
    if (type_ != Array && type_ != Object && type_ != Message)
        mismatch("getU64JsonDataForObjectOrArray() may only be called for Object or Array.");
    wordCount = words_.size();
    return words_.data();
}

void OrviValue::setU64JsonDataForObjectOrArray(Type type, const uint64_t* words, size_t wordCount) {
    if (type != Array && type != Object && type != Message)
        mismatch("setU64JsonDataForObjectOrArray() may only be called for Object or Array.");
    type_ = type;
    number_ = 0;
    text_.clear();
    words_.assign(words, words + wordCount);
}

void OrviValue::setU64ArrayFromBytes(const void* bytes, size_t length) {
    size_t count = (length + 7) / 8;
    type_ = Array;
    number_ = 0;
    text_.clear();
    words_.assign(count + 1, 0);
    words_[0] = kRawArray | uint64_t(count);
    if (length) std::memcpy(words_.data() + 1, bytes, length);
}

void OrviValue::setU64Array(const std::vector<uint64_t>& words) {
    type_ = Array;
    number_ = 0;
    text_.clear();
    words_.resize(words.size() + 1);
    words_[0] = kRawArray | (uint64_t(words.size()) & kLow60);
    std::copy(words.begin(), words.end(), words_.begin() + 1);
}

void OrviValue::getU64Array(std::vector<uint64_t>& out) const {
    if (type_ != Array) mismatch("Expected an array of uint64_t (msb = 0x8 or msb = 0xa)");
    OrviU64JsonReader reader(words_.data(), words_.data() + words_.size());
    reader.readU64Array(out);
}

bool OrviValue::operator==(const OrviValue& other) const {
    return type_ == other.type_ && number_ == other.number_ && text_ == other.text_ &&
           words_ == other.words_;
}

void readValue(OrviU64JsonReader& reader, OrviValue& value) {
    switch (reader.peekType()) {
        case OrviValue::Null:
            reader.readNull();
            value = OrviValue();
            break;
        case OrviValue::Boolean:
            value = OrviValue::fromBool(reader.readBool());
            break;
        case OrviValue::NumberU64:
            value = OrviValue::fromU64(reader.readU64());
            break;
        case OrviValue::NumberS64:
            value = OrviValue::fromS64(reader.readS64());
            break;
        case OrviValue::NumberDouble:
            value = OrviValue::fromDouble(reader.readDouble());
            break;
        case OrviValue::String:
            value.setString(reader.readString());
            break;
        case OrviValue::Array:
        case OrviValue::Object:
        case OrviValue::Message: {
            OrviValue::Type type = reader.peekType();
            const uint64_t* begin = reader.cur;
            reader.skipValue();
            value.setU64JsonDataForObjectOrArray(type, begin, size_t(reader.cur - begin));
            break;
        }
    }
}

OrviValue readValueFromWords(const void* begin, const void* end) {
    OrviU64JsonReader reader = OrviU64JsonReader::fromBytes(begin, end);
    OrviValue value;
    readValue(reader, value);
    return value;
}

void writeValue(OrviU64JsonWriter& writer, const OrviValue& value) {
    switch (value.getType()) {
        case OrviValue::Null:
            writer.writeNull();
            break;
        case OrviValue::Boolean:
            writer.writeBool(value.getNumber() != 0);
            break;
        case OrviValue::NumberU64:
            writer.writeU64(value.getNumber());
            break;
        case OrviValue::NumberS64:
            writer.writeS64(int64_t(value.getNumber()));
            break;
        case OrviValue::NumberDouble:
            writer.writeDouble(bitsToDouble(value.getNumber()));
            break;
        case OrviValue::String:
            writer.writeString(value.toString());
            break;
        case OrviValue::Array:
        case OrviValue::Object:
        case OrviValue::Message: {
            size_t n = 0;
            const uint64_t* w = value.getU64JsonDataForObjectOrArray(n);
            writer.appendWords(w, n);
            break;
        }
    }
}

void readObjectMap(OrviU64JsonReader& reader, OrviValueMap& map) {
    OrviU64JsonObjectReader object = reader.openObject();
    map.clear();
    std::string name;
    OrviValue value;
    while (object.nextMember(name, value)) map[name] = std::move(value);
    object.skipToEnd();
}

void writeObjectMap(OrviU64JsonWriter& writer, const OrviValueMap& map) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    for (const auto& member : map) scope.addMember(member.first, member.second);
}

}  // namespace r0master
}  // namespace orvi
