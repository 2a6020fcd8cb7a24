#include "debug/orvi/transport/Sha1Digest.h"

namespace tq {

std::string sha1Digest(const std::string&) { return std::string(); }

bool isSha1Available() { return false; }

}  // namespace tq
