// Any input either fails, leaving the target null, or parses to a value that the writers
// print back to text which reads as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "framework/checkpoint/JSONReader.h"
#include "framework/checkpoint/JSONSerialization.h"
#include "framework/checkpoint/JSONWriter.h"

namespace {

// True only when the whole text parses with trailing content disallowed and the reader logged
// nothing, so a parse that succeeds but leaves a message still counts as a failure.
bool reparse(const std::string& text, tq::JSONValue& out) {
    std::istringstream in(text);
    tq::JSONStreamReader reader(in);
    return reader.parseDocument(out, false) && reader.log().empty();
}

// Aborts unless the printed text reads back as an equal value; the abort is what makes the fuzzer
// record the input as a finding.
void roundTrip(const tq::JSONValue& value, tq::JSONStreamWriter& writer) {
    std::ostringstream out;
    writer.write(out, value);
    tq::JSONValue back;
    if (!reparse(out.str(), back) || !(back == value)) std::abort();
}

struct Quiet : cp::SerializationInterface::Callback {
    void report(const char*) override {}
};

// Reads a member of every kind the model could ask for; the variable kind is picked by `pick`.
void readScalar(cp::SerializationInterface& v, const char* name, unsigned pick) {
    // The remainder maps every pick to one of eleven kinds, with 10 falling to the default. The
    // kind ignores the member's real JSON type, so mismatched reads are exercised too.
    switch (pick % 11) {
        case 0: {
            std::string x;
            v.field(name, x);
            break;
        }
        case 1: {
            bool x = false;
            v.field(name, x);
            break;
        }
        case 2: {
            double x = 0;
            v.field(name, x);
            break;
        }
        case 3: {
            int64_t x = 0;
            v.field(name, x);
            break;
        }
        case 4: {
            int32_t x = 0;
            v.field(name, x);
            break;
        }
        case 5: {
            int16_t x = 0;
            v.field(name, x);
            break;
        }
        case 6: {
            int8_t x = 0;
            v.field(name, x);
            break;
        }
        case 7: {
            uint64_t x = 0;
            v.field(name, x);
            break;
        }
        case 8: {
            uint32_t x = 0;
            v.field(name, x);
            break;
        }
        case 9: {
            uint16_t x = 0;
            v.field(name, x);
            break;
        }
        default: {
            uint8_t x = 0;
            v.field(name, x);
            break;
        }
    }
}

// Walks the document the way a model's serialization code would, led by the document itself.
void walk(cp::SerializationInterface& v, const tq::JSONValue& here, unsigned pick) {
    // Anything but an object is left alone, which also ends the recursion for an array nested
    // directly in an array: it is entered and left without its elements being read.
    if (here.isObject()) {
        for (auto it = here.objectBegin(); it != here.objectEnd(); ++it) {
            const char* name = it->first.c_str();
            const tq::JSONValue& member = it->second;
            if (member.isObject()) {
                v.start_object(name);
                walk(v, member, pick + 1);
                v.end_object(name);
            } else if (member.isArray()) {
                // The visitor fills in the count, and the loop indexes the document's own array
                // with it, so the two have to agree.
                uint64_t count = 0;
                v.start_array(name, &count);
                for (uint64_t n = 0; n < count; ++n) {
                    const tq::JSONValue& e = member.at(n);
                    if (e.isObject() || e.isArray()) {
                        (e.isObject() ? v.start_object(nullptr) : v.start_array(nullptr, nullptr));
                        walk(v, e, pick + 2);
                        (e.isObject() ? v.end_object(nullptr) : v.end_array(nullptr));
                    } else {
                        // Adding the index gives neighbouring elements different kinds: with pick
                        // 123, element 0 is read as a double (123 % 11 = 2) and element 1 as an
                        // int64_t (124 % 11 = 3).
                        readScalar(v, nullptr, pick + static_cast<unsigned>(n));
                    }
                }
                v.end_array(name);
            } else {
                // The name's length shifts the kind: pick 123 and a member "abc" give 126 % 11 =
                // 5, an int16_t.
                readScalar(v, name, pick + static_cast<unsigned>(it->first.size()));
            }
        }
    }
}

template <typename Visitor>
void visit(const tq::JSONValue& document, unsigned pick) {
    // Declared before the visitor that holds its address, so it is destroyed after it.
    Quiet quiet;
    Visitor visitor(&quiet, document);
    // A SerializationException is an accepted outcome and ends the walk at that point; any other
    // exception type escapes and stops the fuzzer.
    try {
        walk(visitor, document, pick);
    } catch (const tq::JSONValue::SerializationException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Each mode gets a fresh stream and reader, and a refusal in one mode still lets the other
    // run.
    for (bool allowTrailing : {false, true}) {
        std::istringstream in(text);
        tq::JSONStreamReader reader(in);
        tq::JSONValue value;
        if (!reader.parseDocument(value, allowTrailing)) {
            if (!value.isNull()) std::abort();
            continue;
        }
        tq::JSONCheckpointWriter checkpointWriter;
        tq::JSONStreamWriter compact(false, false);
        tq::JSONStreamWriter hexPretty(true, true);
        roundTrip(value, checkpointWriter);
        roundTrip(value, compact);
        roundTrip(value, hexPretty);
        if (value.isObject()) {
            // The pick is the text's own first byte, so an object that starts right at "{" gives
            // 123.
            const unsigned pick = size > 0 ? data[0] : 0;
            visit<cp::JSONReadSerialization>(value, pick);
            visit<cp::JSONCheckSerialization>(value, pick);
        }
    }
    return 0;
}
