// Output streams whose text is handed on one flushed piece at a time, and a stream that copies
// everything written to several other streams.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace tq {

// Collects text until the stream is flushed, then passes everything written since the previous
// flush to emit() as one NUL-terminated text. Text longer than the fixed put area spills into
// a growable overflow buffer; nothing is emitted before a flush, however long the text grows.
class tvstreambuf : public std::streambuf {
  public:
    explicit tvstreambuf(std::size_t capacity);
    ~tvstreambuf() override;
    tvstreambuf(const tvstreambuf&) = delete;
    tvstreambuf& operator=(const tvstreambuf&) = delete;

  protected:
    // One complete flushed piece (possibly empty). May throw; the collected text is dropped.
    virtual void emit(const char* text) = 0;

    int_type overflow(int_type c) override;
    int sync() override;

  private:
    std::size_t capacity;
    std::unique_ptr<char[]> buffer;
    std::vector<char> overflowText;
};

// An output stream that writes into its own tvstreambuf.
class tvostream : public tvstreambuf, public std::ostream {
  public:
    explicit tvostream(std::size_t capacity);
};

// The per-level message stream of a component: each flushed piece that is not empty becomes
// one call of owner->message(text, level). `Owner` is the component class, which declares
//   struct stream_t : tq::ComponentMessageStream<Component> { using
//   ComponentMessageStream::ComponentMessageStream; };
template <class Owner>
class ComponentMessageStream : public tvostream {
  public:
    static constexpr std::size_t kCapacity = 256;

    ComponentMessageStream(Owner* component, int level)
        : tvostream(kCapacity), component(component), level(level) {}

    int messageLevel() const { return level; }

  protected:
    void emit(const char* piece) override {
        if (!*piece) return;
        text.assign(piece);
        component->message(text, level);
    }

  private:
    Owner* component;  // not owned
    std::string text;  // reused for every message
    int level;
};

// Copies every byte written to each target stream, in target order, and flushes all targets on
// sync. With no target, what is written is dropped.
class teestreambuf : public std::streambuf {
  public:
    teestreambuf(std::size_t size, std::ostream* firstTarget);
    teestreambuf(const teestreambuf&) = delete;
    teestreambuf& operator=(const teestreambuf&) = delete;

    // Appends a target (not owned); it also receives bytes still held in the put area.
    void addTarget(std::ostream* target);

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    void deliverPutArea();

    std::vector<char> buffer;
    std::vector<std::ostream*> targets;
};

// An output stream that writes into its own teestreambuf.
class teeostream : public teestreambuf, public std::ostream {
  public:
    teeostream(std::size_t size, std::ostream* firstTarget = nullptr);
};

}  // namespace tq
