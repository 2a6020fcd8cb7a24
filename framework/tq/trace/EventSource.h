// The typed trace source: one argument per field, in field order. `fire` costs one flag test
// while nobody consumes the source and bypass printing is off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "framework/tq/trace/EventSourceBase.h"
#include "framework/tq/trace/TraceBypass.h"

namespace tq {

// A byte block of at most N bytes: recorded as its length, then its data.
template <size_t N>
struct size_and_pointer {
    int32_t size;
    const void* data;
};

}  // namespace tq

// A text argument kept in a fixed buffer.
template <size_t N>
struct trace_fixed_length_string {
    char text[N];
    trace_fixed_length_string(const char* s = "") {
        std::strncpy(text, s ? s : "", N - 1);
        text[N - 1] = 0;
    }
    const char* c_str() const { return text; }
};

namespace tq {
namespace trace_arguments {

// Record side: each argument kind to the writer's form.
template <class T>
inline void put(EventSourceBase& s, const T& value) {
    if constexpr (std::is_enum_v<T>)
        s.putRecordField(static_cast<int32_t>(value));
    else if constexpr (std::is_pointer_v<T> &&
                       std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>)
        s.putRecordField(static_cast<const char*>(value));
    else if constexpr (std::is_pointer_v<T>)
        s.putRecordField(static_cast<const void*>(value));
    else if constexpr (std::is_same_v<T, long> || std::is_same_v<T, long long>)
        s.putRecordField(static_cast<int64_t>(value));
    else if constexpr (std::is_same_v<T, unsigned long> || std::is_same_v<T, unsigned long long>)
        s.putRecordField(static_cast<uint64_t>(value));
    else
        s.putRecordField(value);
}
template <size_t N>
inline void put(EventSourceBase& s, const size_and_pointer<N>& value) {
    s.putRecordField(value.size);
    s.putRecordField(value.data);
}
template <size_t N>
inline void put(EventSourceBase& s, const trace_fixed_length_string<N>& value) {
    s.putRecordField(value.c_str());
}

// Bypass side: each argument kind to the consumer operation of its type.
template <class T>
inline void bypass(BypassTraceConsumer* c, void* d, uint32_t i, const T& v) {
    if constexpr (std::is_enum_v<T>)
        c->PutEnum(d, i, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))), 4);
    else if constexpr (std::is_pointer_v<T> &&
                       std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>)
        c->PutString(d, i, v ? v : "");
    else if constexpr (std::is_pointer_v<T>)
        c->PutPointer(d, i, static_cast<const void*>(v));
    else if constexpr (std::is_same_v<T, bool>)
        c->PutBool(d, i, v);
    else if constexpr (std::is_same_v<T, char>)
        c->PutChar(d, i, v);
    else if constexpr (std::is_floating_point_v<T>)
        c->PutI64(d, i, static_cast<int64_t>(v));
    else if constexpr (std::is_signed_v<T> && sizeof(T) == 8)
        c->PutI64(d, i, v);
    else if constexpr (sizeof(T) == 8)
        c->PutU64(d, i, v);
    else if constexpr (std::is_signed_v<T> && sizeof(T) == 4)
        c->PutI32(d, i, v);
    else if constexpr (sizeof(T) == 4)
        c->PutU32(d, i, v);
    else if constexpr (std::is_signed_v<T> && sizeof(T) == 2)
        c->PutI16(d, i, v);
    else if constexpr (sizeof(T) == 2)
        c->PutU16(d, i, v);
    else if constexpr (std::is_signed_v<T>)
        c->PutI8(d, i, v);
    else
        c->PutU8(d, i, v);
}
template <size_t N>
inline void bypass(BypassTraceConsumer* c, void* d, uint32_t i, const size_and_pointer<N>& v) {
    uint64_t length = v.size < 0 ? 0 : static_cast<uint64_t>(v.size);
    if (length > N) length = N;
    c->PutBytes(d, i, v.data, v.data ? length : 0);
}
template <size_t N>
inline void bypass(BypassTraceConsumer* c, void* d, uint32_t i,
                   const trace_fixed_length_string<N>& v) {
    c->PutString(d, i, v.c_str());
}

}  // namespace trace_arguments

template <class... Args>
class EventSource : public EventSourceBase {
  public:
    explicit EventSource(const char* name = "", const char* description = "")
        : EventSourceBase(name, description) {}
    ~EventSource() override = default;

    void fire(Args... args) {
        if (__builtin_expect(!hasWork(), 1)) return;
        fireSlow(args...);
    }
    void operator()(Args... args) { fire(args...); }

  private:
    __attribute__((noinline)) void fireSlow(Args... args) {
        if (hasConsumers()) {
            incrementEventCounters();
            for (TQEventClass* c : eventClasses()) {
                beginRecord(c);
                (trace_arguments::put(*this, args), ...);
                deliverRecord(c);
            }
            serviceCountdowns();
        }
        if (bypassState() != kBypassOff && bypassState() != kBypassPrinting) emitToBypassConsumer();
        if (bypassState() == kBypassPrinting) {
            BypassTraceConsumer* consumer = bypassConsumer();
            void* data = bypassData();
            const uint32_t count = GetFieldCount();
            uint32_t k = 0;
            auto one = [&](const auto& value) {
                if (k < count) trace_arguments::bypass(consumer, data, k, value);
                ++k;
            };
            (one(args), ...);
            (void)one;
            consumer->EndEvent(data);
        }
    }
};

}  // namespace tq
