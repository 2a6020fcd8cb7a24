#include "remote/skiv/MessageBuffer.h"

#include <cstring>

void MessageBuffer::release() {
    if (owned_ || adopted_) delete[] data_;
    data_ = cursor_ = nullptr;
    owned_ = adopted_ = false;
}

void MessageBuffer::allocate(size_t n) {
    if (owned_ && length_ >= n) {
        length_ = n;
        return;
    }
    release();
    data_ = cursor_ = new uint8_t[n ? n : 1];
    length_ = n;
    owned_ = true;
}

void MessageBuffer::assign(const uint8_t* source, size_t n, bool wrap, bool adopt) {
    release();
    length_ = n;
    if (wrap) {
        data_ = cursor_ = const_cast<uint8_t*>(source);
        adopted_ = adopt;
        return;
    }
    if (n) {
        data_ = cursor_ = new uint8_t[n];
        std::memcpy(data_, source, n);
        owned_ = true;
    }
}

uint32_t MessageBuffer::readU32() {
    if (remaining() < 4) {
        cursor_ = data_ + length_;
        return 0;
    }
    uint32_t v = uint32_t(cursor_[0]) | uint32_t(cursor_[1]) << 8 | uint32_t(cursor_[2]) << 16 |
                 uint32_t(cursor_[3]) << 24;
    cursor_ += 4;
    return v;
}

const char* MessageBuffer::readString() {
    static const char empty[1] = {0};
    const size_t left = remaining();
    const void* zero = left ? std::memchr(cursor_, 0, left) : nullptr;
    if (!zero) {
        // No terminator inside the frame: not a text this buffer can hand out.
        cursor_ = data_ + length_;
        return empty;
    }
    const char* text = reinterpret_cast<const char*>(cursor_);
    cursor_ = static_cast<uint8_t*>(const_cast<void*>(zero));
    return text;
}

void MessageBuffer::writeU32(uint32_t v) {
    if (remaining() < 4) return;
    for (int i = 0; i < 4; ++i) cursor_[i] = uint8_t(v >> (8 * i));
    cursor_ += 4;
}
