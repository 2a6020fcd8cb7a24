#include "framework/tq/trace/TraceBypass.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "framework/tq/trace/ComponentTrace.h"
#include "framework/tq/trace/EventSourceBase.h"
#include "host/EnvironmentVariables.h"

namespace tq {

namespace {

// Process-wide settings; read and written on the simulation thread only.
struct BypassSettings {
    uint32_t enabledState = 0;  // 0 not read yet, 1 enabled, 2 disabled
    impl_t* consumer = nullptr;
    bool readFormatFromEnvironment = true;
    uint32_t format = 0;
};
BypassSettings settings;

uint32_t numberOf(const std::string& text) {
    return static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 0));
}

const std::string kNoPrefix;

}  // namespace

bool bypassTraceEnabled() {
    if (settings.enabledState == 0) {
        std::string value;
        const bool set = QNEnvironmentVariables::try_get_env(kBypassEnvironmentVariable, value);
        settings.enabledState = set && std::strtol(value.c_str(), nullptr, 0) != 0 ? 1 : 2;
    }
    return settings.enabledState == 1;
}

tv::OstreamBypassTraceConsumer* bypassTraceConsumer() {
    if (!settings.consumer) {
        if (settings.readFormatFromEnvironment) {
            std::string value;
            if (QNEnvironmentVariables::try_get_env(kBypassFormatVariable, value))
                settings.format = numberOf(value);
        }
        // Lives for the rest of the process.
        settings.consumer = new impl_t(&std::cerr, impl_t::Options{false, settings.format});
    }
    return settings.consumer;
}

void setBypassFormat(uint32_t format) {
    settings.enabledState = 1;
    settings.format = format;
    settings.readFormatFromEnvironment = false;
}

std::string bypassSourcePath(const EventSourceBase* source, uint32_t format) {
    std::string component;
    if (ComponentTrace* trace = source->owner()) {
        component = trace->instanceName();
        if (component.empty()) component = std::string("<UNKNOWN ") + trace->GetTargetName() + ">";
    } else {
        component = kBypassUnknownComponent;
    }
    std::string path =
        component + "." + (*source->GetName() ? source->GetName() : kBypassUnnamedTrace);
    if (format == 1) {
        const std::string unknown = std::string(kBypassUnknownComponent) + ".";
        for (size_t at; (at = path.find(unknown)) != std::string::npos;)
            path.erase(at, unknown.size());
    }
    return path;
}

impl_t::impl_t(std::ostream* stream, Options options)
    : stream_(stream), releaseOnDestroy_(options.releaseOnDestroy), format_(options.format) {}

impl_t::~impl_t() {
    if (!releaseOnDestroy_) return;
    const std::vector<EventSourceBase*> sources = sources_;
    for (EventSourceBase* s : sources) s->setBypassConsumer(nullptr, nullptr, false);
    sources_.clear();
}

const std::string& impl_t::prefix(const SourceRecord* record, uint32_t index) const {
    return record && index < record->prefixes.size() ? record->prefixes[index] : kNoPrefix;
}

void impl_t::saveState() {
    if (stateSaved_) return;
    savedFlags_ = stream_->flags();
    savedWidth_ = stream_->width();
    savedFill_ = stream_->fill();
    stateSaved_ = true;
}

void impl_t::putValue(void* data, uint32_t index, uint64_t value) {
    auto* record = static_cast<SourceRecord*>(data);
    if (!stream_ || !record) return;
    saveState();
    std::ostream& out = *stream_;
    out << prefix(record, index);
    out.width(0);
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    out.unsetf(std::ios_base::showbase | std::ios_base::uppercase);
    if (format_ == 1 && index < 64 && (record->nameMask >> index) & 1) {
        const TQEventFieldType* f = record->source->field(index);
        const char* name = f ? f->GetEnumName(static_cast<uint32_t>(value)) : nullptr;
        if (name) {
            out << name;
            return;
        }
        out << '?';
    }
    out << "0x" << value;
}

void impl_t::PutEnum(void* data, uint32_t index, uint64_t value, uint32_t byteSize) {
    // Widened as a signed value of its own size.
    switch (byteSize) {
        case 1:
            value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(value)));
            break;
        case 2:
            value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(value)));
            break;
        case 4:
            value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
            break;
        default:
            break;
    }
    putValue(data, index, value);
}

void impl_t::PutBool(void* data, uint32_t index, bool value) {
    auto* record = static_cast<SourceRecord*>(data);
    if (!stream_ || !record) return;
    *stream_ << prefix(record, index) << (value ? "Y" : "N");
}

void impl_t::PutString(void* data, uint32_t index, const char* text) {
    auto* record = static_cast<SourceRecord*>(data);
    if (!stream_ || !record) return;
    *stream_ << prefix(record, index) << (text ? text : "");
}

void impl_t::PutPointer(void* data, uint32_t index, const void* pointer) {
    auto* record = static_cast<SourceRecord*>(data);
    if (!stream_ || !record) return;
    *stream_ << prefix(record, index) << pointer;
}

void impl_t::PutBytes(void* data, uint32_t index, const void* bytes, uint64_t length) {
    auto* record = static_cast<SourceRecord*>(data);
    if (!stream_ || !record) return;
    std::ostream& out = *stream_;
    const char fill = out.fill();
    const std::streamsize width = out.width();
    const std::ios_base::fmtflags flags = out.flags();
    if (index == 0) out << record->path << ":";
    const TQEventFieldType* f = record->source->field(index);
    out.width(0);
    out.setf(std::ios_base::dec, std::ios_base::basefield);
    out << " " << (f ? f->GetName() : "") << "[" << length << "]: ";
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    out.unsetf(std::ios_base::showbase | std::ios_base::uppercase);
    out.fill('0');
    const auto* b = static_cast<const uint8_t*>(bytes);
    for (uint64_t i = 0; b && i < length; ++i) {
        if (i) out << ':';
        out.width(2);
        out << static_cast<unsigned>(b[i]);
    }
    out.fill(fill);
    out.width(width);
    out.flags(flags);
}

void impl_t::EndEvent(void* data) {
    auto* record = static_cast<SourceRecord*>(data);
    if (!stream_) return;
    if (record && record->noFields) *stream_ << prefix(record, 0);
    if (stateSaved_) {
        stream_->fill(savedFill_);
        stream_->width(savedWidth_);
        stream_->flags(savedFlags_);
        stateSaved_ = false;
    }
    *stream_ << '\n';
    stream_->flush();
}

void impl_t::AttachSource(EventSourceBase* source) {
    if (!source) return;
    auto* record = new SourceRecord;
    record->source = source;
    const bool present = std::find(sources_.begin(), sources_.end(), source) != sources_.end();
    if (!stream_) {
        source->setBypassConsumer(this, record, false);
        if (!present) sources_.push_back(source);
        return;
    }
    source->setBypassConsumer(this, record, true);
    if (!present) sources_.push_back(source);
    const uint32_t count = source->GetFieldCount();
    record->noFields = count == 0;
    record->path = bypassSourcePath(source, format_);
    if (count == 0) {
        record->prefixes.push_back(record->path + ": ");
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const TQEventFieldType* f = source->field(i);
        record->prefixes.push_back((i == 0 ? record->path + ": " : std::string(" ")) +
                                   f->GetName() + ": ");
        if (format_ == 1 && f->GetEnumCount() > 0) record->nameMask |= uint64_t(1) << i;
    }
}

void impl_t::DetachSource(EventSourceBase* source, void* data) {
    auto it = std::find(sources_.begin(), sources_.end(), source);
    if (it != sources_.end()) {
        *it = sources_.back();
        sources_.pop_back();
    }
    delete static_cast<SourceRecord*>(data);
}

void impl_t::AddSource(EventSourceBase* source) {
    if (!source) return;
    source->setBypassConsumer(this, nullptr, false);
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end())
        sources_.push_back(source);
}

}  // namespace tq
