// Call lists, the call tree and the text scanning kit on arbitrary input: every result position
// must lie inside the range or be the end argument, and nothing may read past the text.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "framework/checkpoint/CallList.h"
#include "framework/checkpoint/TextScan.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool inRange(uint64_t p, uint64_t stop, uint64_t end) { return p == end || p <= stop; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    // The first two bytes choose the range: a start and either "to the end" or a bounded end.
    const uint64_t start = text.empty() ? 0 : data[0] % (text.size() + 1);
    const uint64_t end =
        (data[1] & 1) ? cp::kTextEnd : start + (data[1] >> 1) % (text.size() - start + 1);
    const uint64_t stop = end == cp::kTextEnd ? text.size() : end;

    std::ostringstream err;
    std::vector<cp::CallElement> out;
    const cp::ParseResult r = cp::parseCallList(text, out, &err, start, end);
    require(inRange(r.position, stop, end));
    for (const auto& e : out) {
        require(e.nameStart <= e.nameEnd && e.nameEnd <= stop);
        for (const auto& a : e.arguments) require(a.start <= a.end && a.end <= stop);
        cp::printCallElement(err, e);
    }
    const cp::CallTreeResult tree = cp::parseCallTree(text);
    if (tree.root) cp::printCallTree(err, *tree.root);

    const cp::WordScan w = cp::scanWord(text, start, end);
    require(w.length == 0 || w.start + w.length <= stop);
    const cp::NumberScan n = cp::scanNumber(text, start, end, data[1] & 2);
    require(inRange(n.next, stop, end));
    cp::readNumber(text, start, end);
    for (uint64_t p = start;;) {
        const cp::KeyValueToken t = cp::scanKeyValueToken(text, (data[1] & 4) ? "," : ";;", p, end);
        cp::printKeyValueToken(err, t, text);
        if (t.next == end || t.next == cp::kTextEnd || t.next <= p || t.next >= stop) break;
        p = t.next;
    }
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    require(inRange(cp::parseRangeList(text, ranges, start, end), stop, end));
    std::vector<cp::RangeEntry> with;
    require(inRange(cp::parseRangeListWith(text, ':', with, start, end), stop, end));
    std::vector<uint64_t> numbers;
    require(inRange(cp::parseNumberList(text, numbers, start, end), stop, end));
    require(inRange(cp::scanScopedName(text, start, end).position, stop, end));
    require(inRange(cp::checkProtocolId(text, start, end).position, stop, end));
    require(cp::isIdentifier(cp::toIdentifier(text)));
    std::string trimmed = text;
    cp::trimWhitespace(trimmed);
    cp::streamHex64(err, n.value);
    return 0;
}
