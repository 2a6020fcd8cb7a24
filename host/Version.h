// Product version text and the start-up banner.
#pragma once

#include <string>

// The component version text, reported in component information, checked against the
// core-model library and written into checkpoints.
extern const char* const kProductVersionText;
// The build date in the compiler's date form ("Mmm dd yyyy", a blank before a one-digit day).
extern const char* const kProductBuildDate;
extern const char* const kProductFamilyName;

const char* productVersionText();

// Four lines, each ending in a newline: the product line, the legal notice (years 2000 to the
// build year), the rights line and an empty line.
std::string productBanner();
