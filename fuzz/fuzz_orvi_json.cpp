// Arbitrary text through the relaxed JSON parser, read in place as an HTTP body is (the input's
// own bytes, no NUL after them): a syntax error or an Orvi error, never a crash, a hang or a
// read past the text; whatever it accepts prints back without an encoding error. The same
// bytes followed by more that would go on a number, a string or a literal read the same.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

using namespace orvi::r0master;

namespace {

// The words, or the error's message.
std::string outcome(const char* text, size_t size, OrviU64JsonWriter& w) {
    try {
        jsonTextToU64Json(text, size, w);
    } catch (const OrviErrorException& e) {
        return std::string("error: ") + e.what();
    }
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(uint64_t));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OrviU64JsonWriter w;
    const std::string inPlace = outcome(reinterpret_cast<const char*>(data), size, w);
    std::string followed(reinterpret_cast<const char*>(data), size);
    followed += "5e5x\\u0041\"'ue}]";
    OrviU64JsonWriter other;
    if (outcome(followed.data(), size, other) != inPlace) std::abort();
    if (inPlace.compare(0, 7, "error: ") == 0) return 0;
    for (int style = 0; style <= 4; ++style) {
        std::ostringstream s;
        if (formatU64JsonAsText(style, w.data(), w.size(), s) != E_ok)
            std::abort();  // the parser produced words its own printer rejects
    }
    return 0;
}
