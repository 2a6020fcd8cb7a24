// In-memory JSON document of the checkpoint machinery: a tagged value whose typed accessors
// refuse lossy conversions by throwing. Values belong to the simulation thread.
#ifndef FRAMEWORK_CHECKPOINT_JSONVALUE_H
#define FRAMEWORK_CHECKPOINT_JSONVALUE_H

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tq {

class JSONValue {
  public:
    enum Kind : int32_t {
        String = 0,
        UnsignedInteger = 1,
        NegativeInteger = 2,  // always below zero
        FloatingPoint = 3,
        Object = 4,
        Array = 5,
        True = 6,
        False = 7,
        Null = 8,
    };

    // Members ordered by name in unsigned byte order (std::string compares like memcmp).
    using ObjectMap = std::map<std::string, JSONValue>;
    using ArrayVector = std::vector<JSONValue>;

    // Error type of the whole checkpoint machinery.
    class SerializationException : public std::exception {
      public:
        explicit SerializationException(std::string message) : message_(std::move(message)) {}
        const char* what() const noexcept override { return message_.c_str(); }

      private:
        std::string message_;
    };
    class OutOfRange : public SerializationException {
      public:
        using SerializationException::SerializationException;
    };
    class Overflow : public SerializationException {
      public:
        using SerializationException::SerializationException;
    };
    class Underflow : public SerializationException {
      public:
        using SerializationException::SerializationException;
    };
    class WrongType : public SerializationException {
      public:
        using SerializationException::SerializationException;
    };

    JSONValue() noexcept : kind_(Null) { payload_.u = 0; }
    JSONValue(bool b) noexcept : kind_(b ? True : False) { payload_.u = 0; }
    JSONValue(int32_t v) noexcept { setSigned(v); }
    JSONValue(uint32_t v) noexcept : kind_(UnsignedInteger) { payload_.u = v; }
    JSONValue(int64_t v) noexcept { setSigned(v); }
    JSONValue(uint64_t v) noexcept : kind_(UnsignedInteger) { payload_.u = v; }
    JSONValue(double v) noexcept;
    JSONValue(const std::string& s);
    JSONValue(const char* s);  // a null pointer gives the empty string
    JSONValue(const JSONValue& other);
    JSONValue(JSONValue&& other) noexcept;
    JSONValue& operator=(const JSONValue& other);
    JSONValue& operator=(JSONValue&& other) noexcept;
    ~JSONValue();

    static JSONValue emptyObject();
    static JSONValue array(uint64_t count = 0);  // count Null elements

    Kind kind() const { return kind_; }
    static const char* kindName(int32_t kind);

    bool isString() const { return kind_ == String; }
    bool isInteger() const { return kind_ == UnsignedInteger || kind_ == NegativeInteger; }
    bool isUnsigned() const;  // throws WrongType when not an integer
    bool isFloatingPoint() const { return kind_ == FloatingPoint; }
    bool isObject() const { return kind_ == Object; }
    bool isArray() const { return kind_ == Array; }
    bool isTrue() const { return kind_ == True; }
    bool isFalse() const { return kind_ == False; }
    bool isNull() const { return kind_ == Null; }

    int8_t asInt8() const;
    int16_t asInt16() const;
    int32_t asInt32() const;
    int64_t asInt64() const;
    uint8_t asUint8() const;
    uint16_t asUint16() const;
    uint32_t asUint32() const;
    uint64_t asUint64() const;
    double asDouble() const;
    bool asBool() const;
    const std::string& asString() const;

    void get(std::string& out) const { out = asString(); }
    void get(bool& out) const { out = asBool(); }
    void get(double& out) const { out = asDouble(); }
    void get(int8_t& out) const { out = asInt8(); }
    void get(int16_t& out) const { out = asInt16(); }
    void get(int32_t& out) const { out = asInt32(); }
    void get(int64_t& out) const { out = asInt64(); }
    void get(uint8_t& out) const { out = asUint8(); }
    void get(uint16_t& out) const { out = asUint16(); }
    void get(uint32_t& out) const { out = asUint32(); }
    void get(uint64_t& out) const { out = asUint64(); }

    // Object operations (WrongType unless an object).
    JSONValue& operator[](const std::string& name);
    JSONValue& at(const std::string& name);
    const JSONValue& at(const std::string& name) const;
    JSONValue& at(const char* name) { return at(std::string(name ? name : "")); }
    const JSONValue& at(const char* name) const { return at(std::string(name ? name : "")); }
    bool has(const std::string& name) const;
    std::pair<ObjectMap::iterator, bool> insert(const std::string& name, const JSONValue& value);
    uint64_t objectSize() const;
    ObjectMap::iterator objectBegin();
    ObjectMap::iterator objectEnd();
    ObjectMap::const_iterator objectBegin() const;
    ObjectMap::const_iterator objectEnd() const;

    // Array operations (WrongType unless an array).
    void push_back(const JSONValue& value);
    void push_back(JSONValue&& value);
    JSONValue& at(uint64_t index);
    const JSONValue& at(uint64_t index) const;
    JSONValue& at(int index) { return at(static_cast<uint64_t>(index)); }
    const JSONValue& at(int index) const { return at(static_cast<uint64_t>(index)); }
    uint64_t arraySize() const;
    ArrayVector::iterator arrayBegin();
    ArrayVector::iterator arrayEnd();
    ArrayVector::const_iterator arrayBegin() const;
    ArrayVector::const_iterator arrayEnd() const;

    // Structural equality, decided by the kind of the right-hand value; may throw WrongType,
    // Overflow or Underflow when the left-hand value cannot be compared that way.
    bool operator==(const JSONValue& right) const;
    bool operator!=(const JSONValue& right) const { return !(*this == right); }

    // These never throw.
    bool operator==(const char* text) const;
    bool operator==(int64_t v) const;
    bool operator==(uint64_t v) const;
    bool operator==(int32_t v) const { return *this == static_cast<int64_t>(v); }
    bool operator==(uint32_t v) const { return *this == static_cast<uint64_t>(v); }
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator!=(int64_t v) const { return !(*this == v); }
    bool operator!=(uint64_t v) const { return !(*this == v); }
    bool operator!=(int32_t v) const { return !(*this == v); }
    bool operator!=(uint32_t v) const { return !(*this == v); }

  private:
    void setSigned(int64_t v) noexcept;
    void release() noexcept;
    void copyFrom(const JSONValue& other);
    [[noreturn]] void wrongType(Kind wanted) const;
    ObjectMap& objectRef();
    const ObjectMap& objectRef() const;
    ArrayVector& arrayRef();
    const ArrayVector& arrayRef() const;
    uint64_t unsignedUpTo(uint64_t max, unsigned bits) const;
    int64_t signedWithin(int64_t min, int64_t max, unsigned bits) const;

    Kind kind_;
    union {
        std::string* s;
        uint64_t u;
        int64_t i;
        double d;
        ObjectMap* o;
        ArrayVector* a;
    } payload_;
};

}  // namespace tq

#endif
