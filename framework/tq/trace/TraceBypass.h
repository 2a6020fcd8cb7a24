// Bypass tracing: with QN_TRACE_BYPASS set to a non-zero number every event of every trace
// source is printed as one line on standard error, without plug-ins or records:
//   format 0: "top.X: A: 0x10 B: 0x2"
//   format 1: the same with value names for enumeration fields, and without "<UNKNOWN COMPONENT>.".
// Single-threaded (sources fire on the simulation thread).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tq {

class EventSourceBase;

class BypassTraceConsumer {
  public:
    virtual ~BypassTraceConsumer() = default;
    virtual void PutPointer(void* data, uint32_t index, const void* pointer) = 0;
    virtual void PutString(void* data, uint32_t index, const char* text) = 0;
    virtual void PutBytes(void* data, uint32_t index, const void* bytes, uint64_t length) = 0;
    virtual void PutU64(void* data, uint32_t index, uint64_t value) = 0;
    virtual void PutI64(void* data, uint32_t index, int64_t value) = 0;
    virtual void PutULong(void* data, uint32_t index, uint32_t value) = 0;
    virtual void PutLong(void* data, uint32_t index, int32_t value) = 0;
    virtual void PutU32(void* data, uint32_t index, uint32_t value) = 0;
    virtual void PutI32(void* data, uint32_t index, int32_t value) = 0;
    virtual void PutU16(void* data, uint32_t index, uint16_t value) = 0;
    virtual void PutI16(void* data, uint32_t index, int16_t value) = 0;
    virtual void PutU8(void* data, uint32_t index, uint8_t value) = 0;
    virtual void PutI8(void* data, uint32_t index, int8_t value) = 0;
    virtual void PutChar(void* data, uint32_t index, char value) = 0;
    virtual void PutBool(void* data, uint32_t index, bool value) = 0;
    virtual void PutEnum(void* data, uint32_t index, uint64_t value, uint32_t byteSize) = 0;
    virtual void EndEvent(void* data) = 0;
    virtual void AttachSource(EventSourceBase* source) = 0;
    virtual void DetachSource(EventSourceBase* source, void* data) = 0;
};

}  // namespace tq

namespace tv {

class OstreamBypassTraceConsumer : public tq::BypassTraceConsumer {
  public:
    // Adds a source without attaching it: its next event attaches it.
    virtual void AddSource(tq::EventSourceBase* source) = 0;
};

}  // namespace tv

namespace tq {

// Texts of the printed lines.
constexpr const char* kBypassUnnamedTrace = "<UNNAMED TRACE>";
constexpr const char* kBypassUnknownComponent = "<UNKNOWN COMPONENT>";
constexpr const char* kBypassEnvironmentVariable = "QN_TRACE_BYPASS";
constexpr const char* kBypassFormatVariable = "QN_TRACE_BYPASS_FORMAT";

// The stream consumer.
class impl_t : public tv::OstreamBypassTraceConsumer {
  public:
    struct Options {
        bool releaseOnDestroy = true;
        uint32_t format = 1;
    };
    // Per-source record, owned by the consumer through the source's bypass data.
    struct SourceRecord {
        EventSourceBase* source = nullptr;
        bool noFields = true;
        std::string path;
        std::vector<std::string> prefixes;
        uint64_t nameMask = 0;
    };

    explicit impl_t(std::ostream* stream) : impl_t(stream, Options{true, 1}) {}
    impl_t(std::ostream* stream, Options options);
    impl_t(std::ostream* stream, bool releaseOnDestroy, uint32_t format)
        : impl_t(stream, Options{releaseOnDestroy, format}) {}
    ~impl_t() override;

    void PutPointer(void* data, uint32_t index, const void* pointer) override;
    void PutString(void* data, uint32_t index, const char* text) override;
    void PutBytes(void* data, uint32_t index, const void* bytes, uint64_t length) override;
    void PutU64(void* data, uint32_t index, uint64_t value) override {
        putValue(data, index, value);
    }
    void PutI64(void* data, uint32_t index, int64_t value) override {
        putValue(data, index, static_cast<uint64_t>(value));
    }
    void PutULong(void* data, uint32_t index, uint32_t value) override {
        putValue(data, index, value);
    }
    void PutLong(void* data, uint32_t index, int32_t value) override {
        putSigned(data, index, value);
    }
    void PutU32(void* data, uint32_t index, uint32_t value) override {
        putValue(data, index, value);
    }
    void PutI32(void* data, uint32_t index, int32_t value) override {
        putSigned(data, index, value);
    }
    void PutU16(void* data, uint32_t index, uint16_t value) override {
        putValue(data, index, value);
    }
    void PutI16(void* data, uint32_t index, int16_t value) override {
        putSigned(data, index, value);
    }
    void PutU8(void* data, uint32_t index, uint8_t value) override { putValue(data, index, value); }
    void PutI8(void* data, uint32_t index, int8_t value) override { putSigned(data, index, value); }
    void PutChar(void* data, uint32_t index, char value) override {
        putValue(data, index, static_cast<uint8_t>(value));
    }
    void PutBool(void* data, uint32_t index, bool value) override;
    void PutEnum(void* data, uint32_t index, uint64_t value, uint32_t byteSize) override;
    void EndEvent(void* data) override;
    void AttachSource(EventSourceBase* source) override;
    void DetachSource(EventSourceBase* source, void* data) override;
    void AddSource(EventSourceBase* source) override;

    const std::vector<EventSourceBase*>& sources() const { return sources_; }
    uint32_t format() const { return format_; }

  private:
    void putSigned(void* data, uint32_t index, int64_t value) {
        putValue(data, index, static_cast<uint64_t>(value));
    }
    void putValue(void* data, uint32_t index, uint64_t value);
    void saveState();
    const std::string& prefix(const SourceRecord* record, uint32_t index) const;

    std::vector<EventSourceBase*> sources_;
    std::ostream* stream_;
    bool releaseOnDestroy_;
    bool stateSaved_ = false;
    std::ios_base::fmtflags savedFlags_{};
    std::streamsize savedWidth_ = 0;
    char savedFill_ = ' ';
    uint32_t format_;
};

// Reads QN_TRACE_BYPASS once per process.
bool bypassTraceEnabled();
// The consumer on standard error, made on first call.
tv::OstreamBypassTraceConsumer* bypassTraceConsumer();
// Enables bypass tracing with `format`; QN_TRACE_BYPASS_FORMAT is not read afterwards.
void setBypassFormat(uint32_t format);
// The source's path as the lines print it: component part, ".", name.
std::string bypassSourcePath(const EventSourceBase* source, uint32_t format);

}  // namespace tq
