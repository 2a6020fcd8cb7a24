/*
 * Runs one sequence of start, field and end calls against a JSON tree, with Mode deciding at
 * compile time whether variables are written into it, filled from it or compared with it. current_
 * is the open container, index_ the position in it, and openContainers_ the way back up; start()
 * descends and end() must climb back in reverse order. Array elements are matched by position and
 * object members by name. Misuse of the structure throws, while a differing value in check mode is
 * only reported and clears consistent_.
 */
#include "framework/checkpoint/JSONSerialization.h"

#include <sstream>
#include <type_traits>

namespace cp {

using tq::JSONValue;

namespace {

using Error = JSONValue::SerializationException;

const char kArrayNamed[] = "current container is an array, so cannot have named members";
const char kObjectNameless[] = "current container is an object, so members must be named";
const char kFieldNameless[] = "field(...) current container is an object, so members must be named";
const char kFieldExists[] = "field \"";
const char kAlreadyExists[] = "\" already exists";
const char kMemberExists[] = "member \"";
const char kNotConsumed[] = " called before all elements were consumed. ";
const char kItemsConsumed[] = "items consumed but array has ";
const char kElements[] = " elements";
const char kItemIsObject[] = " current item is an object not an array";
const char kItemIsArray[] = " current item is an array not an object";
const char kNoMatchArray[] = " does not match current array";
const char kNoMatchObject[] = " does not match current object";
const char kNothingOpen[] = " called without an open container";
const char kInconsistent[] = " is inconsistent: Expected ";
const char kFound[] = ", found ";
const char kInvalidMember[] = "<invalid>";

// operation("NAME") or operation() when there is no name.
std::string callText(const char* operation, const char* name) {
    std::string text(operation);
    text += '(';
    if (name != nullptr) {
        text += '"';
        text += name;
        text += '"';
    }
    text += ')';
    return text;
}

std::string named(const char* name) { return name != nullptr ? name : ""; }

JSONValue toValue(const std::string& v) { return JSONValue(v); }
JSONValue toValue(bool v) { return JSONValue(v); }
JSONValue toValue(double v) { return JSONValue(v); }
JSONValue toValue(int64_t v) { return JSONValue(v); }
JSONValue toValue(uint64_t v) { return JSONValue(v); }
JSONValue toValue(uint32_t v) { return JSONValue(v); }
JSONValue toValue(int32_t v) { return JSONValue(v); }
// The narrow types widen to int32_t, which holds their full ranges, up to 65535 for uint16_t.
JSONValue toValue(int16_t v) { return JSONValue(static_cast<int32_t>(v)); }
JSONValue toValue(int8_t v) { return JSONValue(static_cast<int32_t>(v)); }
JSONValue toValue(uint16_t v) { return JSONValue(static_cast<int32_t>(v)); }
JSONValue toValue(uint8_t v) { return JSONValue(static_cast<int32_t>(v)); }

// The 8-bit types are character types to a stream, so without the cast 65 would print as A.
template <typename T>
void printValue(std::ostream& out, const T& v) {
    if constexpr (std::is_same_v<T, int8_t> || std::is_same_v<T, uint8_t>) {
        out << static_cast<int>(v);
    } else {
        out << v;
    }
}

}  // namespace

template <JSONSerializationMode Mode>
JSONSerialization<Mode>::JSONSerialization(Callback* reporter)
    : document_(JSONValue::emptyObject()),
      current_(&document_),
      consistent_(false),
      reporter_(reporter) {}

// Only check mode begins as consistent; visit() clears the flag at a difference and does not set
// it again.
template <JSONSerializationMode Mode>
JSONSerialization<Mode>::JSONSerialization(Callback* reporter, const JSONValue& document)
    : document_(document),
      current_(&document_),
      consistent_(Mode == JSONCheckMode),
      reporter_(reporter) {}

// Without a reporter the text is dropped, but a difference still clears consistent_.
template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::report(const char* message) {
    if (reporter_ != nullptr) reporter_->report(message);
}

// Finds the stored value that a read or check call refers to. In an array the position alone
// decides, and index_ already points past the element on return, which path() relies on. In an
// object index_ does not move.
template <JSONSerializationMode Mode>
JSONValue& JSONSerialization<Mode>::locate(const char* operation, const char* name) {
    if (current_->isArray()) {
        JSONValue& element = current_->at(index_);
        ++index_;
        return element;
    }
    if (current_->isObject() && name == nullptr) {
        if (std::string(operation) == "field") throw Error(kFieldNameless);
        throw Error(callText(operation, nullptr) + " " + kObjectNameless);
    }
    // A null name gets this far only when current is neither an array nor an object; named() turns
    // it into an empty string first.
    return current_->at(named(name));  // WrongType when current is not an object
}

template <JSONSerializationMode Mode>
template <typename T>
void JSONSerialization<Mode>::visit(const char* name, T& variable) {
    if constexpr (Mode == JSONWriteMode) {
        JSONValue value = toValue(variable);
        if (current_->isArray()) {
            if (name != nullptr) {
                throw Error("field(\"" + named(name) + "\", ...) " + kArrayNamed);
            }
            current_->push_back(std::move(value));
            ++index_;
        } else {
            if (name == nullptr) throw Error(kFieldNameless);
            // insert() does not overwrite, so writing the same name twice into one object is an
            // error rather than a silent replacement.
            if (!current_->insert(name, value).second) {
                throw Error(kFieldExists + named(name) + kAlreadyExists);
            }
        }
    } else {
        const JSONValue& element = locate("field", name);
        T stored{};
        element.get(stored);
        if constexpr (Mode == JSONReadMode) {
            // Assigned only after get() has returned, so a throw leaves the caller's variable
            // unchanged.
            variable = stored;
        } else if (!(stored == variable)) {
            consistent_ = false;
            std::ostringstream message;
            // With {"a":[5,6]} stored and 7 passed for the second element, the text is "a[1] is
            // inconsistent: Expected 6, found 7".
            message << path(name) << kInconsistent;
            printValue(message, stored);
            message << kFound;
            printValue(message, variable);
            report(message.str().c_str());
        }
    }
}

// The field() overloads only fix visit()'s T. A further type also needs a toValue() overload for
// write mode and a JSONValue::get() that accepts it.
template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::field(const char* name, std::string& variable) {
    visit(name, variable);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::field(const char* name, bool& variable) {
    visit(name, variable);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::field(const char* name, double& variable) {
    visit(name, variable);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::field(const char* name, int64_t& variable) {
    visit(name, variable);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::field(const char* name, int32_t& variable) {
    visit(name, variable);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::field(const char* name, int16_t& variable) {
    visit(name, variable);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::field(const char* name, int8_t& variable) {
    visit(name, variable);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::field(const char* name, uint64_t& variable) {
    visit(name, variable);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::field(const char* name, uint32_t& variable) {
    visit(name, variable);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::field(const char* name, uint16_t& variable) {
    visit(name, variable);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::field(const char* name, uint8_t& variable) {
    visit(name, variable);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::start(const char* operation, const char* name, bool isArray,
                                    uint64_t* count) {
    // The parent's position once the child is closed. It must be taken before locate(), which
    // advances index_ itself in an array; computed afterwards it would skip an element. In write
    // mode this is also what counts the new child.
    const uint64_t resumeIndex = index_ + 1;
    JSONValue* next = nullptr;
    if constexpr (Mode == JSONWriteMode) {
        JSONValue fresh = isArray ? JSONValue::array() : JSONValue::emptyObject();
        if (current_->isArray()) {
            if (name != nullptr) throw Error(callText(operation, name) + " " + kArrayNamed);
            current_->push_back(std::move(fresh));
            // The pointer must be to the stored element, not to the local value. It stays good
            // while the child is open because fields then go to the child, so the parent array
            // does not grow.
            next = &current_->at(current_->arraySize() - 1);
        } else {
            if (name == nullptr) throw Error(callText(operation, nullptr) + " " + kObjectNameless);
            auto inserted = current_->insert(name, fresh);
            if (!inserted.second) throw Error(kMemberExists + named(name) + kAlreadyExists);
            next = &inserted.first->second;
        }
    } else {
        next = &locate(operation, name);
        // The caller's count is left untouched when the stored value is not an array.
        if (isArray && count != nullptr && next->isArray()) *count = next->arraySize();
    }
    // Placed after the steps that can throw, so a failed start leaves the stack and current_ as
    // they were.
    openContainers_.push_back({current_, resumeIndex});
    current_ = next;
    index_ = 0;
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::end(const char* operation, const char* name, bool isArray) {
    if (openContainers_.empty()) throw Error(callText(operation, name) + kNothingOpen);
    // A reader must take every element: with 3 stored and 2 visited, index_ is 2 and this throws
    // while the array is still open. Writing has nothing to compare, since the array holds just
    // what was pushed.
    if (Mode != JSONWriteMode && isArray) {
        const uint64_t size = current_->arraySize();
        if (index_ != size) {
            throw Error(callText(operation, name ? name : "") + kNotConsumed +
                        std::to_string(index_) + kItemsConsumed + std::to_string(size) + kElements);
        }
    }
    // Kept because the checks below need the child after current_ has moved back to the parent.
    // The container is already popped when they throw.
    JSONValue* closed = current_;
    current_ = openContainers_.back().container;
    index_ = openContainers_.back().resumeIndex;
    openContainers_.pop_back();
    if (current_->isObject()) {
        if (name == nullptr) throw Error(callText(operation, nullptr) + " " + kObjectNameless);
        if (isArray && !closed->isArray()) throw Error(callText(operation, name) + kItemIsObject);
        if (!isArray && !closed->isObject()) throw Error(callText(operation, name) + kItemIsArray);
        // Compares addresses, not contents, so start_array("a") closed by end_array("b") is caught
        // even if both members hold equal arrays.
        if (&current_->at(name) != closed) {
            throw Error(callText(operation, name) + (isArray ? kNoMatchArray : kNoMatchObject));
        }
    } else if (current_->isArray() && name != nullptr) {
        throw Error(callText(operation, name) + " " + kArrayNamed);
    }
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::start_object(const char* name) {
    start("start_object", name, false, nullptr);
}

// Read and check mode fill count with the stored size before any element is visited, so the caller
// can bound its loop with it. Write mode leaves it alone.
template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::start_array(const char* name, uint64_t* count) {
    start("start_array", name, true, count);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::end_object(const char* name) {
    end("end_object", name, false);
}

template <JSONSerializationMode Mode>
void JSONSerialization<Mode>::end_array(const char* name) {
    end("end_array", name, true);
}

// Builds the text that locates a value in a mismatch report. For the second b in
// {"a":[{"b":1},{"b":2}]} the stack holds the document and a, whose resumeIndex is 2, which gives
// "a[1].b".
template <JSONSerializationMode Mode>
std::string JSONSerialization<Mode>::path(const char* name) const {
    std::string out;
    bool nameWritten = false;
    // The way from the document down to current: the stack's containers, then current.
    const size_t depth = openContainers_.size();
    auto wayAt = [&](size_t k) -> const JSONValue* {
        return k < depth ? openContainers_[k].container : current_;
    };
    for (size_t k = 1; k <= depth; ++k) {
        const JSONValue* parent = wayAt(k - 1);
        const JSONValue* here = wayAt(k);
        if (parent->isObject()) {
            const char* member = kInvalidMember;
            // A value does not know its own name, so the member is found by address. The scan is
            // linear, but visit() asks for a path only when it has a difference to report.
            for (auto it = parent->objectBegin(); it != parent->objectEnd(); ++it) {
                if (&it->second == here) {
                    member = it->first.c_str();
                    break;
                }
            }
            if (nameWritten) out += '.';
            out += member;
            nameWritten = true;
        }
        if (here->isArray()) {
            // Both numbers point one past the element in question: resumeIndex was stored as index
            // + 1, and locate() has advanced index_. Hence the subtraction, which needs at least
            // one element taken.
            const uint64_t next = k < depth ? openContainers_[k].resumeIndex : index_;
            out += '[' + std::to_string(next - 1) + ']';
        }
    }
    if (name != nullptr) {
        if (nameWritten) out += '.';
        out += name;
    }
    return out;
}

// The template bodies live in this source file, so other sources can link only against the modes
// instantiated here; a new mode needs its own line.
template class JSONSerialization<JSONWriteMode>;
template class JSONSerialization<JSONReadMode>;
template class JSONSerialization<JSONCheckMode>;

}  // namespace cp
