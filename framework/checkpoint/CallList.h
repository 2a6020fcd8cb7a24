// Lists written like function calls: a(b, c), d(e(f, g)).
//
// parseCallList splits such a text into elements, each a name with raw argument texts, and keeps
// the span of every name and argument so that later checks can point a caret at them. Parentheses
// nested inside an argument are balanced but not interpreted.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "framework/checkpoint/TextScan.h"

namespace cp {

// Diagnostics of parseCallList; the caret line ends in kCallListCaret.
extern const char* const kCallListExpectedParen;  // "Expected to find '(' : "
extern const char* const kCallListExpectedName;   // "Expected to find name : "
extern const char* const kCallListExpectedClose;  // "Expected ')': "
extern const char* const kCallListExpectedComma;  // "Expected ',': "
extern const char* const kCallListExpectedMore;   // "Expected more after ',': "
extern const char* const kCallListCaret;          // "^--- HERE\n"

struct CallArgument {
    std::string text;  // without leading and trailing blanks
    uint64_t start = 0;
    uint64_t end = 0;  // just after the last non-blank character
};

struct CallElement {
    std::string name;
    uint64_t nameStart = 0;
    uint64_t nameEnd = 0;
    std::vector<CallArgument> arguments;
};

// Appends the elements of text[start, end) to out. errors may be null (no diagnostics, same
// result). After a failure out holds every element completed before it; the failing element stays
// too, except when its ')' is missing.
ParseResult parseCallList(const std::string& text, std::vector<CallElement>& out,
                          std::ostream* errors, uint64_t start = 0, uint64_t end = kTextEnd);

void printCallElement(std::ostream& os, const CallElement& element);

struct CallTreeNode {
    CallTreeNode* parent = nullptr;
    uint64_t start = 0;            // just after the delimiter that created the node
    uint64_t position = kTextEnd;  // the delimiter that ended the node
    std::string name;
    std::vector<std::unique_ptr<CallTreeNode>> children;
};

// Nesting deeper than this ends parseCallTree at the opening parenthesis.
constexpr unsigned kMaxCallTreeDepth = 512;

struct CallTreeResult {
    std::unique_ptr<CallTreeNode> root;  // owns the whole tree; null for a blank text
    CallTreeNode* node = nullptr;        // the node the parse ended in
    uint64_t position = kTextEnd;        // kTextEnd when the whole text was read
};

CallTreeResult parseCallTree(const std::string& text);

void printCallTree(std::ostream& os, const CallTreeNode& node);

}  // namespace cp
