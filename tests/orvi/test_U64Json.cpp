// U64JSON words, writer scopes, reader conversions and message layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/orvi/OrviMessageCopy.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

using namespace orvi::r0master;
using Words = std::vector<uint64_t>;

namespace {

// Calls fn with a fresh writer and returns its words. Scopes and messages that are locals of fn
// are destroyed when fn returns, before words() is read, so their headers are already filled in.
template <class Fn>
Words written(Fn fn) {
    OrviU64JsonWriter w;
    fn(w);
    return w.words();
}

// The reader keeps pointers into w instead of a copy, as the tests comparing cur with data() show.
// The vector must therefore outlive the reader, which is why the tests keep their words in named
// variables.
OrviU64JsonReader readerOver(const Words& w) {
    return OrviU64JsonReader(w.data(), w.data() + w.size());
}

// Runs fn and answers the thrown exception's class name, code and message.
template <class Fn>
std::string failure(Fn fn) {
    // Catching the base class by reference keeps the thrown type, so getClassName() answers the
    // derived name. Anything else, such as std::bad_alloc from an oversized allocation, is not
    // caught here and fails the test.
    try {
        fn();
    } catch (const OrviErrorException& e) {
        return std::string(e.getClassName()) + "/" + orviErrorCodeName(e.code) + "/" +
               e.getMessage();
    }
    return "no exception";
}

// Copying the bytes with memcpy is the defined way to see a double's bit pattern; a pointer cast
// would break the aliasing rules.
uint64_t doubleBits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

}  // namespace

TEST(U64JsonWriter, NumbersChooseCompactOrEscapedForm) {
    // The top four bits name a word's kind. Values below 2^60 leave them zero and stand for
    // themselves, and values from 0xF000000000000000 up are also stored as they are. Those in
    // between would look like another kind, so they follow an escape word 0xC0 with 56 zero bits.
    // The cases sit on both sides of each border.
    struct Case {
        uint64_t u;
        Words words;
    } unsignedCases[] = {
        {0, {0}},
        {(1ull << 60) - 1, {0x0FFFFFFFFFFFFFFFull}},
        {1ull << 60, {0xC000000000000000ull, 1ull << 60}},
        {0xEFFFFFFFFFFFFFFFull, {0xC000000000000000ull, 0xEFFFFFFFFFFFFFFFull}},
        {0xF000000000000000ull, {0xF000000000000000ull}},
        {~0ull, {~0ull}},
    };
    for (const Case& c : unsignedCases)
        EXPECT_EQ(written([&](OrviU64JsonWriter& w) { w.writeU64(c.u); }), c.words) << c.u;

    // A negative number down to -(2^60) has 0xF as its top four bits, and the compact form swaps
    // that for 0x1: -1 becomes 0x1FFFFFFFFFFFFFFF and -(2^60) becomes 0x1000000000000000. One
    // lower, the top digit is 0xE, so the value needs the signed escape 0xC1 and a second word.
    // Positive values from 2^60 up take the same escape here, while writeU64 uses 0xC0.
    struct SCase {
        int64_t s;
        Words words;
    } signedCases[] = {
        {5, {5}},
        {-1, {0x1FFFFFFFFFFFFFFFull}},
        {-(1ll << 60), {0x1000000000000000ull}},
        {-(1ll << 60) - 1, {0xC100000000000000ull, 0xEFFFFFFFFFFFFFFFull}},
        {1ll << 60, {0xC100000000000000ull, 1ull << 60}},
        {std::numeric_limits<int64_t>::min(), {0xC100000000000000ull, 0x8000000000000000ull}},
    };
    for (const SCase& c : signedCases)
        EXPECT_EQ(written([&](OrviU64JsonWriter& w) { w.writeS64(c.s); }), c.words) << c.s;

    // A double takes the 0xCA escape followed by its raw bits, even when it would fit a compact
    // form.
    EXPECT_EQ(written([](OrviU64JsonWriter& w) { w.writeDouble(1.5); }),
              (Words{0xCA00000000000000ull, doubleBits(1.5)}));
    EXPECT_EQ(written([](OrviU64JsonWriter& w) {
                  w.writeBool(true);
                  w.writeBool(false);
                  w.writeNull();
              }),
              (Words{0xCF00000000000000ull, 0xCE00000000000000ull, 0xCD00000000000000ull}));
}

TEST(U64JsonWriter, StringsTakeShortFormOnlyWhenTheTopByteStaysPrintable) {
    // In the short form byte 0 holds the length and the characters follow from byte 1 upwards, so
    // a string takes length / 8 + 1 words. With fewer than seven characters the top byte is free
    // and is set to 0x20, which keeps the word recognisable as a string. "abcdef" gives 06 61 62
    // 63 64 65 66 20 from the lowest byte.
    auto str = [](const std::string& s) {
        return written([&](OrviU64JsonWriter& w) { w.writeString(s); });
    };
    EXPECT_EQ(str(""), (Words{0x2000000000000000ull}));
    EXPECT_EQ(str("abcdef"), (Words{0x2066656463626106ull}));
    EXPECT_EQ(str("abcdefg"), (Words{0x6766656463626107ull}));
    // Seven characters share the first word with the length, so the eighth opens a second word and
    // sits in its lowest byte.
    EXPECT_EQ(str("abcdefgh").size(), 2u);
    EXPECT_EQ(str("abcdefgh")[1], uint64_t('h'));
    // A seventh byte below 0x20 or above 0x7F would make the first word another kind.
    EXPECT_EQ(str("abcdef\n"), (Words{0xCC00000000000007ull, 0x000A666564636261ull}));
    // 0xC3 as the seventh character would put the word among the 0xC escapes, so the long form is
    // used: 0xCC with the length in the low bits, then eight characters in each word.
    Words high = str(std::string("abcdef\xC3", 7));
    EXPECT_EQ(high[0], 0xCC00000000000007ull);
    EXPECT_EQ(high.size(), 2u);
    // A length of 256 no longer fits the length byte, so the long form takes over: one header word
    // and 256 / 8 = 32 words of text.
    Words long256 = str(std::string(256, 'x'));
    EXPECT_EQ(long256[0], 0xCC00000000000100ull);
    EXPECT_EQ(long256.size(), 33u);
    EXPECT_EQ(str(std::string(255, 'x')).size(), 32u);  // short form, 255 / 8 + 1 words
}

TEST(U64JsonWriter, ScopesAndRawArrays) {
    // The returned scope is a temporary that dies at the end of the statement, which closes the
    // array. An empty container is two words, the header with its total length and the element
    // count.
    EXPECT_EQ(written([](OrviU64JsonWriter& w) { w.beginArray(); }),
              (Words{0xA000000000000002ull, 0}));
    EXPECT_EQ(written([](OrviU64JsonWriter& w) { w.beginObject(); }),
              (Words{0xB000000000000002ull, 0}));
    Words nested = written([](OrviU64JsonWriter& w) {
        OrviU64JsonWriterScope a = w.beginArray();
        a.beginElement();
        {
            // The inner block makes the object close before the array goes on, since a scope's
            // length is only known when it ends. The object counts 4 words (header, count, name,
            // value) and the array 2 + 4 + 1 = 7, so both lengths include their own headers.
            OrviU64JsonWriterScope o = w.beginObject();
            o.addMember(OrviU64JsonKey("instId"), uint64_t(3));
        }
        a.addElement(std::string("x"));
    });
    EXPECT_EQ(nested, (Words{0xA000000000000007ull, 2, 0xB000000000000004ull, 1,
                             0x20644974736e6906ull, 3, 0x2000000000007801ull}));
    // Nine bytes are packed with the lowest byte first into two words, and the unused bytes of the
    // last one are zero. Unlike 0xA arrays, the 0x8 header counts only the words after it and has
    // no separate element count.
    EXPECT_EQ(written([](OrviU64JsonWriter& w) {
                  w.writeBytesAsU64Array("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);
              }),
              (Words{0x8000000000000002ull, 0x0807060504030201ull, 0x09}));
    EXPECT_EQ(written([](OrviU64JsonWriter& w) {
                  w.writeU64Array(Words{7, 8});
              }),
              (Words{0x8000000000000002ull, 7, 8}));
    // The key and the writer's short form agree.
    EXPECT_EQ(OrviU64JsonKey("instId").words[0], 0x20644974736e6906ull);
    EXPECT_EQ(written([](OrviU64JsonWriter& w) { w.writeString("instId"); }),
              (Words{0x20644974736e6906ull}));
    // 23 characters fill three words exactly, 7 + 8 + 8, so no padding byte is left in the last
    // one.
    OrviU64JsonKey longKey("abcdefghijklmnopqrstuvw");
    EXPECT_EQ(longKey.count, 3u);
    EXPECT_EQ(written([](OrviU64JsonWriter& w) { w.writeString("abcdefghijklmnopqrstuvw"); }),
              (Words{longKey.words[0], longKey.words[1], longKey.words[2]}));
    EXPECT_EQ(longKey.name(), "abcdefghijklmnopqrstuvw");
}

TEST(U64JsonWriter, MessagesHaveTheirFixedLayout) {
    OrviU64JsonWriter w;
    {
        // The writer fills in the instId parameter by itself, from the target 5. The message is 4
        // words of header, request id, target and method plus 4 words of params object, hence the
        // length 8.
        OrviRequestMessageWriter m = w.beginRequestMessage("ping", 5);
    }  // destroying an open message finishes it
    EXPECT_EQ(w.words(), (Words{0xE120000000000008ull, 0, 5, 0x200000676e697004ull,
                                0xB000000000000004ull, 1, 0x20644974736e6906ull, 5}));

    OrviU64JsonWriter r;
    OrviRequestMessageWriter m = r.beginRequestMessage("ping", 5);
    // Once an id is set, word 1 holds it and the header's top byte is 0xE0 instead of 0xE1. The
    // next four bits, 2 in both, are the protocol version that the reader checks.
    m.setRequestId(0x0000000300000007ull);
    m.finishMessage();
    EXPECT_EQ(r[0], 0xE020000000000008ull);
    EXPECT_EQ(r[1], 0x0000000300000007ull);

    OrviU64JsonWriter resp;
    // The handle h lets the response be filled in later and more than once. Its words are header,
    // request id, instance, error code and one result or error value, and a response without a
    // result ends with null.
    size_t h = resp.beginResponse(2);
    resp.setResponseRequestId(h, 0x0000000200000009ull);
    resp.endResponse(h);
    EXPECT_EQ(resp.words(),
              (Words{0xE220000000000005ull, 0x0000000200000009ull, 2, 0, 0xCD00000000000000ull}));

    // Setting an error on a finished response replaces the old value. The code is sign-extended to
    // 64 bits, so 0xFFFFFFFFFFFFFF4F is -177, and "bad" fits in one word, which keeps the size at
    // 5. The later setResult must also put the code back to 0.
    resp.setError(h, E_malformatted_request, "bad");
    resp.endResponse(h);
    EXPECT_EQ(resp[3], 0xFFFFFFFFFFFFFF4Full);
    EXPECT_EQ(resp.size(), 5u);
    resp.setResult(h, OrviValue::fromU64(7));
    resp.endResponse(h);
    EXPECT_EQ(resp.words(), (Words{0xE220000000000005ull, 0x0000000200000009ull, 2, 0, 7}));
}

TEST(U64JsonReader, ConversionsAcceptAndRejectAsSpecified) {
    const uint64_t kNegOne = 0x1FFFFFFFFFFFFFFFull;
    // Each row reads the same words in three ways. Signed data with a value that is not negative
    // is fine as unsigned (0xC1 with 7), doubles lose their fraction (2.9 gives 2), and bools
    // count as 1 and 0. 18446744073709551616 is 2^64 and out of range, while 18446744073709549568,
    // which is 2^64 - 2048, is the largest double below it and still converts.
    struct Case {
        Words words;
        const char* u64;  // expected value as text, or the error message
        const char* s64;
        const char* dbl;
    } cases[] = {
        {{5}, "5", "5", "5"},
        {{~0ull},
         "18446744073709551615",
         "Cannot convert non-numeric type or high positive number to NumberS64.",
         "1.84467e+19"},
        {{kNegOne}, "Cannot convert negative number to NumberU64.", "-1", "-1"},
        {{0xC000000000000000ull, 1ull << 63},
         "9223372036854775808",
         "Cannot convert high positive number to NumberS64.",
         "9.22337e+18"},
        {{0xC100000000000000ull, ~0ull},
         "Cannot convert negative number to NumberU64.",
         "-1",
         "-1"},
        {{0xC100000000000000ull, 7}, "7", "7", "7"},
        {{0xCA00000000000000ull, doubleBits(2.9)}, "2", "2", "2.9"},
        {{0xCA00000000000000ull, doubleBits(-1.0)},
         "Double out of range when converting to NumberU64.",
         "-1",
         "-1"},
        {{0xCA00000000000000ull, doubleBits(18446744073709551616.0)},
         "Double out of range when converting to NumberU64.",
         "Double out of range when converting to NumberS64.",
         "1.84467e+19"},
        {{0xCA00000000000000ull, doubleBits(18446744073709549568.0)},
         "18446744073709549568",
         "Double out of range when converting to NumberS64.",
         "1.84467e+19"},
        {{0xCA00000000000000ull, doubleBits(std::nan(""))},
         "Double out of range when converting to NumberU64.",
         "Double out of range when converting to NumberS64.",
         "nan"},
        {{0xCF00000000000000ull}, "1", "1", "1"},
        {{0xCE00000000000000ull}, "0", "0", "0"},
        {{0x2000000000000000ull},
         "Cannot convert non-numeric type to Number.",
         "Cannot convert non-numeric type or high positive number to NumberS64.",
         "Cannot convert non-numeric type to double."},
    };
    for (const Case& c : cases) {
        // Runs one conversion on a fresh reader, so a cursor moved by one call cannot affect the
        // next. The result or the error message comes back as text, which lets one table hold
        // both. Both return statements must give std::string, or the lambda's return type could
        // not be deduced.
        auto attempt = [&](auto read) {
            OrviU64JsonReader r = readerOver(c.words);
            std::ostringstream s;
            try {
                s << read(r);
                // A successful read must consume the whole value, including the second word of the
                // escaped forms.
                EXPECT_EQ(r.cur, r.end);
            } catch (const OrviErrorTypeMismatch& e) {
                EXPECT_EQ(e.code, E_type_mismatch);
                // The name is empty because the value was read directly and not as a member of an
                // object.
                EXPECT_EQ(e.getData(), "{name:\"\"}");
                EXPECT_EQ(r.cur, c.words.data()) << "the cursor goes back to the value";
                return e.getMessage();
            }
            return s.str();
        };
        EXPECT_EQ(attempt([](OrviU64JsonReader& r) { return r.readU64(); }), c.u64)
            << std::hex << c.words[0];
        EXPECT_EQ(attempt([](OrviU64JsonReader& r) { return r.readS64(); }), c.s64)
            << std::hex << c.words[0];
        EXPECT_EQ(attempt([](OrviU64JsonReader& r) { return r.readDouble(); }), c.dbl)
            << std::hex << c.words[0];
    }
}

TEST(U64JsonReader, BoolNullAndStrings) {
    // The numbers 1 and 0 are accepted as bools beside the true word, but 2 is refused below. c is
    // a copy that lives for the whole iteration, so the reader may point into c.first.
    for (auto c : {std::make_pair(Words{1}, true), std::make_pair(Words{0}, false),
                   std::make_pair(Words{0xCF00000000000000ull}, true)}) {
        OrviU64JsonReader r = readerOver(c.first);
        EXPECT_EQ(r.readBool(), c.second);
    }
    Words two{2};
    EXPECT_EQ(failure([&] { readerOver(two).readBool(); }),
              "OrviErrorTypeMismatch/E_type_mismatch/Cannot convert value to bool.");
    EXPECT_EQ(failure([&] { readerOver(two).readNull(); }),
              "OrviErrorTypeMismatch/E_type_mismatch/Got non-Null value when expecting Null.");
    EXPECT_EQ(failure([&] { readerOver(two).readString(); }),
              "OrviErrorTypeMismatch/E_type_mismatch/Value is not a string.");

    OrviU64JsonWriter w;
    w.writeString("abcdefgh");
    // 300 characters force the long form, so one buffer holds both string forms, and the second
    // read only works if the first stopped exactly at its end.
    w.writeString(std::string(300, 'q'));
    OrviU64JsonReader r(w.data(), w.data() + w.size());
    EXPECT_EQ(r.readString(), "abcdefgh");
    EXPECT_EQ(r.readString(), std::string(300, 'q'));
    EXPECT_TRUE(r.atEnd());
}

TEST(U64JsonReader, TruncatedAndInvalidDataFailCleanly) {
    const std::string outOfData =
        "OrviErrorU64JsonEncodingError/E_u64json_encoding_error/Out of data.";
    // The escape word promises a second word with the number, and there is none.
    Words escapedOnly{0xC000000000000000ull};
    EXPECT_EQ(failure([&] { readerOver(escapedOnly).readU64(); }), outOfData);
    Words shortString{0x2000000000000009ull};  // 9 characters need 2 words
    EXPECT_EQ(failure([&] { readerOver(shortString).readString(); }), outOfData);
    // 256 characters need 32 words after the header and only one is there.
    Words longString{0xCC00000000000100ull, 0};
    EXPECT_EQ(failure([&] { readerOver(longString).readString(); }), outOfData);
    // The length is 2^56 - 1 characters, about 2^53 words. It has to be compared with the words
    // that remain and must not be used to move the pointer first.
    Words hugeLongString{0xCCFFFFFFFFFFFFFFull};
    EXPECT_EQ(failure([&] { readerOver(hugeLongString).skipValue(); }), outOfData);
    Words empty;
    EXPECT_EQ(failure([&] { readerOver(empty).readU64(); }), outOfData);
    // The header claims 2^60 - 1 words. The check has to come before out is sized, because a
    // failed allocation would throw an exception that failure() does not catch.
    Words rawTooLong{0x8FFFFFFFFFFFFFFFull, 1};
    EXPECT_EQ(failure([&] {
                  Words out;
                  readerOver(rawTooLong).readU64Array(out);
              }),
              outOfData);

    // 0x9 is not a kind the reader knows. The message names MSB4 because the top four bits alone
    // decide; within the 0xC group the top eight bits do, hence MSB8 in the next case.
    Words msb4{0x9000000000000001ull};
    EXPECT_EQ(failure([&] { readerOver(msb4).skipValue(); }),
              "OrviErrorU64JsonEncodingError/E_u64json_encoding_error/Invalid MSB4 in uint64_t "
              "0x9000000000000001.");
    Words msb8{0xC9FFFFFFFFFFFFFFull};  // an unclosed placeholder
    EXPECT_EQ(failure([&] { readerOver(msb8).readU64(); }),
              "OrviErrorU64JsonEncodingError/E_u64json_encoding_error/Invalid MSB8 in uint64_t "
              "0xC9FFFFFFFFFFFFFF.");

    // A container that claims fewer than two words would not move a walk forward.
    Words zeroArray{0xA000000000000000ull, 0xA000000000000000ull};
    EXPECT_EQ(failure([&] { readerOver(zeroArray).skipValue(); }),
              "OrviErrorU64JsonEncodingError/E_u64json_encoding_error/Malformatted array.");

    // The first word is the one-character string "z", with the length 1 in byte 0 and the
    // character in byte 1. An empty object of two words follows.
    Words twoValues{0x2000000000000001ull | ('z' << 8), 0xB000000000000002ull, 0};
    OrviU64JsonReader two = readerOver(twoValues);
    two.skipValue();
    // nextValueReader() answers a reader limited to the next value and moves this one past it, so
    // sub has 2 words left while two is at its end.
    OrviU64JsonReader sub = two.nextValueReader();
    EXPECT_EQ(sub.remaining(), 2u);
    EXPECT_TRUE(two.atEnd());

    // A skip past the end leaves the cursor at the end.
    Words overlong{0xA000000000000009ull, 0};
    OrviU64JsonReader r = readerOver(overlong);
    EXPECT_THROW(r.skipValue(), OrviErrorU64JsonEncodingError);
    EXPECT_EQ(r.cur, r.end);
}

TEST(U64JsonReader, OpeningContainersAndMessages) {
    // The kind is judged before the length: {5} is "Expected object." although an object needs two
    // words. "Out of data." means fewer words than the smallest form (2 for containers, 4 for
    // requests, 5 for responses), "exceeds" a header claiming more words than are there, and
    // "Malformatted" a header claiming less than that smallest form. Raw 0x8 arrays are not
    // accepted by openArray.
    struct Case {
        Words words;
        int which;  // 0 object, 1 array, 2 request, 3 response
        std::string expected;
    } cases[] = {
        {{}, 0, "Out of data."},
        {{5}, 0, "Expected object."},
        {{0xB000000000000002ull}, 0, "Out of data."},
        {{0xB000000000000003ull, 0}, 0, "Object length exceeds data length."},
        {{0xB000000000000001ull, 0}, 0, "Malformatted object."},
        {{0xA000000000000002ull, 0}, 0, "Expected object."},
        {{0xB000000000000002ull, 0}, 1, "Expected array."},
        {{0x8000000000000000ull, 0}, 1, "Expected array."},
        {{0xA000000000000005ull, 0}, 1, "Array length exceeds data length."},
        {{0xA000000000000000ull, 0}, 1, "Malformatted array."},
        {{0xE020000000000004ull, 0, 0}, 2, "Out of data."},
        {{0xE220000000000004ull, 0, 0, 0}, 2, "Expected request."},
        {{0xE030000000000004ull, 0, 0, 0}, 2, "Unrecognised JSON-RPC version"},
        {{0xE020000000000009ull, 0, 0, 0}, 2, "Request length exceeds data length."},
        {{0xE020000000000003ull, 0, 0, 0}, 2, "Malformatted request."},
        {{0xE220000000000004ull, 0, 0, 0}, 3, "Out of data."},
        {{0xE020000000000005ull, 0, 0, 0, 0}, 3, "Expected response."},
        {{0xE210000000000005ull, 0, 0, 0, 0}, 3, "Unrecognised JSON-RPC version"},
        {{0xE220000000000006ull, 0, 0, 0, 0}, 3, "Response length exceeds data length."},
        {{0xE220000000000004ull, 0, 0, 0, 0}, 3, "Malformatted response."},
        {{0xE220000000000005ull, 0, 0, 0, 0xCD00000000000000ull}, 3, "ok"},
    };
    for (const Case& c : cases) {
        OrviU64JsonReader r = readerOver(c.words);
        std::string got = "ok";
        try {
            switch (c.which) {
                case 0:
                    r.openObject();
                    break;
                case 1:
                    r.openArray();
                    break;
                case 2:
                    r.openRequest();
                    break;
                default:
                    r.openResponse();
                    break;
            }
        } catch (const OrviErrorException& e) {
            got = e.getMessage();
            // rfind with position 0 tests for a prefix. Messages that begin with "Expected" report
            // a wrong kind and carry E_type_mismatch; the others in the table are encoding errors.
            bool typeError = got.rfind("Expected", 0) == 0;
            EXPECT_EQ(e.code, typeError ? E_type_mismatch : E_u64json_encoding_error) << got;
        }
        EXPECT_EQ(got, c.expected) << c.which;
    }
}

TEST(U64JsonReader, MemberLookupInAnyOrderWithKeysAndTexts) {
    OrviU64JsonWriter w;
    {
        OrviU64JsonWriterScope o = w.beginObject();
        o.addMember(OrviU64JsonKey("descr"), std::string("a description"));
        o.addMember(OrviU64JsonKey("instId"), uint64_t(42));
        // These two names share length and first seven characters, so their first words are equal
        // and only the second words differ. A lookup that compared just one word would mix them
        // up.
        o.addMember(OrviU64JsonKey("abcdefghXYZ1"), uint64_t(1));
        o.addMember(OrviU64JsonKey("abcdefghXYZ2"), uint64_t(2));
        o.addMember(OrviU64JsonKey("neg"), OrviValue(-3));
    }
    OrviU64JsonReader r(w.data(), w.data() + w.size());
    OrviU64JsonObjectReader o = r.openObject();
    uint64_t v = 0;
    o.getU64(OrviU64JsonKey("instId"), v);
    EXPECT_EQ(v, 42u);
    std::string d;
    o.getString(OrviU64JsonKey("descr"), d);
    EXPECT_EQ(d, "a description");
    // Asking for the later of the two names first shows that a lookup does not depend on where the
    // previous one ended.
    o.getU64(OrviU64JsonKey("abcdefghXYZ2"), v);
    EXPECT_EQ(v, 2u);
    o.getU64(OrviU64JsonKey("abcdefghXYZ1"), v);
    EXPECT_EQ(v, 1u);
    // A successful findMember leaves the cursor of r on the member's value, because the object
    // reader works on the reader it was opened from. That is why r itself can read the 2.
    EXPECT_TRUE(o.findMember(std::string("abcdefghXYZ2")));
    EXPECT_EQ(r.readU64(), 2u);
    EXPECT_FALSE(o.findMember(std::string("abcdefghXYZ3")));

    // v starts with a value found nowhere in the object, which shows that a missing optional
    // member leaves the output as it was. The string variant behaves differently: it stores the
    // given default and clears the flag.
    v = 99;
    EXPECT_FALSE(o.getOptionalU64(OrviU64JsonKey("size"), v));
    EXPECT_EQ(v, 99u);
    bool present = true;
    std::string s;
    o.getOptionalString(OrviU64JsonKey("size"), s, "dflt", present);
    EXPECT_FALSE(present);
    EXPECT_EQ(s, "dflt");

    try {
        o.getU64(OrviU64JsonKey("size"), v);
        FAIL();
    } catch (const OrviErrorUnknownMember& e) {
        EXPECT_STREQ(
            e.what(),
            "OrviErrorUnknownMember(errorCode=E_unknown_member, message=Unknown object member., "
            "data={name:\"size\"})");
    }
    try {
        // The member exists but its value does not convert. The error data must name the member,
        // where a direct read gives an empty name.
        o.getU64(OrviU64JsonKey("neg"), v);
        FAIL();
    } catch (const OrviErrorTypeMismatch& e) {
        EXPECT_EQ(e.getMessage(), "Cannot convert negative number to NumberU64.");
        EXPECT_EQ(e.getData(), "{name:\"neg\"}");
    }

    // The lookups have moved the shared cursor, so it is set back to the header before the object
    // is opened again. Iteration then gives the members in the order they were written.
    r.cur = w.data();
    OrviU64JsonObjectReader again = r.openObject();
    std::string name;
    OrviValue value;
    std::vector<std::string> names;
    while (again.nextMember(name, value)) names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"descr", "instId", "abcdefghXYZ1", "abcdefghXYZ2", "neg"}));
    again.skipToEnd();
    EXPECT_TRUE(r.atEnd());
}

TEST(U64JsonReader, ArrayCountsBeyondTheDataEndWithOutOfData) {
    // An array that claims a million elements but holds one.
    Words w{0xA000000000000003ull, 1000000, 7};
    OrviU64JsonReader r = readerOver(w);
    Words out;
    EXPECT_EQ(failure([&] { r.readU64Array(out); }),
              "OrviErrorU64JsonEncodingError/E_u64json_encoding_error/Out of data.");

    // The second element is an empty string, so the failure comes after the 7 was read. The cursor
    // must still return to the array's header and not stay on the element.
    Words mixed{0xA000000000000004ull, 2, 7, 0x2000000000000000ull};
    OrviU64JsonReader m = readerOver(mixed);
    EXPECT_THROW(m.readU64Array(out), OrviErrorTypeMismatch);
    EXPECT_EQ(m.cur, mixed.data()) << "the cursor goes back on the array";

    // Object members are bounded by the object's own end.
    Words bad{0xB000000000000003ull, 5, 0x2000000000000000ull, 9};
    OrviU64JsonReader b = readerOver(bad);
    OrviU64JsonObjectReader o = b.openObject();
    EXPECT_THROW(o.findMember(OrviU64JsonKey("x")), OrviErrorU64JsonEncodingError);
}

TEST(U64JsonWriter, SetMemberAtPathReplacesOrCreates) {
    // Builds {a:1, b:{c:2}}. The inner scope must close before the outer one so that the outer
    // length covers it.
    OrviU64JsonWriter src;
    {
        OrviU64JsonWriterScope o = src.beginObject();
        o.addMember(OrviU64JsonKey("a"), uint64_t(1));
        o.addMemberName(OrviU64JsonKey("b"));
        {
            OrviU64JsonWriterScope inner = src.beginObject();
            inner.addMember(OrviU64JsonKey("c"), uint64_t(2));
        }
    }
    Words nine{9};
    // Copies the object from src to a new writer with the value 9 put at path, so each call starts
    // from the same source. The check on r shows that the whole source object was consumed.
    auto apply = [&](const std::string& path) {
        OrviU64JsonReader r(src.data(), src.data() + src.size());
        OrviU64JsonWriter out;
        out.setMemberAtPath(r, path, nine.data(), nine.size());
        EXPECT_TRUE(r.atEnd());
        OrviU64JsonReader check(out.data(), out.data() + out.size());
        OrviValueMap map;
        readObjectMap(check, map);
        return map;
    };
    // The dot steps into a nested object: c changes from 2 to 9 and its sibling a stays 1.
    OrviValueMap m = apply("b.c");
    EXPECT_EQ(m["a"].toU64(), 1u);
    OrviU64JsonReader br(m["b"]);
    OrviU64JsonObjectReader bo = br.openObject();
    uint64_t c = 0;
    bo.getU64(OrviU64JsonKey("c"), c);
    EXPECT_EQ(c, 9u);

    m = apply("a.x");  // "a" is no object: replaced by one holding x
    OrviU64JsonReader ar(m["a"]);
    OrviU64JsonObjectReader ao = ar.openObject();
    uint64_t x = 0;
    ao.getU64(OrviU64JsonKey("x"), x);
    EXPECT_EQ(x, 9u);

    // A name that is not there yet is added beside a and b, which makes three members.
    m = apply("new");
    EXPECT_EQ(m["new"].toU64(), 9u);
    EXPECT_EQ(m.size(), 3u);
}

TEST(U64JsonWriter, BufferGrowsGeometrically) {
    OrviU64JsonWriter w;
    w.appendWord(1);
    EXPECT_EQ(w.words().capacity(), 21u);  // k + 2 * 0 + 20
    // These 20 words fill the buffer to exactly 21 without growing it. The next one is the 22nd
    // and asks for 1 + 2 * 21 + 20 = 63.
    for (int i = 0; i < 20; ++i) w.appendWord(1);
    w.appendWord(1);
    EXPECT_EQ(w.words().capacity(), 1u + 2 * 21 + 20);
}

TEST(U64JsonMessageCopy, CopiesExactlyTheHeaderLength) {
    OrviU64JsonWriter w;
    OrviRequestMessageWriter m = w.beginRequestMessage("ping", 5);
    // Finishing first fixes the header's length at 8, so the word appended next lies outside the
    // message.
    m.finishMessage();
    w.appendWord(0x1234);  // words beyond the message are not copied
    // The copy gets no size, only a pointer, so the length in the header is its sole bound. The
    // buffer must hold at least that many words. A first word that is no message header gives an
    // empty copy.
    OrviMessageCopy copy(w.data());
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(Words(copy.data(), copy.data() + copy.size()), Words(w.data(), w.data() + 8));
    Words notMessage{5};
    EXPECT_TRUE(OrviMessageCopy(notMessage.data()).empty());
}
