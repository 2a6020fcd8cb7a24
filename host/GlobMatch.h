// Shell-style wildcard matching of whole names: '*', '?', '[...]' sets and backslash escapes.
#pragma once

#include <string>

// The texts of the std::runtime_error thrown for a malformed pattern.
extern const char* const kGlobRunawayBracketMessage;
extern const char* const kGlobTrailingBackslashMessage;

// True when the whole of `text` matches `pattern`. Byte-wise and case-sensitive. Throws
// std::runtime_error for a malformed pattern, but only when matching reaches the faulty part.
bool GlobStyleMatch(const std::string& pattern, const std::string& text);
