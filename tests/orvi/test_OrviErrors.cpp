// Error code texts and the what() form of the exception family.
#include <gtest/gtest.h>

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviU64JsonKey.h"

using namespace orvi::r0master;

TEST(OrviErrorCode, NamesAndUnknownCodeTexts) {
    struct Case {
        OrviErrorCode code;
        const char* name;
        const char* text;
    } cases[] = {
        {0, "E_ok", "E_ok"},
        {1, "E_no_response_yet", "E_no_response_yet"},
        {0xE100, "E_unknown_instance_id", "E_unknown_instance_id"},
        {0xE126, "E_unit_not_supported", "E_unit_not_supported"},
        {0xE127, "(unknown error code)", "(unknown error code 0xe127)"},
        {0xE128, "E_writing_init_time_parameter", "E_writing_init_time_parameter"},
        {0xE14E, "E_simulation_running", "E_simulation_running"},
        {0xE14F, "(unknown error code)", "(unknown error code 0xe14f)"},
        {0xEF00, "E_internal_error", "E_internal_error"},
        {0xEF13, "E_invalid_numeric_value", "E_invalid_numeric_value"},
        {-178, "E_malformatted_response", "E_malformatted_response"},
        {-176, "E_u64json_encoding_error", "E_u64json_encoding_error"},
        {-1, "(unknown error code)", "(unknown error code -0x0001)"},
        {2, "(unknown error code)", "(unknown error code 0x0002)"},
        {0x12345678, "(unknown error code)", "(unknown error code 0x12345678)"},
        {INT32_MIN, "(unknown error code)", "(unknown error code -0x80000000)"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(orviErrorCodeName(c.code), c.name) << c.code;
        EXPECT_EQ(orviErrorCodeText(c.code), c.text) << c.code;
    }
}

TEST(OrviErrorException, WhatComposesClassCodeMessageAndData) {
    struct Case {
        std::function<void()> raise;
        const char* what;
    } cases[] = {
        {[] { throw OrviErrorException(1); }, "OrviErrorException(errorCode=E_no_response_yet)"},
        {[] { throw OrviErrorU64JsonEncodingError("Out of data."); },
         "OrviErrorU64JsonEncodingError(errorCode=E_u64json_encoding_error, message=Out of data.)"},
        {[] { throw OrviErrorUnknownMember(OrviU64JsonKey("instId")); },
         "OrviErrorUnknownMember(errorCode=E_unknown_member, message=Unknown object member., "
         "data={name:\"instId\"})"},
        {[] { throw OrviErrorTypeMismatch("Value is not a string.", ""); },
         "OrviErrorTypeMismatch(errorCode=E_type_mismatch, message=Value is not a string., "
         "data={name:\"\"})"},
        {[] { throw OrviErrorExceptionCString(E_malformatted_request, "fixed"); },
         "OrviErrorExceptionCString(errorCode=E_malformatted_request, message=fixed)"},
        {[] { throw OrviErrorExceptionString(0xE127, "", "d"); },
         "OrviErrorExceptionString(errorCode=(unknown error code 0xe127), data=d)"},
        {[] { throw OrviInternalError("boom"); },
         "OrviInternalError(errorCode=E_internal_error, message=boom)"},
        {[] { throw OrviErrorJsonParseError("bad"); },
         "OrviErrorJsonParseError(errorCode=E_json_parse_error, message=bad)"},
        {[] { throw OrviErrorUnknownMember("a\"b"); },
         "OrviErrorUnknownMember(errorCode=E_unknown_member, message=Unknown object member., "
         "data={name:\"a\\\"b\"})"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            FAIL();
        } catch (const OrviErrorException& e) {
            EXPECT_STREQ(e.what(), c.what);
            EXPECT_EQ(e.what(), e.what()) << "the text is kept";
        }
    }
}

TEST(OrviErrorException, RecodedCopyComposesItsOwnText) {
    try {
        try {
            throw OrviErrorTypeMismatch("Cannot convert value to bool.", "flag");
        } catch (OrviErrorException& e) {
            EXPECT_NE(std::string(e.what()).find("E_type_mismatch"), std::string::npos);
            e.code = E_argument_type_mismatch;
            throw;
        }
    } catch (const OrviErrorTypeMismatch& e) {
        OrviErrorTypeMismatch copy(e);
        EXPECT_STREQ(copy.what(),
                     "OrviErrorTypeMismatch(errorCode=E_argument_type_mismatch, message=Cannot "
                     "convert value to bool., "
                     "data={name:\"flag\"})");
        EXPECT_STREQ(copy.getClassName(), "OrviErrorTypeMismatch");
    }
    OrviErrorUnknownMember missing("size");
    missing.code = E_missing_mandatory_argument;
    missing.setMessage("Missing mandatory argument.");
    EXPECT_STREQ(missing.what(),
                 "OrviErrorUnknownMember(errorCode=E_missing_mandatory_argument, message=Missing "
                 "mandatory argument., "
                 "data={name:\"size\"})");
}
