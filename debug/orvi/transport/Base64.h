#pragma once
// Base64 text of bytes: the standard alphabet with "=" padding.
#include <string>

namespace tq {

std::string base64Encode(const std::string& bytes);

}  // namespace tq
