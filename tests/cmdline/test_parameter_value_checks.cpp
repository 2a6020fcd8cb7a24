// Parameter value checks against descriptions, text conversions and the error-text fetch.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "framework/tq/param/ParameterValueChecks.h"

using namespace ksnapi;

namespace {

SKIVParameterInfo_t integerParameter(int64_t min, int64_t max) {
    return SKIVParameterInfo_t(42, "p", SKIV_PARAM_INT, "", 0, min, max, 0, "");
}

}  // namespace

TEST(ParameterValueChecks, IntegerTexts) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min(),
                      kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t min, max;
        const char* text;
        uint32_t code;  // 0: accepted
        const char* message;
    };
    const Case cases[] = {
        {0, -1, "18446744073709551615", 0, ""},
        {0, -1, "0", 0, ""},
        {0, 100, "0x65", kParameterOutOfRange, kOutOfRangeText},
        {0, 100, "0x64", 0, ""},
        {5, -2, "6", 0, ""},
        {5, -2, "4", kParameterOutOfRange, kOutOfRangeText},
        {0, 100, "12abc", kParameterInvalidValue, kInvalidIntegerText},
        {0, 100, "", kParameterInvalidValue, kInvalidIntegerText},
        {0, 100, "99999999999999999999", kParameterInvalidValue, kInvalidIntegerText},
        {-10, 10, "-5", 0, ""},
        {-10, 10, "-11", kParameterOutOfRange, kOutOfRangeText},
        {3, kMax, "-100", 0, ""},
        {kMin, 3, "100", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SKIVFactoryErrorMessage_t error;
        const bool ok = validateParameterText(integerParameter(c.min, c.max), c.text, error);
        EXPECT_EQ(ok, c.code == 0);
        if (c.code) {
            EXPECT_EQ(error.errorCode, c.code);
            EXPECT_EQ(error.erroneousParameterId, 42u);
            EXPECT_STREQ(error.message, c.message);
            EXPECT_EQ(error.severity, 1u);
        }
    }
}

TEST(ParameterValueChecks, StringsBooleansAndTypes) {
    SKIVFactoryErrorMessage_t error;
    const SKIVParameterInfo_t text(1, "s", SKIV_PARAM_STRING, "", 0, 0, 0, 0, "");
    EXPECT_TRUE(validateParameterText(text, std::string(1023, 'x').c_str(), error));
    EXPECT_FALSE(validateParameterText(text, std::string(1024, 'x').c_str(), error));
    EXPECT_STREQ(error.message, kStringTooLongText);
    EXPECT_EQ(error.errorCode, kParameterInvalidValue);
    const SKIVParameterInfo_t flag(2, "b", SKIV_PARAM_BOOL, "", 0, 0, 1, 0, "");
    EXPECT_TRUE(validateParameterText(flag, "on", error));
    EXPECT_FALSE(validateParameterText(flag, "maybe", error));
    EXPECT_STREQ(error.message, kInvalidBooleanText);
    const SKIVParameterInfo_t odd(3, "o", 5, "", 0, 0, 0, 0, "");
    EXPECT_FALSE(validateParameterText(odd, "1", error));
    EXPECT_EQ(error.errorCode, kParameterUnknownType);
    EXPECT_STREQ(error.message, kUnknownTypeText);

    EXPECT_FALSE(validateParameterValue(integerParameter(0, 10),
                                        SKIVParameterValue_t(42, SKIV_PARAM_BOOL, 1), error));
    EXPECT_EQ(error.errorCode, kParameterTypeMismatch);
    EXPECT_STREQ(error.message, "type mispatch");
    EXPECT_TRUE(validateParameterValue(integerParameter(0, 10),
                                       SKIVParameterValue_t(42, SKIV_PARAM_INT, 10), error));
    EXPECT_FALSE(validateParameterValue(integerParameter(0, 10),
                                        SKIVParameterValue_t(42, SKIV_PARAM_INT, 11), error));
    EXPECT_EQ(error.errorCode, kParameterOutOfRange);
    EXPECT_TRUE(validateParameterValue(flag, SKIVParameterValue_t(2, SKIV_PARAM_BOOL, 7), error));
    EXPECT_FALSE(validateParameterValue(odd, SKIVParameterValue_t(3, 5, 0), error));
    EXPECT_EQ(error.errorCode, kParameterUnknownType);
}

TEST(ParameterValueChecks, Conversions) {
    SKIVParameterValue_t v(0, SKIV_PARAM_INT);
    EXPECT_EQ(parameterValueFromText(v, "0x10"), kConversionOk);
    EXPECT_EQ(v.intValue, 16);
    EXPECT_EQ(parameterValueFromText(v, "1 "), kConversionFailed);
    v.intValue = -1;
    std::string text;
    EXPECT_EQ(parameterValueToText(v, text), kConversionOk);
    EXPECT_EQ(text, "-1");
    EXPECT_EQ(parameterValueFromText(v, "18446744073709551615"), kConversionOk);
    EXPECT_EQ(parameterValueToText(v, text), kConversionOk);
    EXPECT_EQ(text, "-1");

    SKIVParameterValue_t b(0, SKIV_PARAM_BOOL);
    EXPECT_EQ(parameterValueFromText(b, "TRUE"), kConversionOk);
    EXPECT_EQ(b.intValue, 1);
    EXPECT_EQ(parameterValueToText(b, text), kConversionOk);
    EXPECT_EQ(text, "true");
    EXPECT_EQ(parameterValueFromText(b, "nope"), kConversionFailed);

    SKIVParameterValue_t s(0, SKIV_PARAM_STRING, 0, "previous text that is long");
    EXPECT_EQ(parameterValueFromText(s, "short"), kConversionOk);
    EXPECT_STREQ(s.stringValue, "short");
    EXPECT_EQ(s.stringValue[sizeof s.stringValue - 1], 0);
    EXPECT_EQ(std::memchr(s.stringValue + 6, 'l', sizeof s.stringValue - 6),
              nullptr);  // no stale bytes
    EXPECT_EQ(parameterValueFromText(s, std::string(1024, 'y').c_str()), kConversionFailed);
    EXPECT_EQ(parameterValueToText(s, text), kConversionOk);
    EXPECT_EQ(text, "short");

    SKIVParameterValue_t odd(0, 9);
    EXPECT_EQ(parameterValueFromText(odd, "1"), kConversionFailed);
    EXPECT_EQ(parameterValueToText(odd, text), kConversionFailed);
}

TEST(ParameterValueChecks, FetchErrorTextGrowsTheBuffer) {
    struct FakeSkiv {
        std::string error;
        uint32_t status = 0;
        std::vector<uint32_t> sizes;
        uint32_t SKIVXfaceGetError(uint32_t max, uint32_t* length, char* buffer) {
            sizes.push_back(max);
            if (status) return status;
            const uint32_t n = std::min<uint32_t>(max, static_cast<uint32_t>(error.size()));
            std::memcpy(buffer, error.data(), n);
            *length = n;
            return 0;
        }
    };
    FakeSkiv skiv;
    skiv.error = std::string(600, 'e');
    std::string out;
    EXPECT_EQ(fetchErrorText(skiv, out), 0u);
    EXPECT_EQ(out, std::string(600, 'e'));
    EXPECT_EQ(skiv.sizes, (std::vector<uint32_t>{255, 510, 765}));

    FakeSkiv failing;
    failing.status = 4;
    out = "unchanged";
    EXPECT_EQ(fetchErrorText(failing, out), 4u);
    EXPECT_EQ(out, "unchanged");
}
