#include "framework/tq/trace/EventSourceBase.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "framework/tq/trace/ComponentTrace.h"
#include "framework/tq/trace/TraceBypass.h"

namespace tq {

namespace {

// Ids of event classes made by any source of this module; wraps after 65535 classes.
uint16_t nextEventClassId = 1;

template <class T>
bool removeFirst(std::vector<T>& list, const T& value) {
    auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

}  // namespace

// ---- field descriptions ----

TQEventFieldType::TQEventFieldType(const std::string& name, const std::string& description,
                                   uint32_t type, uint16_t size, uint16_t maxSize)
    : name_(name),
      description_(description),
      type_(type),
      size_(size),
      maxSize_(size != 0 ? (maxSize != 0 ? maxSize : size) : maxSize) {}

TQEventFieldType::TQEventFieldType(const std::string& name, const std::string& description,
                                   const TQEventFieldType& model)
    : name_(name),
      description_(description),
      type_(model.type_),
      size_(model.size_),
      maxSize_(model.maxSize_),
      enumNames_(model.enumNames_) {}

const PXT::v1::TraceSource* TQEventFieldType::GetSource() const { return source_; }

const char* TQEventFieldType::GetEnumName(uint32_t value) const {
    auto it = std::lower_bound(
        enumNames_.begin(), enumNames_.end(), value,
        [](const PXT::v1::EventFieldEnumEntry& e, uint32_t v) { return e.value < v; });
    return it != enumNames_.end() && it->value == value ? it->name : nullptr;
}

bool TQEventFieldType::addEnumName(uint32_t value, const char* name) {
    auto it = std::lower_bound(
        enumNames_.begin(), enumNames_.end(), value,
        [](const PXT::v1::EventFieldEnumEntry& e, uint32_t v) { return e.value < v; });
    if (it != enumNames_.end() && it->value == value) return false;
    enumNames_.insert(it, PXT::v1::EventFieldEnumEntry{value, name});
    return true;
}

bool TQEventFieldType::setEnumName(uint32_t value, const char* name) {
    for (auto& e : enumNames_) {
        if (e.value == value) {
            e.name = name;
            return true;
        }
    }
    return false;
}

bool TQEventFieldType::removeEnumName(uint32_t value) {
    for (auto it = enumNames_.begin(); it != enumNames_.end(); ++it) {
        if (it->value == value) {
            enumNames_.erase(it);
            return true;
        }
    }
    return false;
}

// ---- event classes ----

TQEventClass::TQEventClass(EventSourceBase* source, uint32_t mask)
    : source_(source),
      mask_(mask),
      id_(nextEventClassId++),
      fieldCount_(static_cast<uint8_t>(__builtin_popcount(mask))) {
    uint64_t offset = 2;
    uint32_t position = 0;
    const auto& fields = source->fields_;
    for (uint32_t j = 0; j < fields.size() && j < kMaxFields; ++j) {
        if (!(mask & (1u << j))) continue;
        const TQEventFieldType* f = fields[j];
        fields_[position] = f;
        layoutMask_ |= 1u << j;
        if (f->isVariableLength()) {
            offsets_[position] = offset + 2;
            offset += 2u + f->GetMaxSize();
        } else {
            offsets_[position] = offset;
            offset += f->GetSize();
        }
        ++position;
    }
    recordSize_ = offset;
}

PXT::v1::TraceSource* TQEventClass::GetSource() const { return source_; }

const PXT::v1::EventFieldType* TQEventClass::GetFieldAt(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= fieldCount_) return nullptr;
    return fields_[index];
}

int32_t TQEventClass::FindFieldPosition(const char* name) const {
    const PXT::v1::EventFieldType* f = source_->FindField(name);
    if (!f) return -1;
    uint32_t index = f->GetIndex();
    if (index >= kMaxFields || !(mask_ & (1u << index))) return -1;
    return __builtin_popcount(mask_ & ((1u << index) - 1u));
}

uint64_t TQEventClass::GetFieldOffset(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= fieldCount_) return 0;
    return offsets_[index];
}

uint32_t TQEventClass::AddCallback(PXT::v1::EventClassCallback callback, void* userData) {
    if (source_->frozen_) return kTraceRefused;
    callbacks_.push_back(Callback{callback, userData});
    source_->callbacksChanged_ = true;
    source_->updateActivation();
    return kTraceOk;
}

uint32_t TQEventClass::RemoveCallback(PXT::v1::EventClassCallback callback, void* userData) {
    if (source_->frozen_) return kTraceRefused;
    for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
        if (it->function == callback && it->userData == userData) {
            callbacks_.erase(it);
            source_->callbacksChanged_ = true;
            source_->updateActivation();
            return kTraceOk;
        }
    }
    return kTraceNotFound;
}

uint32_t TQEventClass::SourceRequest(uint64_t a, uint64_t b) {
    return source_->handleClassRequest(this, a, b);
}

// ---- counters ----

uint32_t EventCounter::value() const {
    if (!source_) return storedValue_;
    return source_->ownCount() + valueAtAttach_ - countAtAttach_;
}

// ---- sources ----

EventSourceBase::EventSourceBase(const char* name, const char* description)
    : name_(name ? name : ""), description_(description ? description : "") {}

EventSourceBase::~EventSourceBase() {
    if (owner_) owner_->forgetSource(this);
    if (bypassAttached_ && bypassConsumer_) bypassConsumer_->DetachSource(this, bypassData_);
    for (TQEventClass* c : eventClasses_) delete c;
    for (TQEventFieldType* f : fields_) delete f;
    for (EventCounter* c : countdowns_) c->source_ = nullptr;
    delete[] recordBuffer_;
}

uint32_t EventSourceBase::GetIndexInComponent() const {
    return owner_ ? owner_->indexOfListedSource(name_.c_str()) : kNoIndex;
}

const PXT::v1::EventFieldType* EventSourceBase::FindField(const char* name) const {
    if (!name) return nullptr;
    for (const TQEventFieldType* f : fields_) {
        if (f->name_ == name) return f;
    }
    return nullptr;
}

const PXT::v1::EventFieldType* EventSourceBase::GetFieldAt(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= fields_.size()) return nullptr;
    return fields_[index];
}

PXT::v1::EventClass* EventSourceBase::MakeEventClass(uint32_t mask) {
    auto* c = new TQEventClass(this, mask);
    eventClasses_.push_back(c);
    return c;
}

uint32_t EventSourceBase::AddCounter32(uint32_t* cell) {
    if (!cell) return kTraceRefused;
    counters32_.push_back(cell);
    countersChanged_ = true;
    updateActivation();
    return kTraceOk;
}

uint32_t EventSourceBase::AddCounter64(uint64_t* cell) {
    if (!cell) return kTraceRefused;
    counters64_.push_back(cell);
    countersChanged_ = true;
    updateActivation();
    return kTraceOk;
}

uint32_t EventSourceBase::RemoveCounter32(uint32_t* cell) {
    if (!removeFirst(counters32_, cell)) return kTraceNotFound;
    countersChanged_ = true;
    updateActivation();
    return kTraceOk;
}

uint32_t EventSourceBase::RemoveCounter64(uint64_t* cell) {
    if (!removeFirst(counters64_, cell)) return kTraceNotFound;
    countersChanged_ = true;
    updateActivation();
    return kTraceOk;
}

void EventSourceBase::ensureRecordBuffer() {
    if (recordBuffer_) return;
    uint32_t maxRecordSize = 2;
    for (const TQEventFieldType* f : fields_) maxRecordSize += f->reservedBytes();
    recordBuffer_ = new uint8_t[maxRecordSize + 8]();
    recordEnd_ = recordBuffer_ + maxRecordSize + 8;
    cursor_ = recordBuffer_;
}

void EventSourceBase::updateActivation() {
    ensureRecordBuffer();
    bool value = !counters64_.empty() || !counters32_.empty() || !countdowns_.empty();
    if (!value) {
        for (const TQEventClass* c : eventClasses_) {
            if (c->hasCallbacks()) {
                value = true;
                break;
            }
        }
    }
    const bool changed = value != active_.get();
    active_.set(value);
    refreshHasWork();
    consumersChanged(countersChanged_, callbacksChanged_);
    countersChanged_ = callbacksChanged_ = false;
    if (changed) {
        for (uint8_t* cell : mirrors_) *cell = value ? 1 : 0;
        activationChanged(value);
    }
}

uint32_t EventSourceBase::handleClassRequest(TQEventClass*, uint64_t, uint64_t) {
    return kTraceRefused;
}
void EventSourceBase::activationChanged(bool) {}
void EventSourceBase::consumersChanged(bool, bool) {}

uint32_t EventSourceBase::addField(TQEventFieldType* field) {
    if (!field) return kNoIndex;
    if (fields_.size() >= kMaxFields || recordBuffer_) {
        delete field;
        return kNoIndex;
    }
    field->source_ = this;
    field->index_ = static_cast<uint32_t>(fields_.size());
    fields_.push_back(field);
    return field->index_;
}

uint32_t EventSourceBase::addField(const std::string& name, const std::string& description,
                                   uint32_t type, uint16_t size, uint16_t maxSize) {
    return addField(new TQEventFieldType(name, description, type, size, maxSize));
}

uint32_t EventSourceBase::addField(const char* name, const char* description, uint32_t type,
                                   uint16_t size, uint16_t maxSize) {
    return addField(std::string(name ? name : ""), std::string(description ? description : ""),
                    type, size, maxSize);
}

uint32_t EventSourceBase::addField(const std::string& name, const std::string& description,
                                   const TQEventFieldType& model) {
    return addField(new TQEventFieldType(name, description, model));
}

bool EventSourceBase::addEnumName(uint32_t fieldIndex, uint32_t value, const char* name) {
    return fieldIndex < fields_.size() && fields_[fieldIndex]->addEnumName(value, name);
}

bool EventSourceBase::setEnumName(uint32_t fieldIndex, uint32_t value, const char* name) {
    return fieldIndex < fields_.size() && fields_[fieldIndex]->setEnumName(value, name);
}

bool EventSourceBase::removeEnumName(uint32_t fieldIndex, uint32_t value) {
    return fieldIndex < fields_.size() && fields_[fieldIndex]->removeEnumName(value);
}

void EventSourceBase::addMirror(uint8_t* cell) {
    if (!cell) return;
    mirrors_.insert(cell);
    *cell = active_.get() ? 1 : 0;
}

void EventSourceBase::removeMirror(uint8_t* cell) {
    if (cell) mirrors_.erase(cell);
}

void EventSourceBase::addCountdown(EventCounter* counter) {
    if (!counter) return;
    countdowns_.push_back(counter);
    counter->source_ = this;
    counter->countAtAttach_ = ownCounter_.value();
    countersChanged_ = true;
    updateActivation();
}

uint32_t EventSourceBase::removeCountdown(EventCounter* counter) {
    auto it = std::find(countdowns_.begin(), countdowns_.end(), counter);
    if (it != countdowns_.end()) {
        counter->storedValue_ = counter->value();
        counter->source_ = nullptr;
        countdowns_.erase(it);
        countersChanged_ = true;
        updateActivation();
    }
    return kTraceOk;
}

void EventSourceBase::recomputeCountdownTrigger() {
    const uint32_t c = ownCounter_.value();
    uint32_t d = 0xFFFFFFFFu;
    for (const EventCounter* k : countdowns_) {
        const uint32_t distance = k->countAtAttach_ - k->valueAtAttach_ - c;
        if (distance != 0 && distance < d) d = distance;
    }
    nextCountdownTrigger_ = c + d;
}

bool EventSourceBase::isActiveSlow() {
    if (bypassState_ == kBypassUndecided || bypassState_ == kBypassAssigned) emitToBypassConsumer();
    return bypassState_ == kBypassPrinting;
}

uint32_t EventSourceBase::selectedFieldsMask() const {
    uint32_t mask = 0;
    for (const TQEventClass* c : eventClasses_) mask |= c->GetFieldMask();
    return mask;
}

void EventSourceBase::emitToBypassConsumer() {
    if (bypassState_ == kBypassUndecided) {
        if (!bypassTraceEnabled()) {
            bypassState_ = kBypassOff;
            refreshHasWork();
            return;
        }
        bypassConsumer_ = bypassTraceConsumer();
        bypassData_ = nullptr;
        bypassState_ = kBypassAssigned;
    }
    if (bypassState_ == kBypassAssigned && bypassConsumer_ && (!name_.empty() || !fields_.empty()))
        bypassConsumer_->AttachSource(this);
    refreshHasWork();
}

void EventSourceBase::setBypassConsumer(BypassTraceConsumer* consumer, void* data, bool print) {
    if ((bypassState_ == kBypassOff || bypassState_ == kBypassPrinting) && bypassAttached_ &&
        bypassConsumer_ && bypassConsumer_ != consumer)
        bypassConsumer_->DetachSource(this, bypassData_);
    bypassConsumer_ = consumer;
    bypassData_ = data;
    bypassAttached_ = consumer != nullptr;
    if (!consumer)
        bypassState_ = kBypassOff;
    else if (data)
        bypassState_ = print ? kBypassPrinting : kBypassOff;
    else
        bypassState_ = kBypassAssigned;
    refreshHasWork();
}

// ---- the record writer ----

void EventSourceBase::beginRecord(TQEventClass* eventClass) {
    ensureRecordBuffer();
    const uint16_t id = eventClass->GetId();
    recordBuffer_[0] = static_cast<uint8_t>(id);
    recordBuffer_[1] = static_cast<uint8_t>(id >> 8);
    cursor_ = recordBuffer_ + 2;
    writeMask_ = eventClass->layoutMask();
    fieldIndex_ = 0;
    pendingLength_ = 0;
    pendingLengthSet_ = false;
}

namespace {
inline void storeLittleEndian(uint8_t* to, uint64_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The low N bytes of a value, in record (little-endian) order, in one store.
template <uint32_t N>
inline void storeField(uint8_t* to, uint64_t value) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(to, &value, N);
#else
    storeLittleEndian(to, value, N);
#endif
}

template <uint32_t N>
using Width = std::integral_constant<uint32_t, N>;
}  // namespace

// On the firing path of every record: the field's size is read from the field itself, not
// through its interface, and a whole field is one store.
void EventSourceBase::putNumeric(uint64_t value) {
    const uint32_t index = static_cast<uint32_t>(fieldIndex_);
    if (index >= fields_.size()) return;
    const TQEventFieldType* f = fields_[index];
    const bool selected = writeMask_ & (1u << (index & 31));
    auto putFixed = [&](auto width) {
        constexpr uint32_t n = decltype(width)::value;
        if (selected && fits(n)) {
            storeField<n>(cursor_, value);
            cursor_ += n;
        }
        ++fieldIndex_;
    };
    switch (f->size_) {
        case 8:
            putFixed(Width<8>{});
            return;
        case 4:
            putFixed(Width<4>{});
            return;
        case 2:
            putFixed(Width<2>{});
            return;
        case 1:
            putFixed(Width<1>{});
            return;
        case 16:
            if (pendingLength_ == 0) pendingLength_ = 16;
            if (selected && fits(8)) {
                storeField<8>(cursor_, value);
                cursor_ += 8;
            }
            pendingLength_ -= 8;
            if (pendingLength_ == 0) ++fieldIndex_;
            return;
        case 0:
            if (f->type_ == kFieldString) return;
            pendingLength_ = static_cast<uint32_t>(value);
            pendingLengthSet_ = true;
            return;
        default:
            return;
    }
}

void EventSourceBase::putRecordField(double value) {
    if (static_cast<uint32_t>(fieldIndex_) < fields_.size() &&
        fields_[fieldIndex_]->GetSize() == 4) {
        putRecordField(static_cast<float>(value));
        return;
    }
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putNumeric(bits);
}

void EventSourceBase::putRecordField(float value) {
    if (static_cast<uint32_t>(fieldIndex_) < fields_.size() &&
        fields_[fieldIndex_]->GetSize() == 8) {
        putRecordField(static_cast<double>(value));
        return;
    }
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putNumeric(bits);
}

void EventSourceBase::putPointer(const void* pointer, bool text) {
    if (static_cast<uint32_t>(fieldIndex_) >= fields_.size()) return;
    const TQEventFieldType* f = fields_[fieldIndex_];
    const bool selected = writeMask_ & (1u << (fieldIndex_ & 31));
    const uint32_t maxSize = f->GetMaxSize();
    if (f->GetSize() == 8) {
        if (selected && fits(8)) {
            storeLittleEndian(cursor_, reinterpret_cast<uintptr_t>(pointer), 8);
            cursor_ += 8;
        }
        ++fieldIndex_;
        return;
    }
    if (f->GetSize() != 0) return;
    if (f->GetType() == kFieldString) {
        (void)text;
        if (selected && fits(2 + maxSize)) {
            // The text is read no further than the slot can hold.
            const char* s = static_cast<const char*>(pointer);
            uint32_t n = 0;
            if (maxSize > 0) {
                const size_t length = s ? strnlen(s, maxSize) : 0;
                n = length < maxSize ? static_cast<uint32_t>(length) + 1 : maxSize;
            }
            storeLittleEndian(cursor_, n, 2);
            if (n > 0) {
                if (n > 1) std::memcpy(cursor_ + 2, s, n - 1);
                cursor_[2 + n - 1] = 0;
            }
            cursor_ += 2 + maxSize;
        }
        ++fieldIndex_;
        return;
    }
    if (pendingLengthSet_) {
        if (selected && fits(2 + maxSize)) {
            uint32_t n = pendingLength_ < maxSize ? pendingLength_ : maxSize;
            if (!pointer) n = 0;
            storeLittleEndian(cursor_, n, 2);
            if (n > 0) std::memcpy(cursor_ + 2, pointer, n);
            cursor_ += 2 + maxSize;
        }
        pendingLength_ = 0;
        pendingLengthSet_ = false;
    }
    ++fieldIndex_;
}

void EventSourceBase::deliverRecord(TQEventClass* eventClass) {
    for (size_t i = 0; i < eventClass->callbacks_.size(); ++i) {
        const auto& cb = eventClass->callbacks_[i];
        cb.function(cb.userData, eventClass, recordBuffer_);
    }
}

void EventSourceBase::incrementEventCounters() {
    for (uint64_t* cell : counters64_) ++*cell;
    for (uint32_t* cell : counters32_) ++*cell;
    if (ownCounter_.enabled_) ++ownCounter_.storedValue_;
}

void EventSourceBase::serviceCountdowns() {
    const uint32_t c = ownCounter_.value();
    if (c != nextCountdownTrigger_) return;
    // A countdown's expiry may remove countdowns: walk a copy.
    const std::vector<EventCounter*> countdowns = countdowns_;
    for (EventCounter* k : countdowns) {
        if (std::find(countdowns_.begin(), countdowns_.end(), k) == countdowns_.end()) continue;
        if (k->enabled_ && k->value() == 0) k->expired();
    }
    recomputeCountdownTrigger();
}

}  // namespace tq
