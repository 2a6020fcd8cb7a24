// Trace sources: a named stream of events with an ordered list of typed fields. Consumers make
// event classes (a selection of fields) and receive every event as a packed little-endian record
// of the selected fields: u16 class id, then each selected field in index order; a
// variable-length field is a u16 length and a slot of the field's maximum size.
//
// The firing path does nothing but one flag test while nobody consumes the source and the
// bypass printer is off. Everything here runs on the simulation thread, without locks.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "framework/tq/trace/ActivationFlag.h"
#include "framework/tq/trace/PXTTraceInterfaces.h"

namespace tq {

class EventSourceBase;
class ComponentTrace;
class BypassTraceConsumer;

// Field type codes.
enum : uint32_t {
    kFieldUnsigned = 0,
    kFieldSigned = 1,
    kFieldBool = 2,
    kFieldEnum = 3,
    kFieldFloat = 4,
    kFieldString = 5,
};

// Status codes of the trace interfaces.
enum : uint32_t { kTraceOk = 0, kTraceRefused = 1, kTraceNotFound = 3 };

class TQEventFieldType : public PXT::v1::EventFieldType {
  public:
    // With a non-zero size the maximum is `maxSize` when given, else the size.
    TQEventFieldType(const std::string& name, const std::string& description, uint32_t type,
                     uint16_t size, uint16_t maxSize);
    // Copies type, sizes and value names of `model`.
    TQEventFieldType(const std::string& name, const std::string& description,
                     const TQEventFieldType& model);

    const PXT::v1::TraceSource* GetSource() const override;
    uint32_t GetIndex() const override { return index_; }
    const char* GetName() const override { return name_.c_str(); }
    const char* GetDescription() const override { return description_.c_str(); }
    uint32_t GetType() const override { return type_; }
    uint16_t GetSize() const override { return size_; }
    uint16_t GetMaxSize() const override { return maxSize_; }
    uint32_t GetEnumCount() const override { return static_cast<uint32_t>(enumNames_.size()); }
    // An index past the count answers {0, null}.
    PXT::v1::EventFieldEnumEntry GetEnumEntry(uint32_t index) const override {
        return index < enumNames_.size() ? enumNames_[index]
                                         : PXT::v1::EventFieldEnumEntry{0, nullptr};
    }
    const char* GetEnumName(uint32_t value) const override;

    bool isVariableLength() const { return size_ == 0; }
    // Bytes this field takes in the widest record.
    uint32_t reservedBytes() const { return size_ == 0 ? 2u + maxSize_ : size_; }

    // The names are not copied: their owner keeps them alive.
    bool addEnumName(uint32_t value, const char* name);
    bool setEnumName(uint32_t value, const char* name);
    bool removeEnumName(uint32_t value);

  private:
    friend class EventSourceBase;
    EventSourceBase* source_ = nullptr;
    uint32_t index_ = 0;
    std::string name_;
    std::string description_;
    uint32_t type_;
    uint16_t size_;
    uint16_t maxSize_;
    std::vector<PXT::v1::EventFieldEnumEntry> enumNames_;  // ascending values
};

class TQEventClass : public PXT::v1::EventClass {
  public:
    static constexpr uint32_t kMaxFields = 32;

    uint16_t GetId() const override { return static_cast<uint16_t>(id_); }
    PXT::v1::TraceSource* GetSource() const override;
    uint32_t GetFieldMask() const override { return mask_; }
    uint64_t GetRecordSize() const override { return recordSize_; }
    uint32_t GetFieldCount() const override { return fieldCount_; }
    const PXT::v1::EventFieldType* GetFieldAt(int32_t index) const override;
    int32_t FindFieldPosition(const char* name) const override;
    uint64_t GetFieldOffset(int32_t index) const override;
    uint32_t AddCallback(PXT::v1::EventClassCallback callback, void* userData) override;
    uint32_t RemoveCallback(PXT::v1::EventClassCallback callback, void* userData) override;
    uint32_t SourceRequest(uint64_t a, uint64_t b) override;

    bool hasCallbacks() const { return !callbacks_.empty(); }
    // The fields whose place in a record this class knows (those present when it was made).
    uint32_t layoutMask() const { return layoutMask_; }

  private:
    friend class EventSourceBase;
    struct Callback {
        PXT::v1::EventClassCallback function;
        void* userData;
    };
    TQEventClass(EventSourceBase* source, uint32_t mask);

    EventSourceBase* source_;
    uint32_t mask_;
    uint32_t id_;
    uint8_t fieldCount_;
    uint64_t recordSize_ = 2;
    const TQEventFieldType* fields_[kMaxFields] = {};
    uint64_t offsets_[kMaxFields] = {};
    std::vector<Callback> callbacks_;
    uint32_t layoutMask_ = 0;
};

// A count of a source's events, or a countdown that expires when its value reaches zero.
class EventCounter {
  public:
    EventCounter() = default;
    EventCounter(uint32_t storedValue, uint32_t valueAtAttach, EventSourceBase* source,
                 bool enabled)
        : source_(source),
          storedValue_(storedValue),
          valueAtAttach_(valueAtAttach),
          enabled_(enabled) {}
    virtual ~EventCounter() = default;
    // Called when a countdown reaches zero.
    virtual void expired() {}

    // Following a source: its own count + value at attach - count at attach (mod 2^32).
    uint32_t value() const;
    void setValue(uint32_t value) { storedValue_ = value; }
    void setValueAtAttach(uint32_t value) { valueAtAttach_ = value; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    EventSourceBase* source() const { return source_; }

  private:
    friend class EventSourceBase;
    EventSourceBase* source_ = nullptr;
    uint32_t storedValue_ = 0;
    uint32_t countAtAttach_ = 0;
    uint32_t valueAtAttach_ = 0;
    bool enabled_ = false;
};

class EventSourceBase : public PXT::v1::TraceSource {
  public:
    static constexpr uint32_t kMaxFields = 32;
    static constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
    // Bypass states.
    enum : int32_t {
        kBypassOff = 0,
        kBypassPrinting = 1,
        kBypassUndecided = 2,
        kBypassAssigned = 3
    };

    explicit EventSourceBase(const char* name = "", const char* description = "");
    ~EventSourceBase() override;
    EventSourceBase(const EventSourceBase&) = delete;
    EventSourceBase& operator=(const EventSourceBase&) = delete;

    // PXT::v1::TraceSource
    uint32_t GetIndexInComponent() const override;
    const char* GetName() const override { return name_.c_str(); }
    const char* GetDescription() const override { return description_.c_str(); }
    uint32_t GetFieldCount() const override { return static_cast<uint32_t>(fields_.size()); }
    const PXT::v1::EventFieldType* FindField(const char* name) const override;
    const PXT::v1::EventFieldType* GetFieldAt(int32_t index) const override;
    PXT::v1::EventClass* MakeEventClass(uint32_t mask) override;
    uint32_t AddCounter32(uint32_t* cell) override;
    uint32_t AddCounter64(uint64_t* cell) override;
    uint32_t RemoveCounter32(uint32_t* cell) override;
    uint32_t RemoveCounter64(uint64_t* cell) override;

    virtual void updateActivation();
    // Reached through an event class's SourceRequest; the base refuses.
    virtual uint32_t handleClassRequest(TQEventClass* eventClass, uint64_t a, uint64_t b);
    // After updateActivation changed the value.
    virtual void activationChanged(bool value);
    // After every updateActivation.
    virtual void consumersChanged(bool countersChanged, bool callbacksChanged);

    void setName(const char* name) { name_ = name ? name : ""; }
    void setName(const std::string& name) { name_ = name; }
    void setDescription(const char* text) { description_ = text ? text : ""; }
    void setDescription(const std::string& text) { description_ = text; }
    const char* getName() const { return name_.c_str(); }
    const char* getDescription() const { return description_.c_str(); }
    uint32_t getNumberOfFields() const { return GetFieldCount(); }
    const TQEventFieldType* field(uint32_t index) const {
        return index < fields_.size() ? fields_[index] : nullptr;
    }

    // Each answers the new field's index, or kNoIndex when the source already holds 32 fields
    // or its record buffer is already sized (fields come before the first consumer or event).
    uint32_t addField(const std::string& name, const std::string& description, uint32_t type,
                      uint16_t size, uint16_t maxSize);
    uint32_t addField(const char* name, const char* description, uint32_t type, uint16_t size,
                      uint16_t maxSize);
    uint32_t addField(const std::string& name, const std::string& description,
                      const TQEventFieldType& model);
    // Takes ownership (also when refused: the field is then deleted).
    uint32_t addField(TQEventFieldType* field);
    uint32_t defineField(const char* name, const char* description, uint32_t type, uint16_t size,
                         uint16_t maxSize = 0) {
        return addField(name, description, type, size, maxSize);
    }

    bool addEnumName(uint32_t fieldIndex, uint32_t value, const char* name);
    bool setEnumName(uint32_t fieldIndex, uint32_t value, const char* name);
    bool removeEnumName(uint32_t fieldIndex, uint32_t value);

    // A cell that receives the activation value (0 or 1) whenever it changes.
    void addMirror(uint8_t* cell);
    void removeMirror(uint8_t* cell);

    void addCountdown(EventCounter* counter);
    uint32_t removeCountdown(EventCounter* counter);
    void recomputeCountdownTrigger();

    // Active with consumers, or when the bypass printer takes the source (decided here first).
    bool isActive() {
        if (active_.get()) return true;
        if (bypassState_ == kBypassOff) return false;
        return isActiveSlow();
    }
    bool hasConsumers() const { return active_.get(); }
    // For observers and monitors only: the value is the source's to set.
    ActivationFlag& activationFlag() { return active_; }
    uint32_t selectedFieldsMask() const;
    void setFrozen(bool frozen) { frozen_ = frozen; }
    bool frozen() const { return frozen_; }

    // Bypass printing.
    void emitToBypassConsumer();
    void setBypassConsumer(BypassTraceConsumer* consumer, void* data, bool print);
    int32_t bypassState() const { return bypassState_; }
    BypassTraceConsumer* bypassConsumer() const { return bypassConsumer_; }
    void* bypassData() const { return bypassData_; }

    ComponentTrace* owner() const { return owner_; }
    uint32_t ownCount() const { return ownCounter_.value(); }
    uint32_t nextCountdownTrigger() const { return nextCountdownTrigger_; }

    // The record writer of the firing path.
    void beginRecord(TQEventClass* eventClass);
    void putRecordField(uint64_t value) { putNumeric(value); }
    void putRecordField(int64_t value) { putNumeric(static_cast<uint64_t>(value)); }
    void putRecordField(uint32_t value) { putNumeric(value); }
    void putRecordField(int32_t value) {
        putNumeric(static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    void putRecordField(uint16_t value) { putNumeric(value); }
    void putRecordField(int16_t value) {
        putNumeric(static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    void putRecordField(uint8_t value) { putNumeric(value); }
    void putRecordField(int8_t value) {
        putNumeric(static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    void putRecordField(bool value) { putNumeric(value ? 1u : 0u); }
    void putRecordField(char value) { putNumeric(static_cast<uint8_t>(value)); }
    void putRecordField(double value);
    void putRecordField(float value);
    void putRecordField(const char* text) { putPointer(text, true); }
    void putRecordField(const void* data) { putPointer(data, false); }
    void deliverRecord(TQEventClass* eventClass);
    void incrementEventCounters();
    void serviceCountdowns();
    const uint8_t* recordBuffer() const { return recordBuffer_; }

  protected:
    // False while firing would do nothing at all: the only test of an idle source.
    bool hasWork() const { return hasWork_; }
    const std::vector<TQEventClass*>& eventClasses() const { return eventClasses_; }

  private:
    friend class TQEventClass;
    friend class ComponentTrace;

    bool isActiveSlow();
    void ensureRecordBuffer();
    void refreshHasWork() { hasWork_ = active_.get() || bypassState_ != kBypassOff; }
    void putNumeric(uint64_t value);
    void putPointer(const void* pointer, bool text);
    bool fits(uint32_t bytes) const { return cursor_ + bytes <= recordEnd_; }

    BypassTraceConsumer* bypassConsumer_ = nullptr;
    void* bypassData_ = nullptr;
    int32_t bypassState_ = kBypassUndecided;
    bool bypassAttached_ = false;
    ComponentTrace* owner_ = nullptr;
    std::string name_;
    std::string description_;
    std::vector<TQEventFieldType*> fields_;
    std::vector<TQEventClass*> eventClasses_;
    std::vector<uint64_t*> counters64_;
    std::vector<uint32_t*> counters32_;
    bool frozen_ = false;
    bool countersChanged_ = false;
    bool callbacksChanged_ = false;
    bool hasWork_ = true;  // the bypass state is undecided
    uint8_t* cursor_ = nullptr;
    uint32_t writeMask_ = 0;
    int32_t fieldIndex_ = 0;
    uint32_t pendingLength_ = 0;
    bool pendingLengthSet_ = false;
    uint8_t* recordBuffer_ = nullptr;
    uint8_t* recordEnd_ = nullptr;
    ActivationFlag active_;
    std::set<uint8_t*> mirrors_;
    std::vector<EventCounter*> countdowns_;
    EventCounter ownCounter_{0, 0, nullptr, true};
    uint32_t nextCountdownTrigger_ = 0;
};

}  // namespace tq
