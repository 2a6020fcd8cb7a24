#include "framework/checkpoint/CallList.h"

#include <cstring>
#include <ostream>

namespace cp {

const char* const kCallListExpectedParen = "Expected to find '(' : ";
const char* const kCallListExpectedName = "Expected to find name : ";
const char* const kCallListExpectedClose = "Expected ')': ";
const char* const kCallListExpectedComma = "Expected ',': ";
const char* const kCallListExpectedMore = "Expected more after ',': ";
const char* const kCallListCaret = "^--- HERE\n";

namespace {

struct CallListParser {
    const std::string& text;
    std::ostream* errors;
    uint64_t base;
    uint64_t stop;

    uint64_t skip(uint64_t p) const {
        while (p < stop && isBlankChar(text[p])) ++p;
        return p;
    }

    // The message, the echoed range, and a caret line lined up under it.
    void report(const char* message, uint64_t caret) const {
        if (!errors) return;
        const std::size_t indent = std::strlen(message) + (caret - base);
        *errors << message << text.substr(base, stop - base) << "\n"
                << std::string(indent, ' ') << kCallListCaret;
    }
};

}  // namespace

ParseResult parseCallList(const std::string& text, std::vector<CallElement>& out,
                          std::ostream* errors, uint64_t start, uint64_t end) {
    const uint64_t stop = end > text.size() ? text.size() : end;
    if (start > stop) start = stop;
    const CallListParser ps{text, errors, start, stop};

    uint64_t p = ps.skip(start);
    if (p == stop) return {true, end};
    for (;;) {
        const std::size_t found = text.find('(', p);
        if (found == std::string::npos || found >= stop) {
            ps.report(kCallListExpectedParen, stop);
            return {false, end};
        }
        const uint64_t paren = found;
        uint64_t nameEnd = paren;
        while (nameEnd > p && isBlankChar(text[nameEnd - 1])) --nameEnd;
        if (nameEnd == p) {
            ps.report(kCallListExpectedName, p);
            return {false, p};
        }
        out.emplace_back();
        CallElement& element = out.back();
        element.name = text.substr(p, nameEnd - p);
        element.nameStart = p;
        element.nameEnd = nameEnd;

        uint64_t i = ps.skip(paren + 1);
        uint64_t a = i;
        uint64_t e = i;
        uint64_t depth = 0;
        for (;;) {
            if (i >= stop) {
                ps.report(kCallListExpectedClose, stop);
                out.pop_back();
                return {false, end};
            }
            const char c = text[i];
            if (isBlankChar(c)) {
                ++i;
            } else if (c == '(') {
                ++depth;
                e = ++i;
            } else if (c == ')' && depth > 0) {
                --depth;
                e = ++i;
            } else if (c == ',' && depth == 0) {
                element.arguments.push_back(CallArgument{text.substr(a, e - a), a, e});
                i = ps.skip(i + 1);
                a = e = i;
            } else if (c == ')') {
                element.arguments.push_back(CallArgument{text.substr(a, e - a), a, e});
                ++i;
                break;
            } else {
                e = ++i;
            }
        }

        const uint64_t u = ps.skip(i);
        if (u == stop) return {true, end};
        if (text[u] != ',') {
            ps.report(kCallListExpectedComma, u);
            return {false, u};
        }
        p = ps.skip(u + 1);
        if (p == stop) {
            ps.report(kCallListExpectedMore, stop);
            return {false, end};
        }
    }
}

void printCallElement(std::ostream& os, const CallElement& element) {
    os << element.name << "(";
    for (std::size_t i = 0; i < element.arguments.size(); ++i) {
        if (i) os << ", ";
        os << element.arguments[i].text;
    }
    os << ")";
}

namespace {

std::string trimmed(std::string s) {
    trimWhitespace(s);
    return s;
}

uint64_t firstNonBlank(const std::string& s, uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i)
        if (!isBlankChar(s[i])) return i;
    return kTextEnd;
}

}  // namespace

CallTreeResult parseCallTree(const std::string& text) {
    CallTreeResult r;
    if (isBlank(text)) return r;
    r.root = std::make_unique<CallTreeNode>();
    CallTreeNode* root = r.root.get();
    CallTreeNode* current = root;
    unsigned depth = 0;
    bool justClosed = false;
    const uint64_t len = text.size();
    const auto childStart = [&](uint64_t delimiter) {
        return delimiter + 1 == len ? kTextEnd : delimiter + 1;
    };
    const auto finish = [&](CallTreeNode* node, uint64_t position) {
        r.node = node;
        r.position = position;
        return std::move(r);
    };

    uint64_t pieceStart = 0;
    for (;;) {
        const std::size_t found = text.find_first_of(",()", pieceStart);
        const uint64_t c = found == std::string::npos ? len : found;
        const std::string piece = text.substr(pieceStart, c - pieceStart);
        if (c == len) {
            current->position = kTextEnd;
            current->name = trimmed(piece);
            return finish(current, kTextEnd);
        }
        const char delimiter = text[c];
        if (delimiter == '(') {
            if (depth == kMaxCallTreeDepth) return finish(current, c);
            current->name = trimmed(piece);
            current->children.push_back(std::make_unique<CallTreeNode>());
            CallTreeNode* child = current->children.back().get();
            child->parent = current;
            child->start = childStart(c);
            current = child;
            ++depth;
            justClosed = false;
        } else if (delimiter == ')') {
            if (!justClosed) {
                current->name = trimmed(piece);
            } else {
                const uint64_t nb = firstNonBlank(text, pieceStart, c);
                if (nb != kTextEnd) return finish(current, nb);
            }
            current->position = c;
            if (!current->parent) return finish(current, c);  // ")" without its "("
            current = current->parent;
            --depth;
            if (current == root) {
                root->position = kTextEnd;
                return finish(root, firstNonBlank(text, c + 1, len));
            }
            justClosed = true;
        } else {
            if (!justClosed) {
                current->name = trimmed(piece);
            } else if (firstNonBlank(text, pieceStart, c) != kTextEnd) {
                return finish(current, pieceStart);
            }
            current->position = c;
            if (!current->parent) {
                root->position = c;
                return finish(root, c);
            }
            CallTreeNode* parent = current->parent;
            parent->children.push_back(std::make_unique<CallTreeNode>());
            CallTreeNode* sibling = parent->children.back().get();
            sibling->parent = parent;
            sibling->start = childStart(c);
            current = sibling;
            justClosed = false;
        }
        pieceStart = c + 1;
    }
}

void printCallTree(std::ostream& os, const CallTreeNode& node) {
    os << node.name;
    if (node.children.empty()) return;
    os << "(";
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (i) os << ", ";
        printCallTree(os, *node.children[i]);
    }
    os << ")";
}

}  // namespace cp
