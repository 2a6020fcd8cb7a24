// JSON text form: the five print styles, the relaxed parser and the JSON-RPC envelope.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

using namespace orvi::r0master;
using Words = std::vector<uint64_t>;

namespace {

// Goes through a fresh writer and returns a copy of its words. Errors come out as exceptions, so a
// test that expects one calls parseError() instead.
Words parse(const std::string& text) {
    OrviU64JsonWriter w;
    jsonTextToU64Json(text, w);
    return w.words();
}

// Turns each outcome into a string that can be compared in one line. A parse error gives its
// message alone. Any other Orvi exception gets its class name in front, so a failure while the
// message is being built can be told from a syntax error.
std::string parseError(const std::string& text) {
    try {
        parse(text);
    } catch (const OrviErrorJsonParseError& e) {
        EXPECT_EQ(e.code, E_json_parse_error);
        return e.getMessage();
    } catch (const OrviErrorException& e) {
        return std::string(e.getClassName()) + ": " + e.getMessage();
    }
    // Text that was wrongly accepted shows up as a plain mismatch with the expected error.
    return "parsed";
}

// Printed to a stream and to a string: the two agree to the character.
std::string print(int style, const Words& w, OrviErrorCode expected = E_ok) {
    std::ostringstream s;
    EXPECT_EQ(formatU64JsonAsText(style, w.data(), w.size(), s), expected) << s.str();
    // The string overload appends, so text already in the target has to survive, also when the
    // data is bad.
    std::string text = "kept:";
    EXPECT_EQ(formatU64JsonAsText(style, w.data(), w.size(), text), expected) << text;
    EXPECT_EQ(text, "kept:" + s.str());
    return s.str();
}

// Spacing, quoting and number notation of the input are lost in the words, so the output shows the
// print style alone.
std::string roundTrip(int style, const std::string& text) { return print(style, parse(text)); }

}  // namespace

TEST(OrviJsonText, PrintStyles) {
    const std::string doc =
        "{\"a\":[1,-1,\"x\\n\"],\"b\":{\"c\":true,\"d\":null},\"e\":42,\"f\":[]}";
    EXPECT_EQ(roundTrip(compactStyle, doc),
              "{\"a\":[1,-1,\"x\\n\"],\"b\":{\"c\":true,\"d\":null},\"e\":42,\"f\":[]}");
    // The annotated style drops the quotes around member names and adds the hex value to -1 and
    // 42, but not to 1.
    EXPECT_EQ(
        roundTrip(annotatedLineStyle, doc),
        "{a:[1, -1 /*0xffffffffffffffff*/, \"x\\n\"], b:{c:true, d:null}, e:42 /*0x2au*/, f:[]}");
    // An empty object keeps an empty line between its braces in the indented styles, while an
    // empty array in the line styles is just [].
    EXPECT_EQ(roundTrip(indentedStyle, "{\"a\":[1,\"s\"],\"b\":{}}"),
              "{\n    \"a\": [\n        1,\n        \"s\"\n    ],\n    \"b\": {\n\n    }\n}");
    // 10 is the smallest value whose hex form differs from its decimal one, and it gets the
    // comment; 9 below gets none.
    EXPECT_EQ(roundTrip(annotatedIndentedStyle, "{\"a\":[10]}"),
              "{\n    a: [\n        10 /*0xau*/\n    ]\n}");
    EXPECT_EQ(roundTrip(annotatedLineStyle, "9"), "9");
    EXPECT_EQ(roundTrip(compactStyle, "1.5"), "1.5");
    // Doubles print with six significant digits, so 123456789.0 becomes 1.23457e+08 and printed
    // text does not always parse back to the same value. The sign of -0.0 is kept.
    EXPECT_EQ(roundTrip(compactStyle, "[0.1,-2.5e-7,123456789.0,1e300,-0.0]"),
              "[0.1,-2.5e-07,1.23457e+08,1e+300,-0]");
}

TEST(OrviJsonText, BigIntegersSplitAndParseBack) {
    // The rows sit on both sides of the two limits. 4294967295 prints plain, while 4294967296 is 1
    // * 2^32 + 0 and splits into high 1 and low 0. -2147483648 is 0xFFFFFFFF80000000, hence high
    // 4294967295 and low 2147483648.
    struct Case {
        std::string text;  // parsed, then printed in style 1
        std::string printed;
    } cases[] = {
        {"4294967296", "{\"__OrviU64H\":1,\"__Orvi64L\":0}"},
        {"4294967295", "4294967295"},
        {"-1", "-1"},
        {"-2147483647", "-2147483647"},
        {"-2147483648", "{\"__OrviS64H\":4294967295,\"__Orvi64L\":2147483648}"},
    };
    for (const Case& c : cases) {
        Words w = parse(c.text);
        EXPECT_EQ(print(compactBigIntegersStyle, w), c.printed) << c.text;
        // The split form has to give back the same words, not just an object with two members, or
        // large numbers would change on a round trip.
        EXPECT_EQ(parse(c.printed), w) << c.printed;
    }
    // Raw array elements are unsigned numbers too (read back as an ordinary array).
    EXPECT_EQ(print(compactBigIntegersStyle, parse("[4294967296,1]")),
              "[{\"__OrviU64H\":1,\"__Orvi64L\":0},1]");
    // Split objects need exactly one high and one low half; other members are ignored.
    EXPECT_EQ(parse("{__OrviU64H:1, __Orvi64L:2, other:3}"), parse("4294967298"));
    // A repeated low half makes the number ambiguous, so the text stays an object. The top four
    // bits of the first word tell the kind of value; 0xB is an object.
    Words twoLows = parse("{\"__OrviU64H\":1,\"__Orvi64L\":2,\"__Orvi64L\":3}");
    EXPECT_EQ(twoLows[0] >> 60, 0xBu) << "an ordinary object";
    // A half has to fit in 32 bits. 4294967296 needs 33, so this is kept as an object too.
    Words tooBig = parse("{\"__OrviU64H\":4294967296,\"__Orvi64L\":0}");
    EXPECT_EQ(tooBig[0] >> 60, 0xBu);
}

TEST(OrviJsonText, ArraysRawAndGeneral) {
    // A raw array is one header word with 0x8 on top and the number of elements in the low bits,
    // followed by the bare numbers. The header is not counted in that length.
    EXPECT_EQ(parse("[1,2,3]"), (Words{0x8000000000000003ull, 1, 2, 3}));
    EXPECT_EQ(parse("[1, 2]"), (Words{0x8000000000000002ull, 1, 2}));
    // Raw elements carry no sign mark: -1 is stored as the same word that 18446744073709551615
    // gives.
    EXPECT_EQ(parse("[-1]"), (Words{0x8000000000000001ull, ~0ull}));
    // A comma straight before the closing bracket adds no element.
    EXPECT_EQ(parse("[1,]"), (Words{0x8000000000000001ull, 1}));
    // A leading 0x means hex and a leading 0 means octal, so 010 is 8 and not 10.
    EXPECT_EQ(parse("[0x10, 010]"), (Words{0x8000000000000002ull, 16, 8}));
    // A blank before the comma is enough to leave the raw form. The general form has 0xA on top,
    // its length counts all words with the header (4 here), and the element count 2 comes before
    // the elements.
    EXPECT_EQ(parse("[1 ,2]"), (Words{0xA000000000000004ull, 2, 1, 2}));
    // A double needs a tag word and its bits: header, count, tag and bits make 4 words.
    EXPECT_EQ(parse("[1.5]")[0], 0xA000000000000004ull);
    // The empty array takes the general form, with a count of 0, and not a raw header of length 0.
    EXPECT_EQ(parse("[]"), (Words{0xA000000000000002ull, 0}));
    // The choice is made for each array by itself. The outer one holds an array and is general, 6
    // words with 2 elements; the inner one stays raw in spite of its leading blank.
    EXPECT_EQ(parse("[[ 1,2],3]"),
              (Words{0xA000000000000006ull, 2, 0x8000000000000002ull, 1, 2, 3}));
    EXPECT_EQ(parse("{a:1,}"), parse("{\"a\":1}"));
    // With a blank after the comma the parser looks for another value, so this fails although
    // "[1,]" is accepted.
    EXPECT_EQ(parseError("[1, ]"), "syntax error at ']', expected JSON value");
    // The quoted part starts where reading stopped and runs to the end of the text.
    EXPECT_EQ(parseError("[1 2]"), "syntax error in array: expected , or ] after value at '2]'");
}

TEST(OrviJsonText, ScalarsAndTheirErrors) {
    EXPECT_EQ(parse("010"), (Words{8}));
    EXPECT_EQ(parse("0x10"), (Words{16}));
    // An exponent alone makes the number a double, without any decimal point.
    EXPECT_EQ(parse("1e3"), parse("1000.0"));
    EXPECT_EQ(parse(" true "), (Words{0xCF00000000000000ull}));
    EXPECT_EQ(parse("'single'"), parse("\"single\""));
    // The smallest int64_t takes a tag word before its bits, whereas the largest uint64_t below
    // fits in one word without a tag.
    EXPECT_EQ(parse("-9223372036854775808"), (Words{0xC100000000000000ull, 0x8000000000000000ull}));
    EXPECT_EQ(parse("18446744073709551615"), (Words{~0ull}));
    // The range rows cover both ends. 18446744073709551616 is one more than uint64_t holds. The
    // negative rows have magnitudes that fit uint64_t, so simply negating them would wrap:
    // -9223372036854775809 would become 9223372036854775807, and -18446744073709551615 would
    // become 1.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "unexpected end of string or missing JSON value"},
        {"1 2", "unexpected text after end of JSON value ('2')"},
        {"tru", "syntax error at 'tru', expected JSON value"},
        {"@", "syntax error at '@', expected JSON value"},
        {"-x", "syntax error at '-x' in integer"},
        {"18446744073709551616",
         "integer value out of range at '18446744073709551616' (must be representable as uint64_t "
         "or int64_t)"},
        // Below int64_t: refused rather than wrapped to a positive number.
        {"-9223372036854775809",
         "integer value out of range at '-9223372036854775809' (must be representable as uint64_t "
         "or int64_t)"},
        {"-18446744073709551615",
         "integer value out of range at '-18446744073709551615' (must be representable as uint64_t "
         "or int64_t)"},
        {"1e999", "floating point value out of range at '1e999' (must be representable as double)"},
        {"\"abc", "syntax error in string: missing closing quote (unexpected end of string)"},
        {"\"\\u12", "syntax error in string: unexpected end of string in \\u espace"},
        {"\"\\u12g4\"", "syntax error in string: syntax error in \\u espace '12g4'"},
        {"\"\\q\"", "syntax error in string: unknown escape sequence '\\q'"},
        {"{1:2}", "unexpected char in object at '1:2}', expected member name"},
        {"{a 2}", "syntax error in object: expected colon after member name at '2}'"},
        {"{a:2 b:3}", "syntax error in object: expected , or } after value at 'b:3}'"},
    };
    // The whole message is compared, with the quoted rest of the text, so a change of wording or
    // of the stop position fails here.
    for (const Case& c : cases) EXPECT_EQ(parseError(c.text), c.error) << c.text;
}

TEST(OrviJsonText, StringsEscapesAndUtf8) {
    Words w = parse("\"caf\\u00e9\"");
    OrviU64JsonReader r(w.data(), w.data() + w.size());
    EXPECT_EQ(r.readString(), "caf\xC3\xA9");
    EXPECT_EQ(print(compactStyle, w), "\"caf\xC3\xA9\"");
    Words e = parse("'\\\"\\'\\/\\\\\\b\\f\\n\\r\\t\\v\\u0041\\u20ac'");
    OrviU64JsonReader er(e.data(), e.data() + e.size());
    EXPECT_EQ(er.readString(), "\"'/\\\b\f\n\r\t\vA\xE2\x82\xAC");
}

TEST(OrviJsonText, EnvelopeBecomesMessages) {
    Words request =
        parse("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"x\",\"params\":{\"instId\":3}}");
    // The header has kind 0xE0 on top and the total of 10 words in its low bits. After it come the
    // id 5, the target instance 3 taken from params, the method, and the params object of 6 words
    // with 2 members. Both members are instId, though the text gave it once.
    EXPECT_EQ(request,
              (Words{0xE02000000000000Aull, 5, 3, 0x2000000000007801ull, 0xB000000000000006ull, 2,
                     0x20644974736e6906ull, 3, 0x20644974736e6906ull, 3}));
    // Blanks between the tokens must not keep the envelope from being recognized.
    EXPECT_EQ(parse("{ \"jsonrpc\" : \"2.0\" , \"id\" : 5 , \"method\" : \"x\" , \"params\" : { "
                    "\"instId\" : 3 } }"),
              request);
    // Without an id the request becomes a notification: kind 0xE1 and an id word of 0, with the
    // same length of 10 words.
    Words notification = parse("{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{\"instId\":3}}");
    EXPECT_EQ(notification[0], 0xE12000000000000Aull);
    EXPECT_EQ(notification[1], 0u);
    // Another version, or a member the envelope does not know, leaves the text an ordinary object
    // instead of raising an error.
    EXPECT_EQ(parse("{\"jsonrpc\":\"1.0\",\"id\":5,\"method\":\"x\"}")[0] >> 60, 0xBu);
    EXPECT_EQ(parse("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"x\",\"extra\":1}")[0] >> 60, 0xBu);
    Words noParams = parse("{jsonrpc:'2.0', method:'m'}");
    EXPECT_EQ(noParams[2], 0u) << "target instance 0 without params";

    // The split id is 2 * 2^32 + 9 = 0x200000009. Its upper half, 2, also becomes the target
    // instance, which is how a response finds its way back to the caller.
    Words response =
        parse("{\"jsonrpc\":\"2.0\",\"id\":{\"__OrviU64H\":2,\"__Orvi64L\":9},\"result\":7}");
    // Word 3 is the error code, and 0 there means success; the result follows it.
    EXPECT_EQ(response, (Words{0xE220000000000005ull, 0x0000000200000009ull, 2, 0, 7}));
    Words error = parse(
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-177,\"message\":\"bad\",\"data\":{name:"
        "\"count\"}}}");
    // Error responses share kind 0xE2 with successful ones; the error code in word 3 makes the
    // difference.
    EXPECT_EQ(error[0] >> 56, 0xE2u);
    // The code is stored with its sign extended to 64 bits: -177 ends in 0x4F because 256 - 177 =
    // 79.
    EXPECT_EQ(error[3], 0xFFFFFFFFFFFFFF4Full);
    EXPECT_EQ(print(compactStyle, error),
              "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-177,\"message\":\"bad\",\"data\":"
              "{\"name\":\"count\"}}}");
    // The annotated style puts the name of a known error code next to its number.
    EXPECT_EQ(print(annotatedLineStyle, error),
              "{jsonrpc:\"2.0\", id:1, error:{code:-177 /*E_malformatted_request*/, "
              "message:\"bad\", data:{name:\"count\"}}}");
    // Printing shows the params as they are stored, so instId appears twice and the text differs
    // from the one parsed.
    EXPECT_EQ(
        print(compactStyle, request),
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"x\",\"params\":{\"instId\":3,\"instId\":3}}");
    EXPECT_EQ(print(compactStyle, notification),
              "{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{\"instId\":3,\"instId\":3}}");
    // This style prints the id as one number, 2 * 4294967296 + 9 = 8589934601.
    EXPECT_EQ(print(compactStyle, response),
              "{\"jsonrpc\":\"2.0\",\"id\":8589934601,\"result\":7}");

    // The JSON itself is well formed here; what fails is reading params as an object, which raises
    // another exception class.
    EXPECT_EQ(parseError("{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":5}"),
              "OrviErrorTypeMismatch: Expected object.");
    // An error whose code is 0 (also after cutting to 32 bits) would read as a success.
    EXPECT_EQ(parseError("{jsonrpc:'2.0',id:1,error:{code:0x100000000,message:'m'}}"),
              "error response with error code 0 (the code is kept to 32 bits)");
    EXPECT_EQ(parseError("{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"message\":\"m\"}}"),
              "OrviErrorUnknownMember: Unknown object member.");
}

TEST(OrviJsonText, PrinterAnnotatesBadData) {
    // Each row breaks one rule of the word form. 0xA000000000000005 claims 5 words where 2 exist.
    // The array with count 3 has only 4 words, room for 2 elements, so the text breaks off where
    // the third should be. The last response claims 6 words but its result ends after 5.
    struct Case {
        Words words;
        std::string text;
    } cases[] = {
        {{}, "(encoding error: no JSON data)"},
        {{0x2000000000000009ull}, "(encoding error: string too long)"},
        {{0xA000000000000005ull, 1}, "(encoding error: array too long)"},
        {{0x8000000000000005ull, 1}, "(encoding error: array too long)"},
        {{0xB000000000000005ull, 1}, "(encoding error: object too long)"},
        {{0xC000000000000000ull}, "(encoding error: missing data for U64)"},
        {{0xC100000000000000ull}, "(encoding error: missing data for S64)"},
        {{0xCA00000000000000ull}, "(encoding error: missing data for double)"},
        {{0xCC00000000000009ull, 0}, "(encoding error: missing data for string)"},
        {{0x9000000000000000ull}, "(encoding error: unknown MSB4 in uint64_t 0x9000000000000000)"},
        {{0xC9FFFFFFFFFFFFFFull}, "(encoding error: unknown MSB8 in uint64_t 0xC9FFFFFFFFFFFFFF)"},
        {{0xE020000000000009ull, 0, 0}, "(encoding error: message too long)"},
        {{0xE030000000000003ull, 0, 0}, "(encoding error: invalid jsonrpc version)"},
        {{0xE320000000000003ull, 0, 0}, "(encoding error: invalid message type)"},
        {{0xA000000000000004ull, 3, 1, 2}, "[1,2,(encoding error: no JSON data)"},
        {{0xE220000000000006ull, 1, 0, 0, 7, 8},
         "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":7(encoding error: incorrect message size)"},
        {{5, 6}, "5(encoding error: not all data consumed)"},
    };
    // What was printed before the fault stays, with the note behind it, and the error code is
    // returned as well: {5, 6} prints the 5 before complaining about the second word.
    for (const Case& c : cases)
        EXPECT_EQ(print(compactStyle, c.words, E_u64json_encoding_error), c.text);
    std::ostringstream s;
    Words one{1};
    // An unknown style is refused by both overloads even though the data is valid.
    EXPECT_EQ(formatU64JsonAsText(7, one.data(), 1, s), E_u64json_encoding_error);
    EXPECT_EQ(s.str(), "(encoding error: invalid JSON format)");
    std::string text;
    EXPECT_EQ(formatU64JsonAsText(7, one.data(), 1, text), E_u64json_encoding_error);
    EXPECT_EQ(text, "(encoding error: invalid JSON format)");
}

TEST(OrviJsonText, PrintOrviMessageAndValueText) {
    OrviU64JsonWriter w;
    // The handle from beginResponse() is needed by the later calls. No result is written between
    // them, and the message then ends in a null result, the fifth word.
    size_t h = w.beginResponse(0);
    w.setResponseRequestId(h, 1);
    w.endResponse(h);
    std::ostringstream s;
    // The last argument adds the line with the size and the words in hex.
    printOrviMessage("in: ", s, w.data(), true);
    EXPECT_EQ(s.str(),
              "in: OrviMessage: {\n    jsonrpc: \"2.0\",\n    id: 1,\n    result: null\n}\n"
              "size=5, data=0xe220000000000005, 0x1, 0x0, 0x0, 0xcd00000000000000\n");
    std::ostringstream n;
    // A null message is printed as such and not read.
    printOrviMessage("", n, nullptr, false);
    EXPECT_EQ(n.str(), "OrviMessage: (null)\n");
    Words v = parse("{a:[1,2]}");
    // No length is passed, so the extent of the value comes from its own header word.
    EXPECT_EQ(u64JsonToJsonString(v.data()), "{a:[1, 2]}");
}

TEST(OrviJsonText, NestingIsLimited) {
    // The limit lies between the two depths tried: 600 is refused and 500 is read.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    std::string err = parseError(deep);
    // rfind() from position 0 tests only the start, because the message goes on with the rest of
    // the long text.
    EXPECT_EQ(err.rfind("JSON value nested too deeply at '", 0), 0u) << err.substr(0, 80);
    std::string ok(500, '[');
    ok += "1" + std::string(500, ']');
    Words w = parse(ok);
    std::ostringstream s;
    EXPECT_EQ(formatU64JsonAsText(compactStyle, w.data(), w.size(), s), E_ok);
    EXPECT_EQ(s.str(), ok);

    // Printer: 600 nested arrays built by hand.
    Words words;
    // Each level takes two words, a header and a count of 1. The header holds the length of all
    // that is still inside: 1200 words for the outermost level, 2 for the innermost.
    for (int i = 0; i < 600; ++i) {
        words.push_back(0xA000000000000000ull | uint64_t(2 * (600 - i)));
        words.push_back(1);
    }
    // The innermost array has nothing inside, so its count has to be 0 for the words to be valid;
    // depth is then the only fault.
    words.back() = 0;
    std::ostringstream p;
    // The printer has a limit of its own. The words are built by hand because the parser refuses
    // this depth.
    EXPECT_EQ(formatU64JsonAsText(compactStyle, words.data(), words.size(), p),
              E_u64json_encoding_error);
    EXPECT_NE(p.str().find("(encoding error: nesting too deep)"), std::string::npos);
}

// A body read in place is followed by whatever the peer sent next, with no NUL: the reader
// stays inside the body. Each body is read from a block of its own size (a sanitizer build
// reports any byte read past it) and from one followed by bytes that would go on a number,
// a string or a literal, which must never show in the value or in the error.
TEST(OrviJsonText, ABodyIsReadToItsEndAndNoFurther) {
    auto readBody = [](const std::string& body, const std::string& after) {
        std::string outcome[2];
        // Round 0 reads from the block of exact size and round 1 from the longer text. Both pass
        // the length of the body alone.
        for (int placed = 0; placed < 2; ++placed) {
            std::string followed = body + after;
            std::unique_ptr<char[]> exact(new char[body.size()]);
            std::memcpy(exact.get(), body.data(), body.size());
            const char* text = placed == 0 ? exact.get() : followed.data();
            OrviU64JsonWriter w;
            try {
                jsonTextToU64Json(text, body.size(), w);
                outcome[placed] = print(compactStyle, w.words());
            } catch (const OrviErrorJsonParseError& e) {
                outcome[placed] = "error: " + e.getMessage();
            }
        }
        // A difference means that the bytes behind the body had an influence.
        EXPECT_EQ(outcome[0], outcome[1]) << body;
        return outcome[0];
    };
    // Where the number ends the body, the error quotes nothing: '' marks the body's end. For "1e"
    // the number stops before the e, as no digit follows, and the e is what is left over. "0x1"
    // followed by f has to stay 1 and not become 31.
    struct Case {
        std::string body;
        std::string after;
        std::string outcome;
    } cases[] = {
        // Cut inside a number.
        {"{\"a\":1.", "5}", "error: syntax error in object: expected , or } after value at ''"},
        {"{\"a\":12", "3}", "error: syntax error in object: expected , or } after value at ''"},
        {"{\"a\":0x1", "f}", "error: syntax error in object: expected , or } after value at ''"},
        {"{\"a\":1e", "5}", "error: syntax error in object: expected , or } after value at 'e'"},
        {"{\"a\":-", "1}", "error: syntax error at '-' in integer"},
        {"[1,2", "3]", "error: syntax error in array: expected , or ] after value at ''"},
        {"{\"jsonrpc\":\"2.0\",\"id\":5", "5,\"method\":\"m\"}",
         "error: syntax error in object: expected , or } after value at ''"},
        // Cut inside a string, an escape or a literal.
        {"{\"a\":\"ab", "c\"}",
         "error: syntax error in string: missing closing quote (unexpected end of string)"},
        {"{\"a\":\"\\", "n\"}",
         "error: syntax error in string: missing closing quote (unexpected end of string)"},
        {"{\"a\":\"\\u00", "41\"}",
         "error: syntax error in string: unexpected end of string in \\u espace"},
        {"{\"a\":tr", "ue}", "error: syntax error at 'tr', expected JSON value"},
        {"{a", ":1}", "error: syntax error in object: expected colon after member name at ''"},
        // Whole values at the body's end are read as the body holds them.
        {"1.5", "e5", "1.5"},
        {"12", "34", "12"},
        {"0x1", "f", "1"},
        {"[1,2]", "3]", "[1,2]"},
        {"{\"a\":7}", "}", "{\"a\":7}"},
    };
    for (const Case& c : cases) EXPECT_EQ(readBody(c.body, c.after), c.outcome) << c.body;
}

// A text whose value would take more than the bytes given in the message form is refused with
// a parse error (a number array before any of its numbers is read).
TEST(OrviJsonText, AValueLargerThanAllowedIsRefused) {
    // Gives the printed value or the error message, so accepted and refused texts fit in one
    // table.
    auto read = [](const std::string& text, size_t maxBytes) {
        OrviU64JsonWriter w;
        try {
            jsonTextToU64Json(text.data(), text.size(), w, {}, maxBytes);
        } catch (const OrviErrorJsonParseError& e) {
            return e.getMessage();
        }
        return print(compactStyle, w.words());
    };
    const std::string tooLarge =
        "JSON text too large: its value would take more than 24 bytes in "
        "the message form (8 bytes a number)";
    // The limit is inclusive and counts the header. [1,2,3] takes 1 + 3 = 4 words, 32 bytes, and a
    // trailing comma adds nothing. The same numbers with a blank before a comma take the general
    // form with its count word, 5 words or 40 bytes.
    struct Case {
        std::string text;
        size_t maxBytes;
        std::string outcome;
    } cases[] = {
        {"[1,2,3]", 32, "[1,2,3]"},
        {"[1,2,3]", 24, tooLarge},
        {"[1,2,3,]", 32, "[1,2,3]"},
        {"[ 1 , 2 ,3 ]", 40, "[1,2,3]"},
        {"[1 ,2,3]", 24, tooLarge},
        {"{\"a\":[[],[]]}", 24, tooLarge},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":{\"pad\":[0,0,0,0]}}", 24,
         tooLarge},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text, c.maxBytes), c.outcome) << c.text;
}
