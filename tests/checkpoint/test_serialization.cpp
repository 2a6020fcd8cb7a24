/*
 * Drives the write, read and check modes of one serialization interface. Writing builds a
 * JSONValue tree available through root(), reading copies values from such a tree into variables,
 * and checking compares variables with a tree and reports differences to a callback. State shows
 * the intended use, with a single serialize() passed through all three modes, while the other
 * tests call the modes directly to pin down refusals. Containers form a stack: what is started
 * last must be ended first, and array elements are matched by position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "framework/checkpoint/JSONSerialization.h"

using cp::JSONCheckSerialization;
using cp::JSONReadSerialization;
using cp::JSONWriteSerialization;
using tq::JSONValue;

namespace {

// Stores each message as its own string instead of keeping the pointer. The tests declare it
// before the serializer that receives its address, so it is destroyed after that serializer.
struct Messages : cp::SerializationInterface::Callback {
    std::vector<std::string> texts;
    void report(const char* message) override { texts.push_back(message); }
};

// The default type is the broad one, used where only the message matters; tests that care about
// the exact exception name it. A different std::exception returns prefixed text and so fails the
// comparison.
template <typename E = JSONValue::SerializationException>
std::string thrownSerialization(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong exception: ") + e.what();
    }
    return "";
}

// A model with a field of every kind, nested objects and arrays; one serialize() serves all
// three modes.
struct State : cp::Serializable {
    // Quote, backslash, newline, a control byte and two bytes above 0x7f that are not valid UTF-8:
    // the string must survive as raw bytes.
    std::string s = "bytes \"\\\n\x01\xe9\xff";
    bool b = true;
    double d = 0.1;
    // A whole double is stored as an integer, so reading it back depends on asDouble accepting
    // integers.
    double whole = 3.0;
    double big = 1e300;
    int64_t i64 = INT64_MIN;
    int32_t i32 = -2147483647;
    int16_t i16 = -32768;
    int8_t i8 = -128;
    uint64_t u64 = UINT64_MAX;
    uint32_t u32 = UINT32_MAX;
    uint16_t u16 = 65535;
    uint8_t u8 = 255;
    std::vector<uint32_t> regs = {1, 2, 3};
    // The empty middle row covers an array with a count of zero.
    std::vector<std::vector<int32_t>> table = {{1, -2}, {}, {3}};

    // The same calls run in each mode, so the structure written and the structure read cannot
    // drift apart. Passing by reference lets the read mode assign to the fields, while the other
    // two take the current values from them.
    void serialize(const char* name, cp::SerializationInterface& v) override {
        v.start_object(name);
        v.field("s", s);
        v.field("b", b);
        v.field("d", d);
        v.field("whole", whole);
        v.field("big", big);
        v.field("i64", i64);
        v.field("i32", i32);
        v.field("i16", i16);
        v.field("i8", i8);
        v.field("u64", u64);
        v.field("u32", u32);
        v.field("u16", u16);
        v.field("u8", u8);
        uint64_t count = regs.size();
        // When reading, start_array replaces count with the stored size, so the resize must come
        // after this call and before the loop. With cleared regs, count goes from 0 to 3 and three
        // elements are then read. When saving, count already equals the size and the resize
        // changes nothing.
        v.start_array("regs", &count);
        regs.resize(count);
        for (auto& r : regs) {
            v.start_object(nullptr);
            v.field("value", r);
            v.end_object(nullptr);
        }
        v.end_array("regs");
        count = table.size();
        v.start_array("table", &count);
        table.resize(count);
        for (auto& row : table) {
            // Each row carries its own count. For the sample table the counts are 2, 0 and 3's row
            // with 1, and a freshly resized row starts from 0 when reading.
            uint64_t n = row.size();
            v.start_array(nullptr, &n);
            row.resize(n);
            for (auto& x : row) v.field(nullptr, x);
            v.end_array(nullptr);
        }
        v.end_array("table");
        v.end_object(name);
    }
};

}  // namespace

TEST(JSONSerialization, SaveThenRestoreGivesBackEveryValue) {
    State saved;
    JSONWriteSerialization writer(nullptr);
    saved.serialize("impl", writer);
    EXPECT_TRUE(writer.root().at("impl").at("whole").isInteger());

    State restored;
    // Each field is first set to something other than its saved value, so a field that serialize()
    // failed to restore would show up below.
    restored.s.clear();
    restored.b = false;
    restored.d = restored.whole = restored.big = 0;
    restored.i64 = restored.i32 = restored.i16 = restored.i8 = 0;
    restored.u64 = restored.u32 = restored.u16 = restored.u8 = 0;
    restored.regs.clear();
    restored.table.clear();
    // The tree is handed over directly; no text is printed or parsed in this round trip.
    JSONReadSerialization reader(nullptr, writer.root());
    restored.serialize("impl", reader);

    EXPECT_EQ(restored.s, saved.s);
    EXPECT_EQ(restored.b, saved.b);
    EXPECT_EQ(restored.d, saved.d);
    EXPECT_EQ(restored.whole, 3.0);
    EXPECT_EQ(restored.big, saved.big);
    EXPECT_EQ(restored.i64, saved.i64);
    EXPECT_EQ(restored.i32, saved.i32);
    EXPECT_EQ(restored.i16, saved.i16);
    EXPECT_EQ(restored.i8, saved.i8);
    EXPECT_EQ(restored.u64, saved.u64);
    EXPECT_EQ(restored.u32, saved.u32);
    EXPECT_EQ(restored.u16, saved.u16);
    EXPECT_EQ(restored.u8, saved.u8);
    EXPECT_EQ(restored.regs, saved.regs);
    EXPECT_EQ(restored.table, saved.table);

    Messages messages;
    JSONCheckSerialization check(&messages, writer.root());
    // Checking the model against its own document must produce no message at all.
    saved.serialize("impl", check);
    EXPECT_TRUE(check.isConsistent());
    EXPECT_TRUE(messages.texts.empty());
}

TEST(JSONSerialization, IsSavingByMode) {
    JSONWriteSerialization w(nullptr);
    JSONReadSerialization r(nullptr, JSONValue::emptyObject());
    JSONCheckSerialization c(nullptr, JSONValue::emptyObject());
    EXPECT_TRUE(w.isSaving());
    EXPECT_FALSE(r.isSaving());
    // Check mode counts as saving: the model supplies its values and is not overwritten.
    // isConsistent is no general success flag, since it is false for the other two modes even
    // before any call; check mode starts out true.
    EXPECT_TRUE(c.isSaving());
    EXPECT_FALSE(w.isConsistent());
    EXPECT_FALSE(r.isConsistent());
    EXPECT_TRUE(c.isConsistent());
}

TEST(JSONSerialization, WriteModeRefusals) {
    int32_t x = 1;
    struct Case {
        std::function<void(JSONWriteSerialization&)> calls;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[&](auto& w) {
             w.field("a", x);
             w.field("a", x);
         },
         "field \"a\" already exists"},
        {[&](auto& w) { w.field(nullptr, x); },
         "field(...) current container is an object, so members must be named"},
        {[&](auto& w) {
             w.start_array("r", nullptr);
             w.field("n", x);
         },
         "field(\"n\", ...) current container is an array, so cannot have named members"},
        {[&](auto& w) {
             w.start_array("r", nullptr);
             w.start_object("o");
         },
         "start_object(\"o\") current container is an array, so cannot have named members"},
        {[&](auto& w) {
             w.start_array("r", nullptr);
             w.start_array("o", nullptr);
         },
         "start_array(\"o\") current container is an array, so cannot have named members"},
        {[&](auto& w) { w.start_object(nullptr); },
         "start_object() current container is an object, so members must be named"},
        {[&](auto& w) { w.start_array(nullptr, nullptr); },
         "start_array() current container is an object, so members must be named"},
        {[&](auto& w) {
             // Fields and containers share one set of names within an object.
             w.field("m", x);
             w.start_object("m");
         },
         "member \"m\" already exists"},
        {[&](auto& w) {
             w.start_array("p", nullptr);
             w.end_object("p");
         },
         "end_object(\"p\") current item is an array not an object"},
        {[&](auto& w) {
             w.start_object("p");
             w.end_array("p");
         },
         "end_array(\"p\") current item is an object not an array"},
        {[&](auto& w) {
             // The name is looked up in the parent before it is compared with the open container,
             // so an unknown name gives the missing key message.
             w.start_object("p");
             w.end_object("q");
         },
         "JSON object has no key \"q\""},
        {[&](auto& w) {
             // Here "p" does exist in the parent, but the open container is "q". Finding the name
             // is not enough; it must belong to the current item.
             w.start_object("p");
             w.end_object("p");
             w.start_object("q");
             w.end_object("p");
         },
         "end_object(\"p\") does not match current object"},
        {[&](auto& w) {
             // Whether an end call needs a name depends on the parent, not on the container being
             // closed. The parent of "p" is the root object, so the name is required.
             w.start_array("p", nullptr);
             w.end_array(nullptr);
         },
         "end_array() current container is an object, so members must be named"},
        {[&](auto& w) {
             w.start_array("r", nullptr);
             w.start_object(nullptr);
             w.end_object("o");
         },
         "end_object(\"o\") current container is an array, so cannot have named members"},
        {[&](auto& w) { w.end_object("x"); }, "end_object(\"x\") called without an open container"},
    };
    // A new serializer for each row, because a refused call can leave containers open.
    for (const auto& c : cases) {
        JSONWriteSerialization w(nullptr);
        EXPECT_EQ(thrownSerialization([&] { c.calls(w); }), c.message);
    }
    // A refused duplicate keeps the first value.
    JSONWriteSerialization w(nullptr);
    int32_t first = 1, second = 2;
    w.field("a", first);
    EXPECT_ANY_THROW(w.field("a", second));
    EXPECT_TRUE(w.root().at("a") == uint64_t(1));
}

TEST(JSONSerialization, ReadModeErrorsLeaveTheVariable) {
    JSONValue doc = JSONValue::emptyObject();
    doc["big"] = JSONValue(200);
    doc["r"] = JSONValue::array();
    for (int n : {1, 2, 3}) doc["r"].push_back(JSONValue(n));
    doc["s"] = JSONValue("text");

    JSONReadSerialization r(nullptr, doc);
    int8_t small = 7;
    EXPECT_EQ(thrownSerialization<JSONValue::Overflow>([&] { r.field("big", small); }),
              "Value 200 is too large for int8");
    EXPECT_EQ(small, 7);
    EXPECT_EQ(thrownSerialization<JSONValue::OutOfRange>([&] { r.field("x", small); }),
              "JSON object has no key \"x\"");
    bool flag = false;
    EXPECT_EQ(thrownSerialization<JSONValue::WrongType>([&] { r.field("s", flag); }),
              "tried to access value of type string as true");
    EXPECT_EQ(thrownSerialization([&] { r.field(nullptr, small); }),
              "field(...) current container is an object, so members must be named");
    EXPECT_EQ(thrownSerialization([&] { r.start_object(nullptr); }),
              "start_object() current container is an object, so members must be named");
    EXPECT_EQ(thrownSerialization([&] { r.end_array("r"); }),
              "end_array(\"r\") called without an open container");

    uint64_t count = 0;
    // The refusals above left the reader at the root, so the same object can go on to open "r".
    r.start_array("r", &count);
    EXPECT_EQ(count, 3u);
    uint32_t e = 0;
    r.field(nullptr, e);
    // Read mode ignores a name inside an array, where write mode refuses it. The call still
    // consumes the next element, so e becomes 2.
    r.field("ignored", e);
    EXPECT_EQ(e, 2u);
    EXPECT_EQ(thrownSerialization([&] { r.end_array("r"); }),
              "end_array(\"r\") called before all elements were consumed. 2items consumed but "
              "array has 3 elements");
}

TEST(JSONSerialization, ReadModeArrayBounds) {
    JSONValue doc = JSONValue::emptyObject();
    doc["r"] = JSONValue::array();
    doc["r"].push_back(JSONValue(1));
    doc["o"] = JSONValue::emptyObject();
    JSONReadSerialization r(nullptr, doc);
    r.start_array("r", nullptr);
    uint32_t e = 0;
    r.field(nullptr, e);
    EXPECT_EQ(thrownSerialization<JSONValue::OutOfRange>([&] { r.field(nullptr, e); }),
              "JSON array index out of range (index 1 but array size 1)");
    // The refused read past the end does not prevent a proper close: one element was consumed and
    // the array has one.
    r.end_array("r");
    // An object read as an array: the count is left alone and the end refuses it.
    uint64_t count = 99;
    r.start_array("o", &count);
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(thrownSerialization<JSONValue::WrongType>([&] { r.end_array("o"); }),
              "tried to access value of type object as array");
    // The previous reader's last end_array was refused, so a new one is used to start from the
    // root.
    JSONReadSerialization unnamed(nullptr, doc);
    unnamed.start_array("r", nullptr);
    EXPECT_EQ(thrownSerialization([&] { unnamed.end_array(nullptr); }),
              "end_array(\"\") called before all elements were consumed. 0items consumed but "
              "array has 1 elements");
}

TEST(JSONSerialization, CheckModeReportsPathsAndValues) {
    JSONValue doc = JSONValue::emptyObject();
    doc["count"] = JSONValue(5);
    doc["version"] = JSONValue::array();
    for (int n : {11, 8, 59}) doc["version"].push_back(JSONValue(n));
    doc["preconditions"] = JSONValue::emptyObject();
    doc["preconditions"]["mode"] = JSONValue("fast");
    doc["regs"] = JSONValue::array();
    for (int n : {1, 2}) {
        JSONValue reg = JSONValue::emptyObject();
        reg["value"] = JSONValue(n);
        doc["regs"].push_back(reg);
    }
    doc["table"] = JSONValue::array();
    doc["table"].push_back(JSONValue::array());
    doc["table"].push_back(JSONValue::array());
    doc["table"].at(1).push_back(JSONValue(0.5));
    doc["flag"] = JSONValue(true);

    Messages m;
    JSONCheckSerialization c(&m, doc);
    // An int8_t is a character type, so the message must convert it to a number to show 7 instead
    // of a control character.
    int8_t count = 7;
    c.field("count", count);
    uint32_t v0 = 12, v1 = 8, v2 = 59;
    c.start_array("version", nullptr);
    c.field(nullptr, v0);
    c.field(nullptr, v1);
    c.field(nullptr, v2);
    c.end_array("version");
    std::string mode = "slow";
    c.start_object("preconditions");
    c.field("mode", mode);
    c.end_object("preconditions");
    c.start_array("regs", nullptr);
    // The first element matches and stays silent; the second has 3 where the document has 2, which
    // gives the path regs[1].value.
    for (uint16_t value : {1, 3}) {
        c.start_object(nullptr);
        c.field("value", value);
        c.end_object(nullptr);
    }
    c.end_array("regs");
    c.start_array("table", nullptr);
    // The empty first row has to be opened and closed as well. Skipping it would compare the next
    // row with table[0] instead of table[1].
    c.start_array(nullptr, nullptr);
    c.end_array(nullptr);
    c.start_array(nullptr, nullptr);
    double d = 0.25;
    c.field(nullptr, d);
    c.end_array(nullptr);
    c.end_array("table");
    bool flag = false;
    c.field("flag", flag);

    EXPECT_FALSE(c.isConsistent());
    // A mismatch does not throw, so checking goes on and messages arrive in call order. Matching
    // values such as version[1] add nothing, and bools are shown as 1 and 0.
    EXPECT_EQ(m.texts, (std::vector<std::string>{
                           "count is inconsistent: Expected 5, found 7",
                           "version[0] is inconsistent: Expected 11, found 12",
                           "preconditions.mode is inconsistent: Expected fast, found slow",
                           "regs[1].value is inconsistent: Expected 2, found 3",
                           "table[1][0] is inconsistent: Expected 0.5, found 0.25",
                           "flag is inconsistent: Expected 1, found 0",
                       }));
    // The model is never changed by checking.
    EXPECT_EQ(count, 7);
    EXPECT_EQ(v0, 12u);
    EXPECT_EQ(mode, "slow");
}

TEST(JSONSerialization, CheckModeNaNNeverMatches) {
    JSONWriteSerialization w(nullptr);
    double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, so a model holding one is reported as inconsistent even against
    // the document it has just written.
    w.field("x", nan);
    Messages m;
    JSONCheckSerialization c(&m, w.root());
    c.field("x", nan);
    EXPECT_FALSE(c.isConsistent());
    EXPECT_EQ(m.texts.size(), 1u);
}
