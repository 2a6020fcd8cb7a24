#include "host/GlobMatch.h"

#include <bitset>
#include <stdexcept>
#include <string_view>

const char* const kGlobRunawayBracketMessage = "In GlobStyleMatch(): Runaway ']' in pattern";
const char* const kGlobTrailingBackslashMessage =
    "In GlobStyleMatch(): '' must not be last char in pattern.";

namespace {

// Parses the set that starts at p[0] == '[' and tests `c` against it. Returns the number of
// pattern bytes the set occupies (closing ']' included) and sets `member`.
size_t matchSet(std::string_view p, unsigned char c, bool& member) {
    std::bitset<256> set;
    size_t i = 1;
    bool negate = false;
    if (i < p.size() && p[i] == '!') {
        negate = true;
        ++i;
    }
    // ']' and '-' are ordinary members right after '[' or after a negating '!'.
    const size_t literalPos = i;
    bool rangePending = false;
    unsigned char rangeFirst = 0;
    for (;; ++i) {
        if (i >= p.size()) throw std::runtime_error(kGlobRunawayBracketMessage);
        const auto b = static_cast<unsigned char>(p[i]);
        if (i == literalPos && (b == ']' || b == '-')) {
            set.set(b);
            continue;
        }
        if (b == ']') {
            if (rangePending) set.set('-');
            break;
        }
        if (rangePending) {
            if (b == '-') continue;
            if (b == '!') {
                set.set(b);
                continue;
            }
            for (unsigned v = rangeFirst; v <= b; ++v) set.set(v);
            rangePending = false;
            continue;
        }
        if (b == '-') {
            rangePending = true;
            rangeFirst = static_cast<unsigned char>(p[i - 1]);
            continue;
        }
        set.set(b);
    }
    member = set.test(c) != negate;
    return i + 1;
}

bool match(std::string_view p, std::string_view t) {
    for (;;) {
        if (p.empty()) return t.empty();
        switch (p[0]) {
            case '*': {
                // Runs of stars behave as one; dropping them spares needless backtracking.
                while (p.size() > 1 && p[1] == '*') p.remove_prefix(1);
                std::string_view rest = p.substr(1);
                for (;;) {
                    if (match(rest, t)) return true;
                    if (t.empty()) return false;
                    t.remove_prefix(1);
                }
            }
            case '?':
                if (t.empty()) return false;
                p.remove_prefix(1);
                t.remove_prefix(1);
                break;
            case '[': {
                if (t.empty()) return false;
                bool member = false;
                size_t used = matchSet(p, static_cast<unsigned char>(t[0]), member);
                if (!member) return false;
                p.remove_prefix(used);
                t.remove_prefix(1);
                break;
            }
            case '\\':
                if (p.size() == 1) throw std::runtime_error(kGlobTrailingBackslashMessage);
                if (t.empty() || t[0] != p[1]) return false;
                p.remove_prefix(2);
                t.remove_prefix(1);
                break;
            default:
                if (t.empty() || t[0] != p[0]) return false;
                p.remove_prefix(1);
                t.remove_prefix(1);
                break;
        }
    }
}

}  // namespace

bool GlobStyleMatch(const std::string& pattern, const std::string& text) {
    return match(pattern, text);
}
