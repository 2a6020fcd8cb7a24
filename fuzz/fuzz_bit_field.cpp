// Transform texts on arbitrary input: compiling, applying, the inverse, the listing and the
// conflict report must never crash, hang or read out of bounds, and a compiled transform must
// only ever write the bits its masks allow.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "framework/checkpoint/BitFieldTransform.h"

namespace {

// Encoding reads the fields and writes the attributes; decoding swaps the roles. The field mask
// 0x5555555555555555 has every other bit set, so masks with gaps are exercised in both directions.
void declare(cp::BitTransform& t, bool encode) {
    const auto attr = [&](const char* n, unsigned w) {
        encode ? t.addDestinationSymbol(n, w, ~uint64_t(0)) : t.addSourceSymbol(n, w, ~uint64_t(0));
    };
    const auto field = [&](const char* n, unsigned w) {
        encode ? t.addSourceSymbol(n, w, 0x5555555555555555ull)
               : t.addDestinationSymbol(n, w, 0x5555555555555555ull);
    };
    attr("E", 64);
    attr("M", 32);
    field("P", 16);
    field("G", 8);
    field("N", 1);
    t.addSymbol("a", 12, 0x123);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Collects all reports in memory; their text is not checked.
    std::ostringstream err;

    std::vector<cp::BitSpecAssignment> list;
    const cp::ParseResult syntax = cp::parseBitSpecList(err, text, list);
    if (syntax.ok) cp::printBitSpecList(err, text, list);
    cp::printBitField(err, text, cp::scanBitField(text));

    cp::BitTransform encode;
    declare(encode, true);
    const bool ok = encode.parse(err, text);
    // Taken after parsing and before applying, as the baseline for the comparison below.
    const cp::BitTransform before = encode;
    encode.apply();
    for (std::size_t i = 0; i < encode.values().size(); ++i) {
        const uint32_t idx = static_cast<uint32_t>(i);
        // XOR leaves the changed bits: 0x123 against 0x122 gives 1, which aborts unless the symbol
        // is an assigned destination.
        const uint64_t changed = encode.value(idx) ^ before.value(idx);
        if (!encode.isAssignedDestination(idx) && changed) std::abort();
    }
    encode.emitCode(err);
    encode.printSymbols(err, true);

    cp::BitTransform decode;
    declare(decode, false);
    // Only a text that compiled is inverted; otherwise `decode` is applied with its declarations
    // alone.
    if (ok) decode.parse(err, encode.inverseText());
    decode.apply();
    cp::BitTransform copy = decode;
    // Parsing the input again after this meets a symbol table where `E` has another name and `M`
    // is gone. Working on a copy leaves `decode` as it was for the conflict report.
    copy.renameSymbol("E", "X", &err).removeSymbol("M", &err);
    copy.parse(err, text);
    copy.apply();
    cp::checkTransformsDisjoint(
        err, {{&encode, "encode"}, {&decode, "decode"}, {&copy, "copy"}, {&before, "before"}});
    return 0;
}
