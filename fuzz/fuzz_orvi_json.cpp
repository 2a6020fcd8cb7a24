// Arbitrary text through the relaxed JSON parser: a syntax error or an Orvi error, never a
// crash or a hang; whatever it accepts prints back without an encoding error.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

using namespace orvi::r0master;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    OrviU64JsonWriter w;
    try {
        jsonTextToU64Json(text, w);
    } catch (const OrviErrorException& e) {
        (void)e.what();
        return 0;
    }
    for (int style = 0; style <= 4; ++style) {
        std::ostringstream s;
        if (formatU64JsonAsText(style, w.data(), w.size(), s) != E_ok)
            std::abort();  // the parser produced words its own printer rejects
    }
    return 0;
}
