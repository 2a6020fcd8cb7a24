/*
 * Stores the overrides an owner sets for declared fields and applies them while each field is
 * added to an event source. The setters fill a map keyed by the declared field name, and
 * `defineField` reads it, so an override set after a field is declared no longer reaches that
 * field. Value names are copied twice: once for the process when a description record takes them,
 * and once into the base when a field uses them.
 */
#include "framework/tq/trace/TraceSourceT.h"

#include <cstring>
#include <mutex>

namespace tq {

namespace {

// Value names of field description records: one list for the process, freed at its end.
const char* keepForProcess(const char* name) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<char[]>> names;
    const size_t n = std::strlen(name) + 1;
    auto copy = std::make_unique<char[]>(n);
    std::memcpy(copy.get(), name, n);
    // The copy is made before locking, so the lock covers only the list. Growth of the vector
    // moves the owning pointers, not the characters, so pointers handed out earlier stay valid.
    std::lock_guard<std::mutex> guard(lock);
    names.push_back(std::move(copy));
    return names.back().get();
}

}  // namespace

TraceFieldDescription& TraceFieldDescription::addEnumValue(int32_t value, const char* name) {
    valueNames.emplace_back(value, keepForProcess(name ? name : ""));
    return *this;
}

}  // namespace tq

namespace trace_source_details {

base::~base() = default;

// The copies live as long as this base. `trace_source_t` lists this base before its `EventSource`,
// so the event source part is destroyed first, while the names still exist.
const char* base::keep(const char* name) {
    const size_t n = std::strlen(name) + 1;
    keptNames_.push_back(std::make_unique<char[]>(n));
    std::memcpy(keptNames_.back().get(), name, n);
    return keptNames_.back().get();
}

FieldOverride& base::overrideFor(const std::string& field) {
    if (!overrides_) overrides_ = std::make_unique<std::map<std::string, FieldOverride>>();
    return (*overrides_)[field];
}

void base::renameField(const std::string& field, const std::string& newName) {
    overrideFor(field).name = newName;
}

void base::setFieldDescription(const std::string& field, const std::string& text) {
    FieldOverride& o = overrideFor(field);
    o.description = text;
    // A separate flag lets an empty text replace the declared description.
    o.useOwnDescription = true;
}

void base::setFieldValueNames(const std::string& field, const ValueNameList& names) {
    FieldOverride& o = overrideFor(field);
    o.valueNames = names;
    // With an empty list this leaves the field without value names, and `defineField` then keeps
    // its declared type.
    o.includeDeclaredNames = false;
}

void base::setFieldValueNames(const std::string& field, const ValueNameList& names, bool append) {
    if (append)
        appendFieldValueNames(field, names);
    else
        setFieldValueNames(field, names);
}

void base::appendFieldValueNames(const std::string& field, const ValueNameList& names) {
    FieldOverride& o = overrideFor(field);
    o.valueNames.insert(o.valueNames.end(), names.begin(), names.end());
    o.includeDeclaredNames = true;
}

void base::defineField(tq::EventSourceBase& source, const char* name,
                       const tq::TraceFieldDescription& record, uint32_t type, uint16_t size,
                       uint16_t maxSize) {
    static const FieldOverride kDefault;
    const std::string declared = name ? name : "";
    const FieldOverride* o = &kDefault;
    if (overrides_) {
        auto it = overrides_->find(declared);
        if (it != overrides_->end()) o = &it->second;
    }
    const size_t nameCount =
        o->valueNames.size() + (o->includeDeclaredNames ? record.valueNames.size() : 0);
    const std::string& effectiveName = o->name.empty() ? declared : o->name;
    const std::string& effectiveDescription =
        o->useOwnDescription ? o->description : record.description;
    if (nameCount == 0) {
        source.addField(effectiveName, effectiveDescription, type, size, maxSize);
        return;
    }
    const uint32_t index =
        source.addField(effectiveName, effectiveDescription, tq::kFieldEnum, size, maxSize);
    if (index == tq::EventSourceBase::kNoIndex) return;
    auto add = [&](int32_t value, const char* text) {
        // The first name added for a value wins; repeats are skipped.
        if (!source.field(index)->GetEnumName(static_cast<uint32_t>(value)))
            source.addEnumName(index, static_cast<uint32_t>(value), keep(text));
    };
    if (o->includeDeclaredNames && o->valueNames.empty()) {
        for (const auto& [value, text] : record.valueNames) add(value, text);
    } else if (o->includeDeclaredNames) {
        // The owner's names replace declared ones with the same value: declared 0=A, 1=B with
        // appended 1=C gives 0=A, 1=C. Names are then added in ascending value order, not in
        // declaration order.
        std::map<int32_t, std::string> merged;
        for (const auto& [value, text] : record.valueNames) merged[value] = text;
        for (const auto& [value, text] : o->valueNames) merged[value] = text;
        for (const auto& [value, text] : merged) add(value, text.c_str());
    } else {
        for (const auto& [value, text] : o->valueNames) add(value, text.c_str());
    }
}

}  // namespace trace_source_details
