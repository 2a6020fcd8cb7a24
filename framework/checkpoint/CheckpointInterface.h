// The interfaces between the engine, which keeps one stream per component and name, and a
// component's checkpoint object.
#ifndef FRAMEWORK_CHECKPOINT_CHECKPOINTINTERFACE_H
#define FRAMEWORK_CHECKPOINT_CHECKPOINTINTERFACE_H

#include <cstdint>
#include <sstream>
#include <string>

#include "host/InterfaceRegistry.h"

namespace cp {

// Named byte streams of one checkpoint, answered under "StreamInterface0".
class StreamInterface : public ksnapi::CAInterface {
  public:
    static constexpr const char* IFNAME() { return "StreamInterface0"; }
    enum Mode : uint32_t { Read = 0, Write = 1 };
    // The largest single read or write a stream accepts (one more, 0x7FFFFFFF, is refused);
    // longer transfers go in pieces of this size.
    static constexpr uint32_t kMaxPiece = 0x7FFFFFFE;

    // A handle, or -1 when the stream cannot be opened.
    virtual int32_t open(const char* name, uint32_t mode) = 0;
    virtual void close(int32_t handle) = 0;
    // Bytes read, 0 at the end, -1 on failure.
    virtual int32_t read(int32_t handle, void* buffer, uint32_t size) = 0;
    // Bytes written, -1 on failure.
    virtual int32_t write(int32_t handle, const void* buffer, uint32_t size) = 0;

    // Transfers exactly `length` bytes through repeated reads or writes. False when a call
    // fails, and also when the stream ends (or accepts nothing) before all bytes are through.
    bool readAll(int32_t handle, void* buffer, uint64_t length);
    bool writeAll(int32_t handle, const void* buffer, uint64_t length);

    // Replaces the text's content with the whole stream; on failure the text is left as it was.
    bool readStreamInto(const std::string& name, std::istringstream& text);
    // Writes the text's whole content to the stream.
    bool writeStreamFrom(const std::string& name, const std::ostringstream& text);
};

// Hears the messages of a checkpoint object's save or restore (the texts its CHECKPOINT_MESSAGE
// events carry), so that whoever drives the checkpoint can say why a component failed. A stream
// interface that wants them answers this name; the checkpoint asks its current streams.
class CheckpointMessageSink : public ksnapi::CAInterface {
  public:
    static constexpr const char* IFNAME() { return "CheckpointMessageSink0"; }
    virtual void checkpointMessage(const char* message) = 0;
};

// A component's checkpoint, answered by its debug interface under "CheckpointInterface0".
class CheckpointInterface : public ksnapi::CAInterface {
  public:
    static constexpr const char* IFNAME() { return "CheckpointInterface0"; }
    static constexpr ksnapi::if_rev_t IFREVISION() { return 0; }

    virtual bool save(StreamInterface* streams) = 0;
    virtual bool restore(StreamInterface* streams) = 0;
};

}  // namespace cp

#endif
