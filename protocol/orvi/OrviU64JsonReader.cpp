#include "protocol/orvi/OrviU64JsonReader.h"

#include <cstdio>
#include <cstring>

namespace orvi {
namespace r0master {

using namespace u64json;

namespace {
const char* const kOutOfData = "Out of data.";

[[noreturn]] void throwInvalidWord(const char* prefix, uint64_t w) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s0x%llX.", prefix, static_cast<unsigned long long>(w));
    throw OrviErrorU64JsonEncodingError(buf);
}

[[noreturn]] void throwEncoding(const char* message) {
    throw OrviErrorU64JsonEncodingError(message);
}
}  // namespace

void throwOutOfData() { throw OrviErrorU64JsonEncodingError(kOutOfData); }

uint64_t u64JsonValueSizeInWords(uint64_t w) {
    switch (nibble(w)) {
        case 0x0:
        case 0x1:
        case 0xF:
            return 1;
        case 0x2:
        case 0x3:
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7:
            return (w & 0xFF) / 8 + 1;
        case 0x8:
            return (w & kLow60) + 1;
        case 0xA:
        case 0xB:
            return w & kLow60;
        case 0xE:
            return w & kLow48;
        case 0xC:
            switch (topByte(w)) {
                case 0xC0:
                case 0xC1:
                case 0xCA:
                    return 2;
                case 0xCC:
                    return ((w & kLow56) + 7) / 8 + 1;
                case 0xCD:
                case 0xCE:
                case 0xCF:
                    return 1;
                default:
                    throwInvalidWord("Invalid MSB8 in uint64_t ", w);
            }
        default:  // 0x9, 0xD
            throwInvalidWord("Invalid MSB4 in uint64_t ", w);
    }
}

uint64_t u64JsonValueSizeInWords(const uint64_t* w) { return u64JsonValueSizeInWords(*w); }

// ---- reader ----

OrviU64JsonReader::OrviU64JsonReader(const uint64_t* value) : cur(value), end(value) {
    end = value + u64JsonValueSizeInWords(value);
}

OrviU64JsonReader OrviU64JsonReader::fromBytes(const void* begin, const void* endPtr) {
    const char* b = static_cast<const char*>(begin);
    size_t bytes = size_t(static_cast<const char*>(endPtr) - b);
    const uint64_t* w = reinterpret_cast<const uint64_t*>(b);
    return OrviU64JsonReader(w, w + bytes / sizeof(uint64_t));
}

void OrviU64JsonReader::init(const OrviValue& value) {
    if (value.getType() != OrviValue::Array && value.getType() != OrviValue::Object)
        throw OrviInternalError(
            "OrviU64JsonReader::init(OrviValue&) called for type other than array or object.");
    size_t n = 0;
    const uint64_t* w = value.getU64JsonDataForObjectOrArray(n);
    cur = w;
    end = w + n;
}

void OrviU64JsonReader::typeMismatch(const char* message, const uint64_t* start) {
    cur = start;
    throw OrviErrorTypeMismatch(message, std::string());
}

OrviValue::Type OrviU64JsonReader::peekType() const {
    if (cur >= end) throwOutOfData();
    uint64_t w = *cur;
    switch (nibble(w)) {
        case 0x0:
        case 0xF:
            return OrviValue::NumberU64;
        case 0x1:
            return OrviValue::NumberS64;
        case 0x8:
        case 0xA:
            return OrviValue::Array;
        case 0xB:
            return OrviValue::Object;
        case 0xE:
            return OrviValue::Message;
        case 0xC:
            switch (topByte(w)) {
                case 0xC0:
                    return OrviValue::NumberU64;
                case 0xC1:
                    return OrviValue::NumberS64;
                case 0xCA:
                    return OrviValue::NumberDouble;
                case 0xCC:
                    return OrviValue::String;
                case 0xCD:
                    return OrviValue::Null;
                case 0xCE:
                case 0xCF:
                    return OrviValue::Boolean;
                default:
                    throwInvalidWord("Invalid MSB8 in uint64_t ", w);
            }
        case 0x9:
        case 0xD:
            throwInvalidWord("Invalid MSB4 in uint64_t ", w);
        default:
            return OrviValue::String;
    }
}

uint64_t OrviU64JsonReader::currentValueSize() const {
    if (cur >= end) throwOutOfData();
    uint64_t w = *cur;
    uint64_t size = u64JsonValueSizeInWords(w);
    // A container needs its count word and a message its header: sizes that would not move
    // the cursor are refused, so no loop over the data can stall.
    if (nibble(w) == 0xA && size < 2) throwEncoding("Malformatted array.");
    if (nibble(w) == 0xB && size < 2) throwEncoding("Malformatted object.");
    if (nibble(w) == 0xE && size < 1) throwEncoding("Malformatted message.");
    if (size > remaining()) throwOutOfData();
    return size;
}

void OrviU64JsonReader::skipValue() {
    uint64_t size;
    try {
        size = currentValueSize();
    } catch (OrviErrorU64JsonEncodingError& e) {
        if (e.getMessage() == kOutOfData) cur = end;
        throw;
    }
    cur += size;
}

uint64_t OrviU64JsonReader::readU64() {
    if (cur >= end) throwOutOfData();
    const uint64_t* start = cur;
    uint64_t w = *cur;
    unsigned n = nibble(w);
    if (n == 0x0 || n == 0xF) {
        ++cur;
        return w;
    }
    if (n == 0x1) typeMismatch("Cannot convert negative number to NumberU64.", start);
    switch (topByte(w)) {
        case 0xC0:
        case 0xC1:
        case 0xCA: {
            if (remaining() < 2) throwOutOfData();
            uint64_t v = cur[1];
            if (topByte(w) == 0xC1 && int64_t(v) < 0)
                typeMismatch("Cannot convert negative number to NumberU64.", start);
            if (topByte(w) == 0xCA) {
                double d;
                std::memcpy(&d, &v, sizeof d);
                // NaN fails both comparisons, so it is out of range too.
                if (!(d >= 0.0 && d < 18446744073709551616.0))
                    typeMismatch("Double out of range when converting to NumberU64.", start);
                v = uint64_t(d);
            }
            cur += 2;
            return v;
        }
        case 0xCE:
            ++cur;
            return 0;
        case 0xCF:
            ++cur;
            return 1;
        default:
            u64JsonValueSizeInWords(w);  // invalid kinds are encoding errors
            typeMismatch("Cannot convert non-numeric type to Number.", start);
    }
}

int64_t OrviU64JsonReader::readS64() {
    if (cur >= end) throwOutOfData();
    const uint64_t* start = cur;
    uint64_t w = *cur;
    unsigned n = nibble(w);
    if (n == 0x0) {
        ++cur;
        return int64_t(w);
    }
    if (n == 0x1) {
        ++cur;
        return int64_t(w | kHighCompact);
    }
    switch (topByte(w)) {
        case 0xC0:
        case 0xC1:
        case 0xCA: {
            if (remaining() < 2) throwOutOfData();
            uint64_t v = cur[1];
            int64_t result = int64_t(v);
            if (topByte(w) == 0xC0 && v >= (uint64_t(1) << 63))
                typeMismatch("Cannot convert high positive number to NumberS64.", start);
            if (topByte(w) == 0xCA) {
                double d;
                std::memcpy(&d, &v, sizeof d);
                if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
                    typeMismatch("Double out of range when converting to NumberS64.", start);
                result = int64_t(d);
            }
            cur += 2;
            return result;
        }
        case 0xCE:
            ++cur;
            return 0;
        case 0xCF:
            ++cur;
            return 1;
        default:
            if (n != 0xF) u64JsonValueSizeInWords(w);
            typeMismatch("Cannot convert non-numeric type or high positive number to NumberS64.",
                         start);
    }
}

double OrviU64JsonReader::readDouble() {
    if (cur >= end) throwOutOfData();
    const uint64_t* start = cur;
    uint64_t w = *cur;
    unsigned n = nibble(w);
    if (n == 0x0 || n == 0xF) {
        ++cur;
        return double(w);
    }
    if (n == 0x1) {
        ++cur;
        return double(int64_t(w | kHighCompact));
    }
    switch (topByte(w)) {
        case 0xC0:
        case 0xC1:
        case 0xCA: {
            if (remaining() < 2) throwOutOfData();
            uint64_t v = cur[1];
            double d;
            if (topByte(w) == 0xC0)
                d = double(v);
            else if (topByte(w) == 0xC1)
                d = double(int64_t(v));
            else
                std::memcpy(&d, &v, sizeof d);
            cur += 2;
            return d;
        }
        case 0xCE:
            ++cur;
            return 0.0;
        case 0xCF:
            ++cur;
            return 1.0;
        default:
            u64JsonValueSizeInWords(w);
            typeMismatch("Cannot convert non-numeric type to double.", start);
    }
}

bool OrviU64JsonReader::readBool() {
    if (cur >= end) throwOutOfData();
    uint64_t w = *cur;
    if (w == 0 || w == kFalse) {
        ++cur;
        return false;
    }
    if (w == 1 || w == kTrue) {
        ++cur;
        return true;
    }
    u64JsonValueSizeInWords(w);
    typeMismatch("Cannot convert value to bool.", cur);
}

void OrviU64JsonReader::readNull() {
    if (cur >= end) throwOutOfData();
    if (*cur != kNull) {
        u64JsonValueSizeInWords(*cur);
        typeMismatch("Got non-Null value when expecting Null.", cur);
    }
    ++cur;
}

void OrviU64JsonReader::readStringViewImpl(const char*& data, size_t& length, bool asMemberName) {
    if (cur >= end) throwOutOfData();
    uint64_t w = *cur;
    unsigned n = nibble(w);
    if (n >= 0x2 && n <= 0x7) {
        size_t len = size_t(w & 0xFF);
        size_t words = len / 8 + 1;
        if (words > remaining()) throwOutOfData();
        data = reinterpret_cast<const char*>(cur) + 1;
        length = len;
        cur += words;
        return;
    }
    if (topByte(w) == 0xCC) {
        uint64_t len = w & kLow56;
        uint64_t words = (len + 7) / 8 + 1;
        if (words > remaining()) throwOutOfData();
        data = reinterpret_cast<const char*>(cur + 1);
        length = size_t(len);
        cur += words;
        return;
    }
    u64JsonValueSizeInWords(w);
    if (asMemberName) throwEncoding("Member name is not a string.");
    typeMismatch("Value is not a string.", cur);
}

void OrviU64JsonReader::readStringView(const char*& data, size_t& length) {
    readStringViewImpl(data, length, false);
}

std::string OrviU64JsonReader::readString() {
    const char* data;
    size_t length;
    readStringViewImpl(data, length, false);
    return std::string(data, length);
}

void OrviU64JsonReader::readU64Array(std::vector<uint64_t>& out) {
    if (cur >= end) throwOutOfData();
    const uint64_t* start = cur;
    uint64_t w = *cur;
    out.clear();
    if (nibble(w) == 0x8) {
        uint64_t count = w & kLow60;
        if (count > remaining() - 1) throwOutOfData();
        out.assign(cur + 1, cur + 1 + count);
        cur += count + 1;
        return;
    }
    if (nibble(w) == 0xA) {
        OrviU64JsonArrayReader array = openArray();
        try {
            while (array.nextElement()) out.push_back(readU64());
        } catch (OrviErrorTypeMismatch&) {
            cur = start;
            throw;
        }
        array.skipToEnd();
        return;
    }
    u64JsonValueSizeInWords(w);
    typeMismatch("Expected an array of uint64_t (msb = 0x8 or msb = 0xa)", start);
}

uint64_t OrviU64JsonReader::openContainer(unsigned kind, const char* expected, const char* tooLong,
                                          const char* malformed, const uint64_t*& containerEnd) {
    if (cur >= end) throwOutOfData();
    uint64_t w = *cur;
    if (nibble(w) != kind) typeMismatch(expected, cur);
    if (remaining() < 2) throwOutOfData();
    uint64_t size = w & kLow60;
    if (size > remaining()) throwEncoding(tooLong);
    if (size < 2) throwEncoding(malformed);
    uint64_t count = cur[1];
    containerEnd = cur + size;
    cur += 2;
    return count;
}

OrviU64JsonObjectReader OrviU64JsonReader::openObject() {
    const uint64_t* objectEnd = nullptr;
    uint64_t count = openContainer(0xB, "Expected object.", "Object length exceeds data length.",
                                   "Malformatted object.", objectEnd);
    return OrviU64JsonObjectReader(*this, count, objectEnd);
}

OrviU64JsonArrayReader OrviU64JsonReader::openArray() {
    const uint64_t* arrayEnd = nullptr;
    uint64_t count = openContainer(0xA, "Expected array.", "Array length exceeds data length.",
                                   "Malformatted array.", arrayEnd);
    return OrviU64JsonArrayReader(*this, count, arrayEnd);
}

OrviU64JsonReader OrviU64JsonReader::openRequest() {
    if (remaining() < 4) throwOutOfData();
    uint64_t w = *cur;
    if (topByte(w) != kRequest && topByte(w) != kNotification)
        typeMismatch("Expected request.", cur);
    if (((w >> 48) & 0xFF) != kVersion) throwEncoding("Unrecognised JSON-RPC version");
    uint64_t length = w & kLow48;
    if (length > remaining()) throwEncoding("Request length exceeds data length.");
    if (length <= 3) throwEncoding("Malformatted request.");
    OrviU64JsonReader message(cur, cur + length);
    cur += length;
    return message;
}

OrviU64JsonReader OrviU64JsonReader::openResponse() {
    if (remaining() < 5) throwOutOfData();
    uint64_t w = *cur;
    if (topByte(w) != kResponse) typeMismatch("Expected response.", cur);
    if (((w >> 48) & 0xFF) != kVersion) throwEncoding("Unrecognised JSON-RPC version");
    uint64_t length = w & kLow48;
    if (length > remaining()) throwEncoding("Response length exceeds data length.");
    if (length <= 4) throwEncoding("Malformatted response.");
    OrviU64JsonReader message(cur, cur + length);
    cur += length;
    return message;
}

// ---- object reader ----

void OrviU64JsonObjectReader::skipName() {
    OrviU64JsonReader& r = *reader_;
    if (r.cur >= end_) throwOutOfData();
    uint64_t size = u64JsonValueSizeInWords(*r.cur);
    if (size == 0 || size > uint64_t(end_ - r.cur)) throwOutOfData();
    r.cur += size;
}

void OrviU64JsonObjectReader::skipMemberValue() {
    OrviU64JsonReader& r = *reader_;
    uint64_t size = r.currentValueSize();
    if (r.cur >= end_ || size > uint64_t(end_ - r.cur)) throwOutOfData();
    r.cur += size;
}

bool OrviU64JsonObjectReader::findMember(const OrviU64JsonKey& key) {
    OrviU64JsonReader& r = *reader_;
    r.cur = first_;
    for (uint64_t i = 0; i < count_ && r.cur < end_; ++i) {
        if (uint64_t(end_ - r.cur) > key.count && r.cur[0] == key.words[0] &&
            (key.count < 2 || r.cur[1] == key.words[1]) &&
            (key.count < 3 || r.cur[2] == key.words[2])) {
            r.cur += key.count;
            return true;
        }
        skipName();
        skipMemberValue();
    }
    return false;
}

bool OrviU64JsonObjectReader::findMember(const std::string& name) {
    OrviU64JsonReader& r = *reader_;
    r.cur = first_;
    for (uint64_t i = 0; i < count_ && r.cur < end_; ++i) {
        const char* data;
        size_t length;
        r.readStringViewImpl(data, length, true);
        if (r.cur > end_) throwOutOfData();
        if (length == name.size() && std::memcmp(data, name.data(), length) == 0) {
            if (r.cur >= end_) throwOutOfData();
            return true;
        }
        skipMemberValue();
    }
    return false;
}

bool OrviU64JsonObjectReader::nextMemberName(std::string& name) {
    OrviU64JsonReader& r = *reader_;
    if (nextIndex_ >= count_) return false;
    if (r.cur >= end_) throwOutOfData();
    const char* data;
    size_t length;
    r.readStringViewImpl(data, length, true);
    if (r.cur >= end_) throwOutOfData();
    name.assign(data, length);
    ++nextIndex_;
    return true;
}

bool OrviU64JsonObjectReader::nextMember(std::string& name, OrviValue& value) {
    if (!nextMemberName(name)) return false;
    try {
        readValue(*reader_, value);
    } catch (OrviErrorTypeMismatch& e) {
        e.setData(orviMemberNameText(name));
        throw;
    }
    return true;
}

void OrviU64JsonObjectReader::getString(const OrviU64JsonKey& key, std::string& out) {
    if (!findMember(key)) throw OrviErrorUnknownMember(key);
    readMember(key, [&] { out = reader_->readString(); });
}

void OrviU64JsonObjectReader::getU64(const OrviU64JsonKey& key, uint64_t& out) {
    if (!findMember(key)) throw OrviErrorUnknownMember(key);
    readMember(key, [&] { out = reader_->readU64(); });
}

void OrviU64JsonObjectReader::getS64(const OrviU64JsonKey& key, int64_t& out) {
    if (!findMember(key)) throw OrviErrorUnknownMember(key);
    readMember(key, [&] { out = reader_->readS64(); });
}

void OrviU64JsonObjectReader::getBool(const OrviU64JsonKey& key, bool& out) {
    if (!findMember(key)) throw OrviErrorUnknownMember(key);
    readMember(key, [&] { out = reader_->readBool(); });
}

void OrviU64JsonObjectReader::getValue(const OrviU64JsonKey& key, OrviValue& out) {
    if (!findMember(key)) throw OrviErrorUnknownMember(key);
    readMember(key, [&] { readValue(*reader_, out); });
}

void OrviU64JsonObjectReader::getMap(const OrviU64JsonKey& key, OrviValueMap& out) {
    if (!findMember(key)) throw OrviErrorUnknownMember(key);
    readMember(key, [&] { readObjectMap(*reader_, out); });
}

void OrviU64JsonObjectReader::getU64Array(const OrviU64JsonKey& key, std::vector<uint64_t>& out) {
    if (!findMember(key)) throw OrviErrorUnknownMember(key);
    readMember(key, [&] { reader_->readU64Array(out); });
}

bool OrviU64JsonObjectReader::getOptionalString(const OrviU64JsonKey& key, std::string& out) {
    if (!findMember(key)) return false;
    readMember(key, [&] { out = reader_->readString(); });
    return true;
}

bool OrviU64JsonObjectReader::getOptionalU64(const OrviU64JsonKey& key, uint64_t& out) {
    if (!findMember(key)) return false;
    readMember(key, [&] { out = reader_->readU64(); });
    return true;
}

bool OrviU64JsonObjectReader::getOptionalBool(const OrviU64JsonKey& key, bool& out) {
    if (!findMember(key)) return false;
    readMember(key, [&] { out = reader_->readBool(); });
    return true;
}

bool OrviU64JsonObjectReader::getOptionalValue(const OrviU64JsonKey& key, OrviValue& out) {
    if (!findMember(key)) return false;
    readMember(key, [&] { readValue(*reader_, out); });
    return true;
}

void OrviU64JsonObjectReader::getOptionalString(const OrviU64JsonKey& key, std::string& out,
                                                const std::string& defaultValue, bool& present) {
    present = getOptionalString(key, out);
    if (!present) out = defaultValue;
}

void OrviU64JsonObjectReader::getOptionalBool(const OrviU64JsonKey& key, bool& out,
                                              bool defaultValue, bool& present) {
    present = getOptionalBool(key, out);
    if (!present) out = defaultValue;
}

// ---- array reader ----

bool OrviU64JsonArrayReader::nextElement() {
    OrviU64JsonReader& r = *reader_;
    // An element handed out and left unread is skipped, so the walk always moves on.
    if (nextIndex_ > 0 && r.cur == first_) r.skipValue();
    if (nextIndex_ >= count_) return false;
    if (r.cur >= end_) throwOutOfData();
    first_ = r.cur;
    ++nextIndex_;
    return true;
}

}  // namespace r0master
}  // namespace orvi
