// OrviValue: checked conversions, emptiness and U64JSON round trips.
#include <gtest/gtest.h>

#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"
#include "protocol/orvi/OrviValue.h"

using namespace orvi::r0master;
using Words = std::vector<uint64_t>;

namespace {
template <class Fn>
std::string mismatchOf(Fn fn) {
    try {
        fn();
    } catch (const OrviErrorTypeMismatch& e) {
        EXPECT_EQ(e.code, E_type_mismatch);
        EXPECT_EQ(e.getData(), "{name:\"\"}");
        return e.getMessage();
    }
    return "converted";
}

OrviValue arrayValue(const Words& w) {
    OrviValue v;
    v.setU64JsonDataForObjectOrArray(OrviValue::Array, w.data(), w.size());
    return v;
}
}  // namespace

TEST(OrviValue, ConversionsAreChecked) {
    OrviValue u1 = OrviValue::fromU64(1), u2 = OrviValue::fromU64(2), sNeg = OrviValue(-1),
              big = OrviValue::fromU64(1ull << 63), str("x"), d = OrviValue::fromDouble(2.5), nul;
    EXPECT_TRUE(u1.toBool());
    EXPECT_EQ(mismatchOf([&] { u2.toBool(); }),
              "Not implicitly converting non-0/1 integer to bool.");
    EXPECT_EQ(mismatchOf([&] { sNeg.toBool(); }),
              "Not implicitly converting non-0/1 integer to bool.");
    EXPECT_EQ(mismatchOf([&] { d.toBool(); }),
              "Not implicitly converting Null/String/Array/Object/NumberDouble to bool.");
    EXPECT_EQ(sNeg.toDouble(), -1.0);
    EXPECT_EQ(sNeg.toS64(), -1);
    EXPECT_EQ(mismatchOf([&] { sNeg.toU64(); }),
              "Not implicitly converting negative integer to NumberU64.");
    EXPECT_EQ(mismatchOf([&] { big.toS64(); }),
              "Not implicitly converting high positive integer to NumberS64.");
    EXPECT_EQ(big.toDouble(), 9223372036854775808.0);
    EXPECT_EQ(mismatchOf([&] { str.toU64(); }),
              "Not implicitly converting Null/String/Array/Object/NumberDouble to NumberU64.");
    EXPECT_EQ(mismatchOf([&] { nul.toS64(); }),
              "Not implicitly converting Null/String/Array/Object/NumberDouble to NumberS64.");
    EXPECT_EQ(mismatchOf([&] { str.toDouble(); }),
              "Not implicitly converting Null/String/Array/Object to NumberDouble.");
    EXPECT_EQ(mismatchOf([&] { u1.toString(); }),
              "Not implicitly converting non-String to String.");
    EXPECT_EQ(str.toString(), "x");
    EXPECT_EQ(OrviValue::fromBool(true).toU64(), 1u);
    EXPECT_EQ(mismatchOf([&] {
                  size_t n;
                  u1.getU64JsonDataForObjectOrArray(n);
              }),
              "getU64JsonDataForObjectOrArray() may only be called for Object or Array.");
    OrviValue keep = OrviValue::fromU64(3);
    EXPECT_EQ(
        mismatchOf([&] { keep.setU64JsonDataForObjectOrArray(OrviValue::String, nullptr, 0); }),
        "setU64JsonDataForObjectOrArray() may only be called for Object or Array.");
    EXPECT_EQ(keep.toU64(), 3u);
}

TEST(OrviValue, EmptinessAndLenientTruth) {
    struct Case {
        OrviValue value;
        bool empty;
    } cases[] = {
        {OrviValue(), true},
        {OrviValue::fromBool(false), true},
        {OrviValue::fromU64(0), true},
        {OrviValue::fromDouble(-0.0), true},
        {OrviValue::fromDouble(0.5), false},
        {OrviValue(""), true},
        {OrviValue("a"), false},
        {arrayValue({0xA000000000000002ull, 0}), true},
        {arrayValue({0xA000000000000003ull, 1, 5}), false},
        {arrayValue({0x8000000000000000ull}), true},
        {arrayValue({0x8000000000000001ull, 0}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.isEmpty(), c.empty) << c.value.getType();
        EXPECT_EQ(c.value.isTrue(), !c.empty);
    }
    EXPECT_TRUE(OrviValue("enabled").getBoolLenient(false));
    EXPECT_FALSE(OrviValue("0x0").getBoolLenient(true));
    EXPECT_TRUE(OrviValue("maybe").getBoolLenient(true));
    EXPECT_FALSE(OrviValue("maybe").getBoolLenient(false));
    EXPECT_TRUE(OrviValue::fromU64(7).getBoolLenient(false));
}

TEST(OrviValue, U64JsonRoundTrip) {
    OrviU64JsonWriter w;
    w.writeU64(5);
    w.writeS64(-5);
    w.writeDouble(0.25);
    w.writeString("hello world");
    w.writeNull();
    w.writeBool(true);
    {
        OrviU64JsonWriterScope o = w.beginObject();
        o.addMember(OrviU64JsonKey("k"), std::string("v"));
    }
    w.writeU64Array(Words{1, 2});
    OrviRequestMessageWriter m = w.beginRequestMessage("f", 2);
    m.finishMessage();

    OrviU64JsonReader r(w.data(), w.data() + w.size());
    std::vector<OrviValue> values;
    while (!r.atEnd()) {
        OrviValue v;
        readValue(r, v);
        values.push_back(v);
    }
    std::vector<OrviValue::Type> types;
    for (const OrviValue& v : values) types.push_back(v.getType());
    EXPECT_EQ(types, (std::vector<OrviValue::Type>{
                         OrviValue::NumberU64, OrviValue::NumberS64, OrviValue::NumberDouble,
                         OrviValue::String, OrviValue::Null, OrviValue::Boolean, OrviValue::Object,
                         OrviValue::Array, OrviValue::Message}));
    EXPECT_EQ(values[1].toS64(), -5);
    OrviU64JsonWriter back;
    for (const OrviValue& v : values) writeValue(back, v);
    EXPECT_EQ(back.words(), w.words());

    OrviU64JsonWriter five, fiveS;
    writeValue(five, OrviValue::fromU64(5));
    writeValue(fiveS, OrviValue::fromS64(5));
    EXPECT_EQ(five.words(), fiveS.words());

    Words got;
    values[7].getU64Array(got);
    EXPECT_EQ(got, (Words{1, 2}));
    EXPECT_THROW(OrviU64JsonReader{values[8]}, OrviInternalError);
    try {
        OrviU64JsonReader bad(values[0]);
    } catch (const OrviInternalError& e) {
        EXPECT_EQ(
            e.getMessage(),
            "OrviU64JsonReader::init(OrviValue&) called for type other than array or object.");
    }
}

TEST(OrviValue, ArraysFromBytesAndWords) {
    OrviValue v;
    v.setU64ArrayFromBytes("\x01\x02\x03", 3);
    size_t n = 0;
    const uint64_t* w = v.getU64JsonDataForObjectOrArray(n);
    EXPECT_EQ(Words(w, w + n), (Words{0x8000000000000001ull, 0x030201}));
    v.setU64Array(Words{9, 10, 11});
    Words out;
    v.getU64Array(out);
    EXPECT_EQ(out, (Words{9, 10, 11}));
}
