#pragma once
// The text of a fixed-size SKIV record field: up to its first NUL, never past the field.
#include <cstddef>
#include <cstring>
#include <string>

namespace orvi {
namespace r0master {

template <size_t N>
std::string skivRecordText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace r0master
}  // namespace orvi
