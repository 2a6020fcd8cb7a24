#include "framework/checkpoint/JSONValue.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tq {

namespace {

const char* const kKindNames[] = {
    "string", "integer", "integer", "floating point", "object", "array", "true", "false", "null"};
const char kInvalidKindName[] = "invalid";

const char kNoKey[] = "JSON object has no key \"";
const char kIndexOutOfRange[] = "JSON array index out of range (index ";
const char kButArraySize[] = " but array size ";
const char kValuePrefix[] = "Value ";
const char kTooLarge[] = " is too large for ";
const char kTooSmall[] = " is too small for ";
const char kTriedToAccess[] = "tried to access value of type ";
const char kAs[] = " as ";

constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kTwoTo63 = 9223372036854775808.0;

std::string typeName(bool isUnsigned, unsigned bits) {
    return std::string(isUnsigned ? "u" : "") + "int" + std::to_string(bits);
}

[[noreturn]] void throwOverflow(uint64_t v, bool isUnsigned, unsigned bits) {
    throw JSONValue::Overflow(kValuePrefix + std::to_string(v) + kTooLarge +
                              typeName(isUnsigned, bits));
}

[[noreturn]] void throwUnderflow(int64_t v, bool isUnsigned, unsigned bits) {
    throw JSONValue::Underflow(kValuePrefix + std::to_string(v) + kTooSmall +
                               typeName(isUnsigned, bits));
}

}  // namespace

JSONValue::JSONValue(double v) noexcept {
    double integral = 0.0;
    const double fraction = std::modf(v, &integral);
    if (fraction == 0.0 && integral >= 0.0 && integral < kTwoTo64) {
        kind_ = UnsignedInteger;
        payload_.u = static_cast<uint64_t>(integral);
    } else if (fraction == 0.0 && integral >= -kTwoTo63 && integral < 0.0) {
        kind_ = NegativeInteger;
        payload_.i = static_cast<int64_t>(integral);
    } else {
        kind_ = FloatingPoint;
        payload_.d = v;
    }
}

JSONValue::JSONValue(const std::string& s) : kind_(String) { payload_.s = new std::string(s); }

JSONValue::JSONValue(const char* s) : kind_(String) { payload_.s = new std::string(s ? s : ""); }

JSONValue::JSONValue(const JSONValue& other) : kind_(Null) {
    payload_.u = 0;
    copyFrom(other);
}

JSONValue::JSONValue(JSONValue&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
    other.kind_ = Null;
    other.payload_.u = 0;
}

JSONValue& JSONValue::operator=(const JSONValue& other) {
    if (this != &other) {
        // Copy first: other may be a descendant of this value.
        JSONValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JSONValue& JSONValue::operator=(JSONValue&& other) noexcept {
    if (this != &other) {
        auto kind = other.kind_;
        auto payload = other.payload_;
        other.kind_ = Null;
        other.payload_.u = 0;
        release();
        kind_ = kind;
        payload_ = payload;
    }
    return *this;
}

JSONValue::~JSONValue() { release(); }

JSONValue JSONValue::emptyObject() {
    JSONValue v;
    v.payload_.o = new ObjectMap();
    v.kind_ = Object;
    return v;
}

JSONValue JSONValue::array(uint64_t count) {
    JSONValue v;
    v.payload_.a = new ArrayVector(count);
    v.kind_ = Array;
    return v;
}

void JSONValue::setSigned(int64_t v) noexcept {
    if (v < 0) {
        kind_ = NegativeInteger;
        payload_.i = v;
    } else {
        kind_ = UnsignedInteger;
        payload_.u = static_cast<uint64_t>(v);
    }
}

void JSONValue::release() noexcept {
    switch (kind_) {
        case String:
            delete payload_.s;
            break;
        case Object:
            delete payload_.o;
            break;
        case Array:
            delete payload_.a;
            break;
        default:
            break;
    }
    kind_ = Null;
    payload_.u = 0;
}

void JSONValue::copyFrom(const JSONValue& other) {
    switch (other.kind_) {
        case String:
            payload_.s = new std::string(*other.payload_.s);
            break;
        case Object:
            payload_.o = new ObjectMap(*other.payload_.o);
            break;
        case Array:
            payload_.a = new ArrayVector(*other.payload_.a);
            break;
        default:
            payload_ = other.payload_;
            break;
    }
    kind_ = other.kind_;
}

const char* JSONValue::kindName(int32_t kind) {
    if (kind < String || kind > Null) return kInvalidKindName;
    return kKindNames[kind];
}

void JSONValue::wrongType(Kind wanted) const {
    throw WrongType(std::string(kTriedToAccess) + kindName(kind_) + kAs + kindName(wanted));
}

bool JSONValue::isUnsigned() const {
    if (!isInteger()) wrongType(UnsignedInteger);
    return kind_ == UnsignedInteger;
}

uint64_t JSONValue::unsignedUpTo(uint64_t max, unsigned bits) const {
    if (kind_ == NegativeInteger) throwUnderflow(payload_.i, true, bits);
    if (kind_ != UnsignedInteger) wrongType(UnsignedInteger);
    if (payload_.u > max) throwOverflow(payload_.u, true, bits);
    return payload_.u;
}

int64_t JSONValue::signedWithin(int64_t min, int64_t max, unsigned bits) const {
    if (kind_ == UnsignedInteger) {
        if (payload_.u > static_cast<uint64_t>(max)) throwOverflow(payload_.u, false, bits);
        return static_cast<int64_t>(payload_.u);
    }
    if (kind_ != NegativeInteger) wrongType(UnsignedInteger);
    if (payload_.i < min) throwUnderflow(payload_.i, false, bits);
    return payload_.i;
}

int8_t JSONValue::asInt8() const {
    return static_cast<int8_t>(signedWithin(INT8_MIN, INT8_MAX, 8));
}
int16_t JSONValue::asInt16() const {
    return static_cast<int16_t>(signedWithin(INT16_MIN, INT16_MAX, 16));
}
int32_t JSONValue::asInt32() const {
    return static_cast<int32_t>(signedWithin(INT32_MIN, INT32_MAX, 32));
}
int64_t JSONValue::asInt64() const { return signedWithin(INT64_MIN, INT64_MAX, 64); }
uint8_t JSONValue::asUint8() const { return static_cast<uint8_t>(unsignedUpTo(UINT8_MAX, 8)); }
uint16_t JSONValue::asUint16() const { return static_cast<uint16_t>(unsignedUpTo(UINT16_MAX, 16)); }
uint32_t JSONValue::asUint32() const { return static_cast<uint32_t>(unsignedUpTo(UINT32_MAX, 32)); }
uint64_t JSONValue::asUint64() const { return unsignedUpTo(UINT64_MAX, 64); }

double JSONValue::asDouble() const {
    switch (kind_) {
        case FloatingPoint:
            return payload_.d;
        case UnsignedInteger: {
            const double d = static_cast<double>(payload_.u);
            if (d < kTwoTo64 && static_cast<uint64_t>(d) == payload_.u) return d;
            break;
        }
        case NegativeInteger: {
            const double d = static_cast<double>(payload_.i);
            if (static_cast<int64_t>(d) == payload_.i) return d;
            break;
        }
        default:
            break;
    }
    wrongType(FloatingPoint);
}

bool JSONValue::asBool() const {
    if (kind_ == True) return true;
    if (kind_ == False) return false;
    wrongType(True);
}

const std::string& JSONValue::asString() const {
    if (kind_ != String) wrongType(String);
    return *payload_.s;
}

JSONValue::ObjectMap& JSONValue::objectRef() {
    if (kind_ != Object) wrongType(Object);
    return *payload_.o;
}

const JSONValue::ObjectMap& JSONValue::objectRef() const {
    if (kind_ != Object) wrongType(Object);
    return *payload_.o;
}

JSONValue::ArrayVector& JSONValue::arrayRef() {
    if (kind_ != Array) wrongType(Array);
    return *payload_.a;
}

const JSONValue::ArrayVector& JSONValue::arrayRef() const {
    if (kind_ != Array) wrongType(Array);
    return *payload_.a;
}

JSONValue& JSONValue::operator[](const std::string& name) { return objectRef()[name]; }

JSONValue& JSONValue::at(const std::string& name) {
    return const_cast<JSONValue&>(static_cast<const JSONValue*>(this)->at(name));
}

const JSONValue& JSONValue::at(const std::string& name) const {
    const ObjectMap& o = objectRef();
    auto it = o.find(name);
    if (it == o.end()) throw OutOfRange(kNoKey + name + "\"");
    return it->second;
}

bool JSONValue::has(const std::string& name) const {
    const ObjectMap& o = objectRef();
    return o.find(name) != o.end();
}

std::pair<JSONValue::ObjectMap::iterator, bool> JSONValue::insert(const std::string& name,
                                                                  const JSONValue& value) {
    ObjectMap& o = objectRef();
    auto it = o.find(name);
    if (it != o.end()) return {it, false};
    return o.emplace(name, value);
}

uint64_t JSONValue::objectSize() const { return objectRef().size(); }
JSONValue::ObjectMap::iterator JSONValue::objectBegin() { return objectRef().begin(); }
JSONValue::ObjectMap::iterator JSONValue::objectEnd() { return objectRef().end(); }
JSONValue::ObjectMap::const_iterator JSONValue::objectBegin() const { return objectRef().begin(); }
JSONValue::ObjectMap::const_iterator JSONValue::objectEnd() const { return objectRef().end(); }

void JSONValue::push_back(const JSONValue& value) {
    ArrayVector& a = arrayRef();
    // The value may be an element of this very array: copy before the vector can grow.
    JSONValue copy(value);
    a.push_back(std::move(copy));
}

void JSONValue::push_back(JSONValue&& value) {
    ArrayVector& a = arrayRef();
    JSONValue moved(std::move(value));
    a.push_back(std::move(moved));
}

JSONValue& JSONValue::at(uint64_t index) {
    return const_cast<JSONValue&>(static_cast<const JSONValue*>(this)->at(index));
}

const JSONValue& JSONValue::at(uint64_t index) const {
    const ArrayVector& a = arrayRef();
    if (index >= a.size()) {
        throw OutOfRange(kIndexOutOfRange + std::to_string(index) + kButArraySize +
                         std::to_string(a.size()) + ")");
    }
    return a[index];
}

uint64_t JSONValue::arraySize() const { return arrayRef().size(); }
JSONValue::ArrayVector::iterator JSONValue::arrayBegin() { return arrayRef().begin(); }
JSONValue::ArrayVector::iterator JSONValue::arrayEnd() { return arrayRef().end(); }
JSONValue::ArrayVector::const_iterator JSONValue::arrayBegin() const { return arrayRef().begin(); }
JSONValue::ArrayVector::const_iterator JSONValue::arrayEnd() const { return arrayRef().end(); }

bool JSONValue::operator==(const JSONValue& right) const {
    switch (right.kind_) {
        case String:
            return asString() == *right.payload_.s;
        case UnsignedInteger:
        case NegativeInteger:
            if (!isInteger()) wrongType(UnsignedInteger);
            return kind_ == right.kind_ && payload_.u == right.payload_.u;
        case FloatingPoint: {
            const double d = right.payload_.d;
            if (kind_ == FloatingPoint) return payload_.d == d;
            if (!isInteger()) return false;
            double integral = 0.0;
            if (std::modf(d, &integral) != 0.0) return false;
            if (integral >= 0.0 && integral < kTwoTo64) {
                return asUint64() == static_cast<uint64_t>(integral);
            }
            if (integral >= -kTwoTo63 && integral < 0.0) {
                return asInt64() == static_cast<int64_t>(integral);
            }
            return false;
        }
        case Object: {
            if (kind_ != Object) return false;
            const ObjectMap& l = *payload_.o;
            const ObjectMap& r = *right.payload_.o;
            if (l.size() != r.size()) return false;
            for (auto li = l.begin(), ri = r.begin(); li != l.end(); ++li, ++ri) {
                if (li->first != ri->first || li->second != ri->second) return false;
            }
            return true;
        }
        case Array: {
            if (kind_ != Array) return false;
            const ArrayVector& l = *payload_.a;
            const ArrayVector& r = *right.payload_.a;
            if (l.size() != r.size()) return false;
            for (size_t n = 0; n < l.size(); ++n) {
                if (l[n] != r[n]) return false;
            }
            return true;
        }
        default:
            return kind_ == right.kind_;
    }
}

bool JSONValue::operator==(const char* text) const {
    return kind_ == String && text != nullptr && *payload_.s == text;
}

bool JSONValue::operator==(int64_t v) const {
    if (kind_ == NegativeInteger) return payload_.i == v;
    if (kind_ == UnsignedInteger) {
        return payload_.u <= static_cast<uint64_t>(INT64_MAX) &&
               static_cast<int64_t>(payload_.u) == v;
    }
    return false;
}

bool JSONValue::operator==(uint64_t v) const { return kind_ == UnsignedInteger && payload_.u == v; }

}  // namespace tq
