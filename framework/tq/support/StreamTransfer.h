// Whole transfers between named checkpoint streams and in-memory text. Every failure is
// answered false; a stream that ends early (a read or write of 0 bytes before all bytes are
// through) fails the transfer; an opened handle is always closed.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "framework/checkpoint/CheckpointInterface.h"
#include "framework/checkpoint/SerializationInterface.h"

namespace tq {

bool readFully(cp::StreamInterface& streams, int32_t handle, void* buffer, uint64_t count);
bool writeFully(cp::StreamInterface& streams, int32_t handle, const void* buffer, uint64_t count);

// Reads blocks of 1024 bytes until a read answers 0 (the end). False on a failed read, with
// `text` unchanged.
bool readAllToText(cp::StreamInterface& streams, int32_t handle, std::string& text);
bool writeTextToHandle(cp::StreamInterface& streams, int32_t handle, const std::string& text);

template <class StringStream>
void setStreamText(StringStream& stream, const std::string& text) {
    stream.str(text);
    stream.clear();
}

template <class StringStream>
bool readAllToStream(cp::StreamInterface& streams, int32_t handle, StringStream& stream) {
    std::string text;
    if (!readAllToText(streams, handle, text)) return false;
    setStreamText(stream, text);
    return true;
}

template <class StringStream>
bool writeStreamToHandle(cp::StreamInterface& streams, int32_t handle, const StringStream& stream) {
    return writeTextToHandle(streams, handle, stream.str());
}

template <class StringStream>
bool readStreamFile(cp::StreamInterface& streams, const char* name, StringStream& stream) {
    const int32_t handle = streams.open(name, cp::StreamInterface::Read);
    if (handle == -1) return false;
    const bool ok = readAllToStream(streams, handle, stream);
    streams.close(handle);
    return ok;
}

template <class StringStream>
bool writeStreamFile(cp::StreamInterface& streams, const char* name, const StringStream& stream) {
    const int32_t handle = streams.open(name, cp::StreamInterface::Write);
    if (handle == -1) return false;
    const bool ok = writeStreamToHandle(streams, handle, stream);
    streams.close(handle);
    return ok;
}

// The values as one checkpoint array under `name`: one unnamed 32-bit field per element. On
// restore no more than `count` elements are read.
void serializeU32Array(cp::SerializationInterface& visitor, const char* name, uint32_t* values,
                       uint64_t count);

}  // namespace tq
