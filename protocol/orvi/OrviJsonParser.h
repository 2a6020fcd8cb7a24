#pragma once
// JSON text to U64JSON. Accepts a relaxed JSON: unquoted member names, single-quoted strings,
// C integers (0x.., leading-0 octal), integer lists as raw arrays, 64-bit integers split into
// {"__OrviU64H":H,"__Orvi64L":L}, and whole JSON-RPC 2.0 messages, which become U64JSON
// messages. Syntax errors throw OrviErrorJsonParseError.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvi {
namespace r0master {

class OrviU64JsonWriter;

// Exactly one value, white space around it allowed; appends it to the writer.
void jsonTextToU64Json(const std::string& text, OrviU64JsonWriter& writer);
// As above; `textRead` (when given) is called once the text is no longer needed, before the
// value is written (a large message's text may be given back then; the value's words are
// written after it). Called only for a whole JSON-RPC message with nothing but white space
// behind it. A text whose value (or a part of a message: its params, result or error) would
// take more than `maxBytes` in the message form is refused with a parse error, a number array
// before any of its numbers is read. The text is read up to text + size and never further.
void jsonTextToU64Json(const char* text, size_t size, OrviU64JsonWriter& writer,
                       const std::function<void()>& textRead = {}, size_t maxBytes = SIZE_MAX);
// One value at text (NUL-terminated); answers the position after the value and the white
// space behind it.
const char* parseJsonValue(const char* text, OrviU64JsonWriter& writer);

}  // namespace r0master
}  // namespace orvi
