/*
 * Answers the parameter list, lookup, read and write calls that arrive through a port bound to
 * this object. Listing and lookup use descriptions copied at construction; values come from the
 * stored construction parameters or, for run-time parameters, from the derived component through
 * getRuntimeParameter and setRuntimeParameter. Writes and construction texts are both checked
 * against the description before they reach the component. initFromInitTimeParameters calls a pure
 * virtual method, so it must not run before the derived object exists.
 */
#include "framework/skiv/ComponentRuntimeParameters.h"

#include <cstring>

#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "framework/tq/param/ParameterValueChecks.h"

namespace tq {

namespace {

// Bounded to the field, zero-filled to its end.
template <size_t N>
void copyText(char (&field)[N], const char* text) {
    // One byte is held back for the terminator, and a null text counts as empty. With N = 4,
    // "abcdef" gives n = 3 and the field holds "abc" and a zero byte.
    size_t n = text ? strnlen(text, N - 1) : 0;
    if (n) std::memcpy(field, text, n);
    // Since n is at most N - 1, at least one zero byte is written and nothing of a longer old text
    // survives.
    std::memset(field + n, 0, N - n);
}

bool fail(ksnapi::SKIVFactoryErrorMessage_t* error, uint32_t code, uint32_t id, const char* text,
          uint32_t severity = 1) {
    if (error) *error = ksnapi::SKIVFactoryErrorMessage_t(code, id, text, severity);
    return false;
}

}  // namespace

bool checkSkivParameterValue(const ksnapi::SKIVParameterInfo_t& description,
                             const ksnapi::SKIVParameterValue_t& value,
                             ksnapi::SKIVFactoryErrorMessage_t* error) {
    ksnapi::SKIVFactoryErrorMessage_t scratch;
    // The validator writes through a reference, so a caller without an error record gets a
    // throwaway one.
    return ksnapi::validateParameterValue(description, value, error ? *error : scratch);
}

bool parseSkivParameterValue(const ksnapi::SKIVParameterInfo_t& description,
                             const std::string& text, ksnapi::SKIVParameterValue_t& value,
                             ksnapi::SKIVFactoryErrorMessage_t* error) {
    ksnapi::SKIVFactoryErrorMessage_t scratch;
    // Text that fails here leaves value as the caller had it; afterwards value is rebuilt with the
    // description's id and type before the conversion fills it.
    if (!ksnapi::validateParameterText(description, text.c_str(), error ? *error : scratch))
        return false;
    value = ksnapi::SKIVParameterValue_t(description.id, description.dataType, 0, "");
    return ksnapi::parameterValueFromText(value, text.c_str()) == ksnapi::kConversionOk;
}

ComponentRuntimeParameters::ComponentRuntimeParameters(const TargetInfoEntry& entry,
                                                       const Params& params,
                                                       SKIVProtocol* sourcePort,
                                                       ComponentWithSchedulerAccess* owner)
    : owner(owner), initTimeParameters(params) {
    // Without a table the list stays empty: getParameters from index 0 then succeeds with zero
    // records, while getParameterInfo refuses any name.
    if (entry.parameters)
        descriptions.assign(entry.parameters, entry.parameters + entry.parameterCount);
    // The bindings store this object's address, so the object must stay where it is while the port
    // can be called; copying is deleted for that reason.
    port.GetParameters.bindMember<&ComponentRuntimeParameters::getParameters>(this);
    port.GetParameterInfo.bindMember<&ComponentRuntimeParameters::getParameterInfo>(this);
    port.GetParameterValues.bindMember<&ComponentRuntimeParameters::getParameterValues>(this);
    port.SetParameters.bindMember<&ComponentRuntimeParameters::setParameters>(this);
    if (sourcePort) sourcePort->connectBehaviours(&port, InterceptorHandle());
}

ComponentRuntimeParameters::~ComponentRuntimeParameters() = default;

// Returns a pointer into descriptions, valid while that vector is not changed. If two descriptions
// share an id, the first one wins.
const ksnapi::SKIVParameterInfo_t* ComponentRuntimeParameters::findById(uint32_t id) const {
    for (const auto& description : descriptions)
        if (description.id == id) return &description;
    return nullptr;
}

ksnapi::SKIVReturn_t ComponentRuntimeParameters::getParameters(uint32_t start, uint32_t desired,
                                                               uint32_t* actual,
                                                               ksnapi::SKIVParameterInfo_t* out) {
    // A start equal to the list size is accepted and yields zero records. With 5 descriptions,
    // start 3 and desired 10 copy 2 records, start 5 copies none, and start 6 is an illegal
    // argument.
    if (start > descriptions.size() || !actual || !out) return ksnapi::SKIV_STATUS_IllegalArgument;
    uint32_t copied = 0;
    for (size_t i = start; i < descriptions.size() && copied < desired; ++i)
        out[copied++] = descriptions[i];
    *actual = copied;
    return ksnapi::SKIV_STATUS_OK;
}

ksnapi::SKIVReturn_t ComponentRuntimeParameters::getParameterInfo(
    const std::string& name, ksnapi::SKIVParameterInfo_t* out) {
    if (!out || descriptions.empty()) return ksnapi::SKIV_STATUS_IllegalArgument;
    for (const auto& description : descriptions) {
        if (name == description.name) {
            *out = description;
            return ksnapi::SKIV_STATUS_OK;
        }
    }
    return ksnapi::SKIV_STATUS_IllegalArgument;
}

ksnapi::SKIVReturn_t ComponentRuntimeParameters::getParameterValues(
    uint32_t count, uint32_t* actual, ksnapi::SKIVParameterValue_t* values) {
    // The caller fills in parameterID for each record; the rest is output. Reading stops at the
    // first failure, and *actual then tells how many leading records are complete.
    if (!actual || !values) return ksnapi::SKIV_STATUS_IllegalArgument;
    *actual = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ksnapi::SKIVParameterValue_t& value = values[i];
        const ksnapi::SKIVParameterInfo_t* description = findById(value.parameterID);
        if (!description) return ksnapi::SKIV_STATUS_IllegalArgument;
        value.dataType = description->dataType;
        // Both value fields are cleared first, so the one this type does not use holds no
        // leftovers from the caller.
        value.intValue = 0;
        copyText(value.stringValue, "");
        const Params::ConstEntry entry = initTimeParameters[description->name];
        // A run-time parameter may have changed since construction, so the component is asked
        // instead of the stored parameters.
        if (description->isRunTime) {
            std::string text;
            int64_t number = 0;
            if (!getRuntimeParameter(description->name, number, text))
                return ksnapi::SKIV_STATUS_IllegalArgument;
            value.intValue = number;
            copyText(value.stringValue, text.c_str());
        } else if (description->dataType == ksnapi::SKIV_PARAM_STRING) {
            std::string text;
            if (!entry.get(text)) return ksnapi::SKIV_STATUS_IllegalArgument;
            copyText(value.stringValue, text.c_str());
        } else {
            long long number = 0;
            if (!entry.get(number)) return ksnapi::SKIV_STATUS_IllegalArgument;
            value.intValue = number;
        }
        ++*actual;
    }
    return ksnapi::SKIV_STATUS_OK;
}

ksnapi::SKIVReturn_t ComponentRuntimeParameters::setParameters(
    uint32_t count, ksnapi::SKIVParameterValue_t* values,
    ksnapi::SKIVFactoryErrorMessage_t* error) {
    if (!values || !error) return ksnapi::SKIV_STATUS_IllegalArgument;
    // Records are applied one at a time, in order. If the third of four is refused, the first two
    // stay set and the fourth is not looked at.
    for (uint32_t i = 0; i < count; ++i) {
        const ksnapi::SKIVParameterValue_t& value = values[i];
        const ksnapi::SKIVParameterInfo_t* description = findById(value.parameterID);
        if (!description) {
            fail(error, kUnknownParameterIdCode, value.parameterID, kUnknownParameterId, 2);
            return ksnapi::SKIV_STATUS_IllegalArgument;
        }
        if (!description->isRunTime) {
            fail(error, kCannotSetCode, value.parameterID, kCannotSetInitTime, 2);
            return ksnapi::SKIV_STATUS_IllegalArgument;
        }
        // The check fills the error record itself, so no fail call is needed here.
        if (!checkSkivParameterValue(*description, value, error))
            return ksnapi::SKIV_STATUS_IllegalArgument;
        if (!setRuntimeParameter(description->name, value.intValue, value.stringValue)) {
            fail(error, kCannotSetCode, value.parameterID, kErrorWhileSetting, 2);
            return ksnapi::SKIV_STATUS_IllegalArgument;
        }
    }
    return ksnapi::SKIV_STATUS_OK;
}

void ComponentRuntimeParameters::initFromInitTimeParameters() {
    const std::string path = owner ? owner->getHierarchicalName() : std::string();
    for (const auto& description : descriptions) {
        if (!description.isRunTime) continue;
        std::string text;
        // A missing parameter only causes a warning; the text is still parsed below, which can add
        // a second warning for the same name.
        if (!initTimeParameters[description.name].get(text) && owner)
            owner->messagef(Component::Warning, kRuntimeParameterNotFound, path.c_str(),
                            description.name);
        ksnapi::SKIVParameterValue_t value;
        ksnapi::SKIVFactoryErrorMessage_t error;
        if (!parseSkivParameterValue(description, text, value, &error)) {
            if (owner)
                owner->messagef(Component::Warning, kRuntimeParameterInvalid, path.c_str(),
                                description.name, error.message);
            // One bad value does not stop the remaining parameters from being initialized.
            continue;
        }
        // The converted value, so that a boolean "true" arrives as 1.
        if (!setRuntimeParameter(description.name, value.intValue, text) && owner)
            owner->messagef(Component::Warning, kRuntimeParameterNotSet, path.c_str(),
                            description.name);
    }
}

}  // namespace tq
