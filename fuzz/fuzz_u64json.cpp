// Arbitrary words through every U64JSON reader path and the printer: only Orvi errors may
// come out, never a crash, a hang or an out-of-bounds read.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

using namespace orvi::r0master;

namespace {
constexpr OrviU64JsonKey kInstId("instId");
// Seventeen characters, one more than two 64-bit words hold, whereas "instId" fits in one.
constexpr OrviU64JsonKey kLongKey("abcdefghijklmnopq");

// An OrviErrorException is an accepted outcome and ends just this step, so later steps still run
// on the same input. Any other exception passes through and fails the run.
template <class Fn>
void guarded(Fn fn) {
    try {
        fn();
    } catch (const OrviErrorException& e) {
        (void)e.what();
    }
}

// Goes over the same object twice: first by looking up keys, then by listing its members. The
// lookups are guarded one by one, so a rejected one does not keep the next from running.
void walkObject(OrviU64JsonReader& r) {
    const uint64_t* start = r.cur;
    {
        OrviU64JsonObjectReader o = r.openObject();
        uint64_t u;
        guarded([&] { o.getOptionalU64(kInstId, u); });
        guarded([&] { o.findMember(kLongKey); });
        guarded([&] { o.findMember(std::string("method")); });
    }
    // Both passes must start at the same word, so the cursor is put back once the first object
    // reader is gone.
    r.cur = start;
    OrviU64JsonObjectReader o = r.openObject();
    std::string name;
    OrviValue v;
    guarded([&] {
        while (o.nextMember(name, v)) {
        }
    });
    // Runs even when the listing stopped on an error; an error from here is left to the caller's
    // guard.
    o.skipToEnd();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Copy into words so the reader sees an aligned buffer of exactly the input's whole words.
    std::vector<uint64_t> words(size / 8);
    if (!words.empty()) std::memcpy(words.data(), data, words.size() * 8);
    const uint64_t* begin = words.data();
    const uint64_t* end = begin + words.size();

    guarded([&] {
        OrviU64JsonReader r(begin, end);
        // Nothing bounds the number of rounds, so a readValue that neither advanced nor threw
        // would show up as a hang.
        while (!r.atEnd()) {
            OrviValue v;
            readValue(r, v);
            if (v.getType() == OrviValue::Object) {
                OrviU64JsonReader inner(v);
                walkObject(inner);
            }
            if (v.getType() == OrviValue::Array) {
                std::vector<uint64_t> list;
                // Guarded on its own, so that an array refused here does not end the walk over the
                // values after it.
                guarded([&] { v.getU64Array(list); });
            }
        }
    });
    guarded([&] {
        OrviU64JsonReader r(begin, end);
        walkObject(r);
    });
    guarded([&] {
        OrviU64JsonReader r(begin, end);
        OrviU64JsonReader m = r.openRequest();
        m.cur += 3;
        std::string method = m.readString();
        walkObject(m);
    });
    guarded([&] {
        OrviU64JsonReader r(begin, end);
        OrviU64JsonReader m = r.openResponse();
        m.cur += 4;
        OrviValue v;
        readValue(m, v);
    });
    guarded([&] {
        OrviU64JsonReader r(begin, end);
        std::vector<uint64_t> list;
        r.readU64Array(list);
    });
    guarded([&] {
        OrviU64JsonReader r(begin, end);
        OrviU64JsonWriter w;
        uint64_t nine = 9;
        w.setMemberAtPath(r, "a.b.c", &nine, 1);
    });
    guarded([&] {
        OrviU64JsonReader r(begin, end);
        OrviValueMap map;
        readObjectMap(r, map);
    });
    // Not guarded: the printer has to cope with any words, and even an OrviErrorException from it
    // fails the run.
    for (int style = 0; style <= 4; ++style) {
        std::ostringstream s;
        formatU64JsonAsText(style, begin, words.size(), s);
    }
    return 0;
}
