#pragma once
// The digest of a WebSocket accept key. This build carries no SHA-1 implementation: the digest
// is empty and the query answers false, so the transport refuses WebSocket upgrades.
#include <string>

namespace tq {

std::string sha1Digest(const std::string& text);
bool isSha1Available();

}  // namespace tq
