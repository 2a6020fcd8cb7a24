// Records in U64JSON and the validation of plug-in instantiation parameters.
#include <gtest/gtest.h>

#include "framework/tq/plugin/OrviPluginInstantiationState.h"
#include "protocol/orvi/OrviInstantiationResult.h"
#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviResourceInfo.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

using namespace orvi::r0master;
using Words = std::vector<uint64_t>;

namespace {
// Writes a record as U64JSON and turns the words back into text. Comparing text shows at once
// which members were written, in which order and which were left out.
template <class T>
std::string asText(const T& record) {
    OrviU64JsonWriter w;
    writeU64Json(w, record);
    return u64JsonToJsonString(w.data(), w.size());
}

// Numeric parameters are given as arrays of 64-bit words, lowest word first: {5, 1} stands for 5 +
// 1 * 2^64.
OrviValue wordsValue(const Words& w) {
    OrviValue v;
    v.setU64Array(w);
    return v;
}

// The bit pattern of a double as one word, the form numericFp values have in these tests, for
// 32-bit parameters too. memcpy copies the bits without breaking the aliasing rules.
uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Runs one validation and keeps its outcome. The state reports its errors into result, so result
// is declared first: it exists before the state and outlives it.
struct Validation {
    InstantiationResult result;
    std::unique_ptr<OrviInstantiationState> state;
    Validation(const std::vector<OrviParameterDefinition>& defs,
               const std::vector<std::pair<std::string, OrviValue>>& given) {
        // The checks run in the constructor, so errors and stored values can be read as soon as it
        // returns.
        state = std::make_unique<OrviInstantiationState>(nullptr, result, defs, given, "plugin.",
                                                         "inst", 2);
    }
    // Joins each error into one line of code, message and parameter name, so a single comparison
    // covers the number, order and text of the errors. The severity is not included.
    std::vector<std::string> messages() const {
        std::vector<std::string> m;
        for (const auto& e : result.errors)
            m.push_back(e.code + ": " + e.message + " [" + e.parameterName + "]");
        return m;
    }
};
}  // namespace

TEST(OrviRecords, ResourceInfoWritesOnlyWhatIsSet) {
    ResourceInfo plain;
    plain.rscId = 3;
    plain.name = "R0";
    plain.cname = "R0";
    plain.bitWidth = 32;
    // Members left empty, such as descr and type, do not appear. The hex form after 32 is a
    // comment added by the text conversion and not part of the record.
    EXPECT_EQ(asText(plain), "{rscId:3, name:\"R0\", cname:\"R0\", bitWidth:32 /*0x20u*/}");

    ResourceInfo param;
    param.name = "p";
    param.cname = "p";
    param.bitWidth = 8;
    param.isParameter = true;
    param.parameterInfo.defaultData = {1};
    // rscId was not set. A parameter leaves it out, while the register further down writes the
    // unset value, a word with all bits set.
    EXPECT_EQ(asText(param),
              "{name:\"p\", cname:\"p\", bitWidth:8, parameterInfo:{defaultData:[1]}}");
    // A flag is written only when it is true; the text above, with initOnly still false, does not
    // have it.
    param.parameterInfo.initOnly = true;
    EXPECT_EQ(asText(param.parameterInfo), "{defaultData:[1], initOnly:true}");

    ResourceInfo reg;
    reg.name = "r";
    reg.cname = "r";
    reg.isRegister = true;
    reg.registerInfo.lsbOffset = 4;
    reg.descr = "d";
    reg.type = "numeric";
    reg.rwMode = "rw";
    reg.subRscId = 1;
    reg.parentRscId = 2;
    // Put in as z and then a, but written in name order as a and then z.
    reg.tags["z"] = OrviValue::fromBool(true);
    reg.tags["a"] = OrviValue::fromU64(1);
    // The empty third string is left out, so only value and symbol are written for this element.
    reg.enums.push_back(EnumElementInfo{OrviValue::fromU64(0), "off", ""});
    EXPECT_EQ(asText(reg),
              "{rscId:18446744073709551615 /*0xffffffffffffffffu*/, name:\"r\", cname:\"r\", "
              "descr:\"d\", bitWidth:0, "
              "type:\"numeric\", enums:[{value:0, symbol:\"off\"}], rwMode:\"rw\", subRscId:1, "
              "tags:{a:1, z:true}, "
              "parentRscId:2, registerInfo:{lsbOffset:4}}");
}

TEST(OrviRecords, InstantiationResultAndParameterValues) {
    InstantiationResult r;
    r.success = false;
    // Severity comes first in the record but last in the text. The empty parameter name is left
    // out; the second error has one and shows where it goes.
    r.errors.push_back({"error", "error_unknown_parameter", "m", ""});
    r.errors.push_back({"error", "c", "m2", "p"});
    EXPECT_EQ(asText(r),
              "{success:false, errors:[{code:\"error_unknown_parameter\", message:\"m\", "
              "severity:\"error\"}, "
              "{code:\"c\", message:\"m2\", parameterName:\"p\", severity:\"error\"}]}");

    OrviU64JsonWriter w;
    // The name comes last and a member the record does not know comes first: the order does not
    // matter, and other is passed over.
    jsonTextToU64Json("{other:1, value:[5,6], name:'x'}", w);
    OrviU64JsonReader reader(w.data(), w.data() + w.size());
    InstantiationParameterValue v;
    readU64Json(reader, v);
    EXPECT_EQ(v.name, "x");
    Words got;
    v.getU64Array(got);
    EXPECT_EQ(got, (Words{5, 6}));
    try {
        // The value has two words, which do not fit into one 64-bit number, so this throws rather
        // than dropping the upper word.
        v.getU64();
        FAIL();
    } catch (const OrviErrorException& e) {
        EXPECT_EQ(e.code, E_data_size_error);
    }
    // Input that must be refused: a value without its name, a name that is not a string, and an
    // array where an object is expected.
    struct Bad {
        const char* text;
        OrviErrorCode code;
    } bad[] = {{"{value:1}", E_unknown_member},
               {"{name:1, value:1}", E_type_mismatch},
               {"[1]", E_type_mismatch}};
    for (const Bad& b : bad) {
        OrviU64JsonWriter bw;
        jsonTextToU64Json(b.text, bw);
        OrviU64JsonReader br(bw.data(), bw.data() + bw.size());
        InstantiationParameterValue bv;
        try {
            readU64Json(br, bv);
            ADD_FAILURE() << b.text;
        } catch (const OrviErrorException& e) {
            EXPECT_EQ(e.code, b.code) << b.text;
        }
    }
}

TEST(OrviInstantiationState, UnknownParameterStillStoresDefaults) {
    std::vector<OrviParameterDefinition> defs(2);
    defs[0].name = "count";
    defs[0].bitWidth = 32;
    defs[0].defaultValue = {7};
    defs[1].name = "label";
    defs[1].type = "string";
    defs[1].defaultString = "dflt";
    // The unknown name makes the validation fail but does not stop it: both defined parameters
    // still receive their defaults, 7 and "dflt".
    Validation v(defs, {{"nope", OrviValue::fromU64(1)}});
    EXPECT_FALSE(v.result.success);
    ASSERT_EQ(v.result.errors.size(), 1u);
    EXPECT_EQ(v.result.errors[0].severity, "error");
    EXPECT_EQ(v.messages()[0],
              "error_unknown_parameter: Cannot set unknown parameter \"nope\" [nope]");
    EXPECT_EQ(v.state->values().at("count"), OrviValue::fromU64(7));
    EXPECT_EQ(v.state->values().at("label").toString(), "dflt");
}

TEST(OrviInstantiationState, RangeTypeAndWidthChecks) {
    // Builds the definition of a parameter named p. An empty min or max means that there is no
    // bound on that side.
    auto def = [](const char* type, uint64_t width, Words min, Words max) {
        OrviParameterDefinition d;
        d.name = "p";
        d.type = type;
        d.bitWidth = width;
        d.min = min;
        d.max = max;
        return d;
    };
    // -10 as a two's complement word, 2^64 - 10. The type numericSigned makes it count as a
    // negative number, so 3 lies above it and -16 below.
    const uint64_t m10 = uint64_t(-10);
    // A value out of range is reported and still stored: 5 stays 5 under a minimum of 16. A value
    // of the wrong type or an empty one is replaced by 0 or an empty string.
    struct Case {
        // Wide values are compared from the highest word down: {5, 1} is less than {0, 2} because
        // 1 < 2, although 5 > 0. In signed 128-bit form {0, ~0} is -2^64, so {0, 0} lies above it.
        OrviParameterDefinition def;
        OrviValue given;
        // Values of more than one word are reported without their numbers. A floating-point value
        // of two words is refused for its width, yet the 1.5 in its first word is stored.
        std::vector<std::string> errors;
        OrviValue stored;  // Null: nothing stored
    } cases[] = {
        {def("numeric", 32, {16}, {}),
         wordsValue({5}),
         {"error_parameter_value_invalid: Parameter value 5 (0x5) is less than the minimum "
          "permitted value 16 (0x10) [p]"},
         OrviValue::fromU64(5)},
        {def("", 32, {}, {16}),
         wordsValue({17}),
         {"error_parameter_value_invalid: Parameter value 17 (0x11) is greater than the maximum "
          "permitted value 16 "
          "(0x10) [p]"},
         OrviValue::fromU64(17)},
        {def("numericSigned", 64, {m10}, {}),
         wordsValue({uint64_t(-16)}),
         {"error_parameter_value_invalid: Parameter value -16 is less than the minimum permitted "
          "value -10 [p]"},
         OrviValue::fromS64(-16)},
        {def("numericSigned", 64, {m10}, {}), wordsValue({3}), {}, OrviValue::fromS64(3)},
        {def("numericSigned", 64, {}, {5}), wordsValue({uint64_t(-1)}), {}, OrviValue::fromS64(-1)},
        {def("numeric", 128, {0, 2}, {}),
         wordsValue({5, 1}),
         {"error_parameter_value_invalid: Parameter value is less than the minimum permitted value "
          "[p]"},
         wordsValue({5, 1})},
        {def("numeric", 128, {0, 2}, {9, 2}), wordsValue({5, 2}), {}, wordsValue({5, 2})},
        {def("numericSigned", 128, {0, ~0ull}, {}), wordsValue({0, 0}), {}, wordsValue({0, 0})},
        {def("numericFp", 64, {}, {}),
         wordsValue({bits(1.5), 0}),
         {"error_parameter_value_invalid: NumericFP values must be 32 or 64-bit [p]"},
         OrviValue::fromDouble(1.5)},
        {def("numericFp", 32, {bits(2.0)}, {}),
         wordsValue({bits(1.25)}),
         {"error_parameter_value_invalid: Parameter value 1.25 is less than the minimum permitted "
          "value 2 [p]"},
         OrviValue::fromDouble(1.25)},
        {def("string", 0, {}, {}),
         OrviValue::fromU64(1),
         {"error_parameter_type_mismatch: Expected string value [p]"},
         OrviValue("")},
        {def("numeric", 32, {}, {}),
         OrviValue("3"),
         {"error_parameter_type_mismatch: Expected numeric value (encoded as array of NumberU64) "
          "[p]"},
         OrviValue::fromU64(0)},
        {def("numeric", 32, {}, {}),
         wordsValue({}),
         {"error_parameter_value_invalid: Parameter value is empty [p]"},
         OrviValue::fromU64(0)},
        {def("bogus", 32, {}, {}),
         wordsValue({1}),
         {"error_parameter_value_invalid: Parameter has unrecognised type 'bogus' [p]"},
         OrviValue()},
    };
    for (const Case& c : cases) {
        Validation v({c.def}, {{"p", c.given}});
        EXPECT_EQ(v.messages(), c.errors) << c.def.type << " " << c.def.bitWidth;
        EXPECT_EQ(v.result.success, c.errors.empty());
        auto it = v.state->values().find("p");
        // A Null here means that the name must be missing from the values, not that a Null is
        // stored under it.
        if (c.stored.isNull()) {
            EXPECT_TRUE(it == v.state->values().end());
        } else {
            ASSERT_TRUE(it != v.state->values().end()) << c.def.type;
            EXPECT_EQ(it->second, c.stored) << c.def.type << " " << c.def.bitWidth;
        }
    }
}

TEST(OrviInstantiationState, DefaultsByType) {
    std::vector<OrviParameterDefinition> defs(4);
    // No type and no default are given: the parameter counts as an unsigned number and gets 0.
    defs[0].name = "u";
    defs[1].name = "s";
    defs[1].type = "numericSigned";
    defs[1].defaultValue = {uint64_t(-2)};
    defs[2].name = "f";
    defs[2].type = "numericFp";
    defs[2].defaultValue = {bits(0.5)};
    defs[3].name = "wide";
    defs[3].bitWidth = 128;
    // 128 bits take two words, so the third word of this default is dropped and {1, 2} is stored.
    defs[3].defaultValue = {1, 2, 3};
    Validation v(defs, {});
    EXPECT_TRUE(v.result.success);
    EXPECT_EQ(v.state->values().at("u"), OrviValue::fromU64(0));
    EXPECT_EQ(v.state->values().at("s"), OrviValue::fromS64(-2));
    EXPECT_EQ(v.state->values().at("f"), OrviValue::fromDouble(0.5));
    EXPECT_EQ(v.state->values().at("wide"), wordsValue({1, 2}));

    // The opposite case: one word is too short for 128 bits. It is not filled up with zeros; the
    // validation fails and nothing is stored.
    OrviParameterDefinition shortWide;
    shortWide.name = "w";
    shortWide.bitWidth = 128;
    shortWide.defaultValue = {1};
    Validation s({shortWide}, {});
    EXPECT_FALSE(s.result.success);
    EXPECT_EQ(s.state->values().count("w"), 0u);
}
