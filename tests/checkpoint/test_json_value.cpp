/*
 * Exercises JSONValue from construction through access, containers, copying and comparison,
 * checking the stored kind and the exact wording of errors. Many refusals sit in tables that pair
 * a lambda with its expected message; thrown() runs the lambda and turns the exception into text,
 * so one string comparison covers both type and wording. The tests share no mutable state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "framework/checkpoint/JSONValue.h"

using tq::JSONValue;

namespace {

// Runs f and returns the message of the exception of type E it throws ("" when none).
template <typename E>
std::string thrown(const std::function<void()>& f) {
    // The E handler has to stay first, because one for std::exception ahead of it would also take
    // an E derived from that class. A different std::exception comes back with a prefix, so the
    // caller's comparison fails and shows the actual message.
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong exception: ") + e.what();
    }
    return "";
}

// 9223372036854775808, one more than INT64_MAX and so the smallest unsigned value asInt64 has to
// refuse.
constexpr uint64_t kTwoTo63 = uint64_t(1) << 63;

}  // namespace

TEST(JSONValue, KindsByConstructor) {
    struct Case {
        JSONValue value;
        JSONValue::Kind kind;
    };
    // Integers are classed by sign, not by C++ type: int32_t(0) and int64_t(5) both become
    // UnsignedInteger, while int8_t(-3) becomes NegativeInteger. The literal "text" matters
    // because a char pointer converts to bool more readily than to std::string, and could
    // otherwise end up as True.
    const std::vector<Case> cases = {
        {JSONValue(), JSONValue::Null},
        {JSONValue(true), JSONValue::True},
        {JSONValue(false), JSONValue::False},
        {JSONValue(int32_t(-1)), JSONValue::NegativeInteger},
        {JSONValue(int32_t(0)), JSONValue::UnsignedInteger},
        {JSONValue(int64_t(-5)), JSONValue::NegativeInteger},
        {JSONValue(int64_t(5)), JSONValue::UnsignedInteger},
        {JSONValue(uint32_t(7)), JSONValue::UnsignedInteger},
        {JSONValue(UINT64_MAX), JSONValue::UnsignedInteger},
        {JSONValue(int8_t(-3)), JSONValue::NegativeInteger},
        {JSONValue(uint16_t(65535)), JSONValue::UnsignedInteger},
        {JSONValue("text"), JSONValue::String},
        {JSONValue(std::string("text")), JSONValue::String},
        {JSONValue::emptyObject(), JSONValue::Object},
        {JSONValue::array(), JSONValue::Array},
        {JSONValue(0.5), JSONValue::FloatingPoint},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.kind(), c.kind) << JSONValue::kindName(c.kind);
}

TEST(JSONValue, KindNames) {
    // The index is the numeric value of the kind, so adding or reordering kinds means changing
    // this table and the loop bound. Entries 1 and 2 share one name, so messages about integers do
    // not tell the sign.
    const char* expected[] = {"string", "integer", "integer", "floating point", "object", "array",
                              "true",   "false",   "null"};
    for (int k = 0; k < 9; ++k) EXPECT_STREQ(JSONValue::kindName(k), expected[k]);
    EXPECT_STREQ(JSONValue::kindName(9), "invalid");
    EXPECT_STREQ(JSONValue::kindName(-1), "invalid");
}

// A double with a whole value that fits int64 or uint64 is stored as an integer; other doubles,
// infinity and NaN included, stay FloatingPoint. Saving 3.0 therefore yields an integer kind,
// which asDouble converts back.
TEST(JSONValue, DoubleNormalization) {
    const double twoTo64 = 18446744073709551616.0;
    // Doubles just under 2^64 are 2048 apart, so this is 2^64 - 2048, the same number as the
    // UINT64_MAX - 2047 expected below.
    const double belowTwoTo64 = std::nextafter(twoTo64, 0.0);
    const double minusTwoTo63 = -9223372036854775808.0;
    EXPECT_TRUE(JSONValue(3.0) == uint64_t(3));
    EXPECT_EQ(JSONValue(3.0).kind(), JSONValue::UnsignedInteger);
    EXPECT_EQ(JSONValue(-0.0).kind(), JSONValue::UnsignedInteger);
    EXPECT_TRUE(JSONValue(-0.0) == uint64_t(0));
    // UINT64_MAX becomes exactly 2^64 when converted to double, so a range test written as d <=
    // UINT64_MAX would let this value in. The upper bound has to be strict.
    EXPECT_EQ(JSONValue(twoTo64).kind(), JSONValue::FloatingPoint);
    EXPECT_EQ(JSONValue(belowTwoTo64).kind(), JSONValue::UnsignedInteger);
    EXPECT_EQ(JSONValue(belowTwoTo64).asUint64(), UINT64_MAX - 2047);
    EXPECT_EQ(JSONValue(minusTwoTo63).kind(), JSONValue::NegativeInteger);
    EXPECT_EQ(JSONValue(minusTwoTo63).asInt64(), INT64_MIN);
    EXPECT_EQ(JSONValue(std::nextafter(minusTwoTo63, -1e300)).kind(), JSONValue::FloatingPoint);
    EXPECT_EQ(JSONValue(std::numeric_limits<double>::infinity()).kind(), JSONValue::FloatingPoint);
    EXPECT_EQ(JSONValue(std::nan("")).kind(), JSONValue::FloatingPoint);
    EXPECT_EQ(JSONValue(3.0).asDouble(), 3.0);
}

TEST(JSONValue, IntegerAccessorLimits) {
    // Accepted edges.
    EXPECT_EQ(JSONValue(127).asInt8(), 127);
    EXPECT_EQ(JSONValue(-128).asInt8(), -128);
    EXPECT_EQ(JSONValue(32767).asInt16(), 32767);
    EXPECT_EQ(JSONValue(INT32_MIN).asInt32(), INT32_MIN);
    // Stored as UnsignedInteger, yet accepted by the signed accessor: the range decides, not the
    // stored kind.
    EXPECT_EQ(JSONValue(uint64_t(INT64_MAX)).asInt64(), INT64_MAX);
    EXPECT_EQ(JSONValue(INT64_MIN).asInt64(), INT64_MIN);
    EXPECT_EQ(JSONValue(255).asUint8(), 255);
    EXPECT_EQ(JSONValue(65535).asUint16(), 65535);
    EXPECT_EQ(JSONValue(UINT32_MAX).asUint32(), UINT32_MAX);
    EXPECT_EQ(JSONValue(UINT64_MAX).asUint64(), UINT64_MAX);

    struct Case {
        std::function<void()> access;
        bool overflow;
        const char* message;
    };
    // Apart from 300, each value lies one step outside its range. Some are widened before the
    // arithmetic: INT32_MIN - 1 would overflow in 32 bits, and UINT32_MAX + 1 would wrap to 0.
    const std::vector<Case> cases = {
        {[] { JSONValue(128).asInt8(); }, true, "Value 128 is too large for int8"},
        {[] { JSONValue(-129).asInt8(); }, false, "Value -129 is too small for int8"},
        {[] { JSONValue(32768).asInt16(); }, true, "Value 32768 is too large for int16"},
        {[] { JSONValue(-32769).asInt16(); }, false, "Value -32769 is too small for int16"},
        {[] { JSONValue(uint32_t(1) << 31).asInt32(); }, true,
         "Value 2147483648 is too large for int32"},
        {[] { JSONValue(int64_t(INT32_MIN) - 1).asInt32(); }, false,
         "Value -2147483649 is too small for int32"},
        {[] { JSONValue(kTwoTo63).asInt64(); }, true,
         "Value 9223372036854775808 is too large for int64"},
        {[] { JSONValue(300).asUint8(); }, true, "Value 300 is too large for uint8"},
        {[] { JSONValue(-1).asUint8(); }, false, "Value -1 is too small for uint8"},
        {[] { JSONValue(65536).asUint16(); }, true, "Value 65536 is too large for uint16"},
        {[] { JSONValue(uint64_t(UINT32_MAX) + 1).asUint32(); }, true,
         "Value 4294967296 is too large for uint32"},
        {[] { JSONValue(-1).asUint32(); }, false, "Value -1 is too small for uint32"},
        {[] { JSONValue(-1).asUint64(); }, false, "Value -1 is too small for uint64"},
    };
    for (const auto& c : cases) {
        if (c.overflow) {
            EXPECT_EQ(thrown<JSONValue::Overflow>(c.access), c.message);
        } else {
            EXPECT_EQ(thrown<JSONValue::Underflow>(c.access), c.message);
        }
    }
}

TEST(JSONValue, WrongTypeMessages) {
    struct Case {
        std::function<void()> access;
        const char* message;
    };
    // Messages give the stored kind first and the wanted one second. A bool has two kinds, and
    // asBool names the wanted one as true. An empty message marks a call that must not throw:
    // isUnsigned answers for an integer but refuses a string.
    const std::vector<Case> cases = {
        {[] { JSONValue("x").asBool(); }, "tried to access value of type string as true"},
        {[] { JSONValue(true).asInt32(); }, "tried to access value of type true as integer"},
        {[] { JSONValue(0.5).asUint8(); },
         "tried to access value of type floating point as integer"},
        {[] { JSONValue().asString(); }, "tried to access value of type null as string"},
        {[] { JSONValue("x").asDouble(); },
         "tried to access value of type string as floating point"},
        // 2^53 + 1 has no exact double.
        {[] { JSONValue((uint64_t(1) << 53) + 1).asDouble(); },
         "tried to access value of type integer as floating point"},
        {[] { JSONValue(UINT64_MAX).asDouble(); },
         "tried to access value of type integer as floating point"},
        {[] { JSONValue::array().at("x"); }, "tried to access value of type array as object"},
        {[] { JSONValue::emptyObject().push_back(JSONValue()); },
         "tried to access value of type object as array"},
        {[] { JSONValue(1).isUnsigned(); }, ""},
        {[] { JSONValue("1").isUnsigned(); }, "tried to access value of type string as integer"},
        {[] { JSONValue(false).objectSize(); }, "tried to access value of type false as object"},
    };
    for (const auto& c : cases) EXPECT_EQ(thrown<JSONValue::WrongType>(c.access), c.message);
    // 2^53 converts exactly, while the refused 2^53 + 1 would round to a neighbour. An integer is
    // readable as a double only when nothing is lost.
    EXPECT_EQ(JSONValue(uint64_t(1) << 53).asDouble(), 9007199254740992.0);
    EXPECT_EQ(JSONValue(-7).asDouble(), -7.0);
}

TEST(JSONValue, ObjectMembers) {
    JSONValue o = JSONValue::emptyObject();
    EXPECT_EQ(thrown<JSONValue::OutOfRange>([&] { o.at("x"); }), "JSON object has no key \"x\"");
    // Unlike at(), the index operator creates a missing member as null, so merely reading o["x"]
    // makes the object grow to one member.
    EXPECT_TRUE(o["x"].isNull());
    EXPECT_EQ(o.objectSize(), 1u);

    // Byte order: upper case before lower case, a proper prefix first, high bytes last.
    JSONValue p = JSONValue::emptyObject();
    // The byte 0xe9 is 233 unsigned but negative where char is signed; a signed comparison would
    // put it first instead of last.
    for (const char* name : {"b", "a", "B", "\xe9", "ab"}) EXPECT_TRUE(p.insert(name, 1).second);
    std::vector<std::string> names;
    for (auto it = p.objectBegin(); it != p.objectEnd(); ++it) names.push_back(it->first);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "ab", "b", "\xe9"}));

    auto again = p.insert("a", 2);
    EXPECT_FALSE(again.second);
    EXPECT_TRUE(p.at("a") == uint64_t(1));
    EXPECT_TRUE(p.has("ab"));
    EXPECT_FALSE(p.has("c"));
}

TEST(JSONValue, ArrayElements) {
    JSONValue a = JSONValue::array(2);
    EXPECT_TRUE(a.at(0).isNull());
    EXPECT_EQ(thrown<JSONValue::OutOfRange>([&] { a.at(2); }),
              "JSON array index out of range (index 2 but array size 2)");
    // Appending an element of the array itself must survive the vector growing.
    a.at(0) = JSONValue("first");
    for (int n = 0; n < 20; ++n) a.push_back(a.at(0));
    // Two initial nulls plus 20 appended copies. at(0) refers into the storage that push_back may
    // reallocate, so the element has to be copied before the old storage goes away.
    EXPECT_EQ(a.arraySize(), 22u);
    EXPECT_EQ(a.at(21).asString(), "first");
}

TEST(JSONValue, DeepCopyAndSelfAssignment) {
    JSONValue o = JSONValue::emptyObject();
    o["list"] = JSONValue::array();
    o["list"].push_back(JSONValue("s"));
    JSONValue copy = o;
    copy["list"].at(0) = JSONValue("changed");
    EXPECT_EQ(o.at("list").at(0).asString(), "s");
    JSONValue& alias = copy;
    // An assignment that freed its old contents before copying would destroy its own source here,
    // and likewise in the descendant case below.
    copy = alias;
    EXPECT_EQ(copy.at("list").at(0).asString(), "changed");
    // Assigning a value its own descendant.
    copy = copy.at("list");
    EXPECT_TRUE(copy.isArray());
    EXPECT_EQ(copy.at(0).asString(), "changed");
}

TEST(JSONValue, Equality) {
    JSONValue o1 = JSONValue::emptyObject();
    o1["a"] = JSONValue(1);
    JSONValue o2 = o1;
    EXPECT_TRUE(o1 == o2);
    o2["a"] = JSONValue(2);
    EXPECT_TRUE(o1 != o2);
    EXPECT_TRUE(JSONValue(2) == JSONValue(2));
    EXPECT_FALSE(JSONValue(-2) == JSONValue(2));
    EXPECT_TRUE(JSONValue(0.5) == JSONValue(0.5));
    EXPECT_FALSE(JSONValue(1) == JSONValue(0.5));
    // A string against a double is merely unequal, while a string against an integer throws, as
    // checked below. Callers cannot assume that mismatched kinds give false.
    EXPECT_FALSE(JSONValue("x") == JSONValue(0.5));
    EXPECT_TRUE(JSONValue() == JSONValue());
    EXPECT_FALSE(JSONValue(true) == JSONValue(false));
    EXPECT_FALSE(JSONValue::emptyObject() == JSONValue::array());

    // The left operand is read as the right operand's kind, so swapping the operands swaps the two
    // names in the message.
    EXPECT_EQ(thrown<JSONValue::WrongType>([] { (void)(JSONValue(1) == JSONValue("1")); }),
              "tried to access value of type integer as string");
    EXPECT_EQ(thrown<JSONValue::WrongType>([] { (void)(JSONValue("1") == JSONValue(1)); }),
              "tried to access value of type string as integer");

    // Never throwing comparisons.
    EXPECT_TRUE(JSONValue("abc") == "abc");
    EXPECT_FALSE(JSONValue(1) == "1");
    EXPECT_FALSE(JSONValue("abc") == static_cast<const char*>(nullptr));
    EXPECT_TRUE(JSONValue(-3) == int64_t(-3));
    EXPECT_TRUE(JSONValue(3) == int64_t(3));
    // UINT64_MAX and int64_t(-1) have the same 64 bits, so the sign has to be part of the
    // comparison.
    EXPECT_FALSE(JSONValue(UINT64_MAX) == int64_t(-1));
    EXPECT_TRUE(JSONValue(UINT64_MAX) == UINT64_MAX);
    EXPECT_FALSE(JSONValue(-1) == UINT64_MAX);
    EXPECT_FALSE(JSONValue("3") == int64_t(3));
}

TEST(JSONValue, GetOverloads) {
    std::string s;
    bool b = false;
    double d = 0;
    int8_t i8 = 0;
    uint64_t u64 = 0;
    // The target's type selects the overload and with it the range check. Each target starts out
    // different from the value read, so a get that stored nothing would be noticed.
    JSONValue("t").get(s);
    JSONValue(true).get(b);
    JSONValue(0.25).get(d);
    JSONValue(-8).get(i8);
    JSONValue(UINT64_MAX).get(u64);
    EXPECT_EQ(s, "t");
    EXPECT_TRUE(b);
    EXPECT_EQ(d, 0.25);
    EXPECT_EQ(i8, -8);
    EXPECT_EQ(u64, UINT64_MAX);
    // A failed access leaves the target alone.
    int8_t untouched = 5;
    EXPECT_THROW(JSONValue(200).get(untouched), JSONValue::Overflow);
    EXPECT_EQ(untouched, 5);
}
