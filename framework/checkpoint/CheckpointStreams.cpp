/*
 * Moves whole buffers and whole texts through the open, read, write and close that a subclass
 * supplies. readAll() and writeAll() loop over short transfers on a handle the caller opened,
 * while readStreamInto() and writeStreamFrom() open by name and leave the closing to OpenStream.
 * Failure is a plain false, and bytes transferred before it are not undone.
 */
#include "framework/checkpoint/CheckpointInterface.h"

namespace cp {

namespace {

// Closes the handle on every way out.
struct OpenStream {
    StreamInterface& streams;
    int32_t handle;
    ~OpenStream() { streams.close(handle); }
};

constexpr uint32_t kReadPiece = 1024;

// Capping at kMaxPiece keeps the narrowing cast lossless: 0x80000000 bytes left go as 0x7FFFFFFE
// and then 2.
uint32_t pieceOf(uint64_t left) {
    return static_cast<uint32_t>(left > StreamInterface::kMaxPiece ? StreamInterface::kMaxPiece
                                                                   : left);
}

}  // namespace

bool StreamInterface::readAll(int32_t handle, void* buffer, uint64_t length) {
    auto* at = static_cast<char*>(buffer);
    while (length > 0) {
        const uint32_t piece = pieceOf(length);
        const int32_t n = read(handle, at, piece);
        // A count above the piece would push `at` past the buffer and could wrap `length`, so it
        // fails like -1.
        if (n <= 0 || static_cast<uint32_t>(n) > piece) return false;
        at += n;
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

bool StreamInterface::writeAll(int32_t handle, const void* buffer, uint64_t length) {
    auto* at = static_cast<const char*>(buffer);
    while (length > 0) {
        const uint32_t piece = pieceOf(length);
        const int32_t n = write(handle, at, piece);
        if (n <= 0 || static_cast<uint32_t>(n) > piece) return false;
        at += n;
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

bool StreamInterface::readStreamInto(const std::string& name, std::istringstream& text) {
    const int32_t handle = open(name.c_str(), Read);
    if (handle == -1) return false;
    OpenStream guard{*this, handle};
    std::string bytes;
    char piece[kReadPiece];
    for (;;) {
        const int32_t n = read(handle, piece, kReadPiece);
        if (n == 0) break;
        // A count outside the piece is as much a failure as -1.
        if (n < 0 || static_cast<uint32_t>(n) > kReadPiece) return false;
        bytes.append(piece, static_cast<size_t>(n));
    }
    // Touched only once the end was reached. clear() drops eof or fail flags from earlier reading,
    // which str() keeps.
    text.str(bytes);
    text.clear();
    return true;
}

bool StreamInterface::writeStreamFrom(const std::string& name, const std::ostringstream& text) {
    const int32_t handle = open(name.c_str(), Write);
    if (handle == -1) return false;
    OpenStream guard{*this, handle};
    const std::string bytes = text.str();
    return writeAll(handle, bytes.data(), bytes.size());
}

}  // namespace cp
