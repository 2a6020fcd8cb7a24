#pragma once
// U64JSON printed as JSON text. The printer never throws on bad data: it annotates the text
// at the fault and answers E_u64json_encoding_error.
#include <cstdint>
#include <ostream>
#include <string>

#include "protocol/orvi/OrviErrorCode.h"

namespace orvi {
namespace r0master {

enum OrviJsonTextStyle : int {
    compactStyle = 0,
    compactBigIntegersStyle = 1,  // integers beyond 32 bits as {"__OrviU64H":H,"__Orvi64L":L}
    indentedStyle = 2,
    annotatedLineStyle = 3,  // unquoted names, hexadecimal comments
    annotatedIndentedStyle = 4,
};

// Prints one value or message of exactly `size` words; 0 on success, else -176.
OrviErrorCode formatU64JsonAsText(int style, const uint64_t* words, size_t size, std::ostream& out);
// The same appended to a string (numbers as a stream with default settings prints them).
OrviErrorCode formatU64JsonAsText(int style, const uint64_t* words, size_t size, std::string& out);
// The same with the size taken from the first word.
OrviErrorCode formatU64JsonValueAsText(int style, const uint64_t* firstWord, std::ostream& out);
// annotatedLineStyle into a string, for log and error texts.
std::string u64JsonToJsonString(const uint64_t* firstWord);
std::string u64JsonToJsonString(const uint64_t* words, size_t size);
// prefix, "OrviMessage: ", the annotatedIndentedStyle text; with raw also the words in hex.
void printOrviMessage(const std::string& prefix, std::ostream& out, const uint64_t* words,
                      bool raw);

}  // namespace r0master
}  // namespace orvi
