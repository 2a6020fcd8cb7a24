/*
 * Holds written text in a put area and hands it on, either as one whole flushed piece to emit() or
 * as plain bytes to several targets. Characters go into the put area until it is full, when the
 * stream calls overflow(); a flush calls sync(). In the first buffer overflow() only saves the
 * text and sync() hands it on, while in the second both pass it to the targets.
 */
#include "framework/tq/component/MessageStreams.h"

namespace tq {

namespace {

// Empties the overflow text when the sync leaves, also when emit() throws.
struct ClearOnExit {
    std::vector<char>& text;
    ~ClearOnExit() { text.clear(); }
};

}  // namespace

// The put area is allocated at the first character: a board's components have some 2,000 of
// these streams, and most never carry a message.
tvstreambuf::tvstreambuf(std::size_t capacity) : capacity(capacity) {}

tvstreambuf::~tvstreambuf() = default;

tvstreambuf::int_type tvstreambuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (!buffer) {
        buffer.reset(new char[capacity > 0 ? capacity : 1]);
        setp(buffer.get(), buffer.get() + capacity);
        // With capacity 0 the put area stays empty, so each character comes through here and goes
        // to overflowText.
        if (capacity > 0) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
            return c;
        }
    }
    overflowText.insert(overflowText.end(), pbase(), pptr());
    overflowText.push_back(traits_type::to_char_type(c));
    setp(buffer.get(), buffer.get() + capacity);
    return c;
}

int tvstreambuf::sync() {
    // Nothing written yet: an empty piece, as from an empty put area.
    if (!buffer) {
        emit("");
        return 0;
    }
    const std::size_t used = static_cast<std::size_t>(pptr() - pbase());
    // One place must be left for the NUL: with capacity 256, 255 characters are ended in place,
    // while 256 go through overflowText.
    if (overflowText.empty() && used < capacity) {
        buffer[used] = '\0';
        // Reset before emit(), so the piece is dropped even if emit() throws. The text still lies
        // in the put area, so emit() must not write to this stream while reading it.
        setp(buffer.get(), buffer.get() + capacity);
        emit(buffer.get());
        return 0;
    }
    ClearOnExit clear{overflowText};
    overflowText.insert(overflowText.end(), pbase(), pptr());
    overflowText.push_back('\0');
    setp(buffer.get(), buffer.get() + capacity);
    emit(overflowText.data());
    return 0;
}

// The buffer is the first base and is therefore built before std::ostream receives its address;
// keep that order.
tvostream::tvostream(std::size_t capacity) : tvstreambuf(capacity), std::ostream(this) {}

teestreambuf::teestreambuf(std::size_t size, std::ostream* firstTarget)
    : buffer(size > 0 ? size : 1) {
    setp(buffer.data(), buffer.data() + buffer.size());
    if (firstTarget) targets.push_back(firstTarget);
}

void teestreambuf::addTarget(std::ostream* target) {
    if (target) targets.push_back(target);
}

void teestreambuf::deliverPutArea() {
    const std::streamsize n = pptr() - pbase();
    if (n > 0)
        for (std::ostream* t : targets) t->write(pbase(), n);
    setp(buffer.data(), buffer.data() + buffer.size());
}

teestreambuf::int_type teestreambuf::overflow(int_type c) {
    const std::streamsize n = pptr() - pbase();
    const bool isEof = traits_type::eq_int_type(c, traits_type::eof());
    for (std::ostream* t : targets) {
        if (n > 0) t->write(pbase(), n);
        if (!isEof) t->put(traits_type::to_char_type(c));
    }
    setp(buffer.data(), buffer.data() + buffer.size());
    return traits_type::not_eof(c);
}

int teestreambuf::sync() {
    deliverPutArea();
    for (std::ostream* t : targets) t->flush();
    return 0;
}

teeostream::teeostream(std::size_t size, std::ostream* firstTarget)
    : teestreambuf(size, firstTarget), std::ostream(this) {}

}  // namespace tq
