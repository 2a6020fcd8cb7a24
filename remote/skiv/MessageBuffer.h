// The bytes of one remote SKIV frame as the transport and the layers above pass them.
#pragma once

#include <cstddef>
#include <cstdint>

// One packet's bytes. A block handed to the callback sender has 8 writable bytes in front of
// `data`, where the sender may put a sequence pair.
struct DataBlock {
    uint32_t length = 0;
    uint8_t* data = nullptr;
};

// One frame's payload with a read/write cursor. The storage is either the buffer's own
// (`owned`), handed over by its creator and released with the buffer (`adopted`), or a view of
// someone else's bytes.
class MessageBuffer {
  public:
    MessageBuffer() = default;
    ~MessageBuffer() { release(); }
    MessageBuffer(const MessageBuffer&) = delete;
    MessageBuffer& operator=(const MessageBuffer&) = delete;

    // At least n bytes of the buffer's own (contents undefined); the cursor goes to the start
    // only when new storage was needed.
    void allocate(size_t n);
    // wrap: a view of source (adopt: released with this buffer, as by delete[]); otherwise a
    // copy of the n bytes of the buffer's own (adopt does not apply to a copy).
    void assign(const uint8_t* source, size_t n, bool wrap, bool adopt);

    // Readers and writers never pass the end: a read past it answers 0 (or the empty text) and
    // a write past it writes nothing.
    uint32_t readU32();
    // The text at the cursor, up to its terminator or the end; the cursor stops on the
    // terminator.
    const char* readString();
    void writeU32(uint32_t v);

    uint8_t* data() const { return data_; }
    uint8_t* cursor() const { return cursor_; }
    size_t length() const { return length_; }
    size_t remaining() const { return size_t(data_ + length_ - cursor_); }
    void rewind() { cursor_ = data_; }
    DataBlock block() const { return DataBlock{uint32_t(length_), data_}; }

  private:
    void release();

    uint8_t* data_ = nullptr;
    uint8_t* cursor_ = nullptr;
    size_t length_ = 0;
    bool owned_ = false;
    bool adopted_ = false;
};
