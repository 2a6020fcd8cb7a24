/*
 * Builds a simulation component from a constant description whose tables supply its parameters,
 * children, registers and bus handlers. describedRecords turns a description into shared records
 * once, including a hash table from bus offset to register index, and construct() then gives each
 * instance slots over its own storage. Bus and debugger accesses meet in readSlot and
 * registerWrite, so the same handlers and masks serve both. The position in the register table
 * ties description, slots, hash entries and debugger tables together, so their order must agree.
 */
#include "framework/scaffold/GeneratedComponent.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedPorts.h"
#include "framework/tq/component/MTDomainsSpec.h"
#include "framework/tq/param/ParameterGetters.h"
#include "host/VovTextParsers.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {

constexpr const char* kUndefinedParameter = "error: %s::%s: undefined parameter id '0x%08x'\n";
constexpr const char* kDefaultGroup = "Default";
constexpr const char* kEtfrName = "ETFR";
constexpr const char* kEtfrGroup = "ExtendedTargetFeatureRegisterGroup";
constexpr const char* kEtfrDescription = "Extended Target Features";
constexpr uint32_t kNoId = 0xFFFFFFFFu;

// The properties every generated component has, in table order, with their common values.
// component_name, component_type, description and version come from the record.
const PropertyValue kCommonProperties[] = {
    {"component_name", nullptr},
    {"component_type", nullptr},
    {"debugger_name", ""},
    {"debugger_start_command", ""},
    {"default_view", "auto"},
    {"deprecated", "0"},
    {"description", nullptr},
    {"documentation_file", " "},
    {"dso_safe", "1"},
    {"executes_software", "0"},
    {"expose_extern_sub_component_skiv", "1"},
    {"factory_namespace", ""},
    {"has_skiv", "1"},
    {"has_implicit_clk_in", "1"},
    {"hidden", "0"},
    {"hwversion", ""},
    {"icon_file", ""},
    {"ip_provider", ""},
    {"is_single_stepped", "0"},
    {"loadfile_extension", ""},
    {"mtdomains", ""},
    {"mtdomains_tool_config", ""},
    {"package", ""},
    {"resources_are_public", "0"},
    {"small_icon_file", ""},
    {"variant", ""},
    {"version", nullptr},
};

bool isInteger(ParameterStorage s) {
    return s == ParameterStorage::Unsigned32 || s == ParameterStorage::Signed32 ||
           s == ParameterStorage::Wide;
}

// An integer default as written: C base prefixes, a leading '-' for negatives; values above
// the signed range keep their bits.
int64_t integerFromText(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    // Negative text needs the signed parser; the rest uses the unsigned one, because strtoll would
    // stop at the signed maximum. 0xFFFFFFFFFFFFFFFF thus becomes -1 with its bits intact. Base 0
    // also reads 010 as octal 8, and text without digits gives 0.
    if (*p == '-') return static_cast<int64_t>(std::strtoll(p, nullptr, 0));
    return static_cast<int64_t>(std::strtoull(p, nullptr, 0));
}

int64_t numericDefault(const ParameterSpec& p) {
    switch (p.storage) {
        case ParameterStorage::Flag:
            return vov::parseBool(p.defaultString) ? 1 : 0;
        case ParameterStorage::Text:
            return 0;
        default:
            return integerFromText(p.defaultString);
    }
}

// Fills what all instances of one description share. The target info counts only the real
// parameters, while definitions and properties each get a closing entry as well. The description
// is checked before the hash table is built, because that step relies on a valid register count.
std::unique_ptr<DescribedRecords> buildRecords(const ComponentDescription& d) {
    auto r = std::make_unique<DescribedRecords>();
    r->targetInfo = ksnapi::SKIVTargetInfo_t(0, d.name, "", d.version, d.text, d.componentType,
                                             static_cast<uint32_t>(d.parameterTable.size()));
    for (const ParameterSpec& p : d.parameterTable)
        r->definitions.emplace_back(p.id, p.name, p.dataType(), p.description, p.runTime ? 1 : 0,
                                    p.minValue, p.maxValue, numericDefault(p), p.defaultString);
    r->definitions.emplace_back(0, "", ksnapi::SKIV_PARAM_BOOL, "", 1, 0, -1, 0, "0");

    for (const PropertyValue& common : kCommonProperties) {
        const char* value = common.value;
        const std::string key = common.key;
        if (key == "component_name") value = d.name;
        if (key == "component_type") value = d.componentType;
        if (key == "description") value = d.text;
        if (key == "version") value = d.version;
        // Own properties are applied last and can replace even the name or version; of duplicates
        // the last wins. An own key outside the common list adds no entry.
        for (const PropertyValue& own : d.propertyTable)
            if (key == own.key) value = own.value;
        r->propertyTable.push_back({common.key, value ? value : "", 0});
    }
    r->propertyTable.push_back({nullptr, nullptr, 0});

    const std::vector<std::string> problems = descriptionProblems(d);
    // Only the first problem is reported. The exception leaves the slot in describedRecords empty,
    // so the next call builds, and fails, again.
    if (!problems.empty()) throw std::logic_error(problems.front());
    // The number of places is a power of two, at least twice the register count, and equals 2 to
    // the power of 32 - shift: five registers lead from 2 and 31 to 16 and 28. With half the
    // places free, a search is sure to meet an empty one and end.
    size_t places = 2;
    uint32_t shift = 31;
    while (places < 2 * d.registerTable.size()) {
        places *= 2;
        --shift;
    }
    r->decode.assign(places, DescribedRecords::DecodeEntry());
    r->decodeShift = shift;
    for (size_t i = 0; i < d.registerTable.size(); ++i) {
        const RegisterSpec& reg = d.registerTable.items[i];
        // A register off the bus gets no place here but keeps its index, so indices still match
        // the register table.
        if (!reg.onBus) continue;
        // Colliding offsets move on to the next place, wrapping through the mask. The stored index
        // cannot equal kNoRegister, the mark of an empty place, since descriptionProblems keeps
        // the count below it.
        uint32_t h = DescribedRecords::hashOf(reg.offset, shift);
        while (r->decode[h].slot != DescribedRecords::kNoRegister) h = (h + 1) & (places - 1);
        r->decode[h] = {reg.offset, static_cast<uint16_t>(i)};
    }
    return r;
}

}  // namespace

uint32_t ParameterSpec::dataType() const {
    switch (storage) {
        case ParameterStorage::Flag:
            return ksnapi::SKIV_PARAM_BOOL;
        case ParameterStorage::Text:
            return ksnapi::SKIV_PARAM_STRING;
        default:
            return ksnapi::SKIV_PARAM_INT;
    }
}

uint32_t ComponentDescription::etfrRegisterId() const {
    // Own registers sit at multiples of 4, so 1 is never theirs.
    return registerTable.size() == 0 ? 0 : 1;
}

// Debuggers name a register by its position in the table, and "ETFR" follows the own
// registers; its id (etfrRegisterId) is another number.
GeneratedSKIVIdentity ComponentDescription::debugIdentity() const {
    return {name, debugTargetVersionText(), static_cast<uint32_t>(registerTable.size())};
}

const tq::TraskComponent::PropertyMap& DescribedRecords::propertyMap() const {
    // Made on first use, and once only even if components are constructed on several threads. Just
    // the table's address is passed, so its end has to be marked by the null key.
    std::call_once(propertiesMade, [this] {
        properties = tq::TraskComponent::propertyMapOf(propertyTable.data());
    });
    return properties;
}

// The description's address is the key, so the object must stay in place and unchanged. References
// returned earlier survive later insertions because the map holds pointers. The lock is held while
// building and is not recursive, so buildRecords must not call back here.
const DescribedRecords& describedRecords(const ComponentDescription& description) {
    static std::mutex lock;
    static std::map<const ComponentDescription*, std::unique_ptr<DescribedRecords>> records;
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<DescribedRecords>& slot = records[&description];
    if (!slot) slot = buildRecords(description);
    return *slot;
}

namespace {
std::vector<const ComponentDescription*>& registry() {
    // Local to the function so that the list exists before the first registration, even one made
    // during the static initialisation of another source file.
    static std::vector<const ComponentDescription*> described;
    return described;
}
}  // namespace

const std::vector<const ComponentDescription*>& describedComponents() { return registry(); }

// Gathers problems instead of stopping at the first; an empty list lets buildRecords go on.
std::vector<std::string> descriptionProblems(const ComponentDescription& d) {
    std::vector<std::string> problems;
    const std::string who = std::string(d.name) + ": ";
    auto hex = [](uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", v);
        return std::string(text);
    };
    if (d.registerTable.size() >= DescribedRecords::kNoRegister)
        problems.push_back(who + "too many registers");
    std::map<uint32_t, const RegisterSpec*> byOffset, byId;
    for (const RegisterSpec& reg : d.registerTable) {
        if (reg.offset % 4 != 0) {
            problems.push_back(who + "register " + reg.name + " is not at a multiple of 4");
            continue;
        }
        if (reg.onBus) {
            // emplace keeps the first register at an offset, so a third one sharing it is again
            // reported against the first. Registers off the bus may repeat an offset but still
            // need a debug id of their own.
            auto [at, fresh] = byOffset.emplace(reg.offset, &reg);
            if (!fresh)
                problems.push_back(who + "registers " + at->second->name + " and " + reg.name +
                                   " share bus offset " + hex(reg.offset));
        }
        if (reg.id() == d.etfrRegisterId())
            problems.push_back(who + "register " + reg.name + " takes ETFR's debug id");
        auto [at, fresh] = byId.emplace(reg.id(), &reg);
        if (!fresh)
            problems.push_back(who + "registers " + at->second->name + " and " + reg.name +
                               " share debug id " + hex(reg.id()));
    }
    if (d.busDecoded && !d.deviceChild && !d.devicePort)
        problems.push_back(who + "a bus read/write variant is declared without a bus child");
    if (d.deviceChild) {
        bool found = false;
        // construct() finds the child by this name, and a wrong one would show up there only as a
        // missing device port.
        for (const ChildSpec& c : d.childTable)
            found = found || std::strcmp(c.name, d.deviceChild) == 0;
        if (!found) problems.push_back(who + "no child " + d.deviceChild + " serves the registers");
    }
    return problems;
}

// The first registration of a name wins; an unknown name gives null.
const ComponentDescription* findDescribedComponent(const std::string& name) {
    for (const ComponentDescription* d : registry())
        if (name == d->name) return d;
    return nullptr;
}

DescribedComponentRegistration::DescribedComponentRegistration(const ComponentDescription& d) {
    registry().push_back(&d);
}

tq::TargetInfoEntry describedOwnEntry(const ComponentDescription& d) {
    // The entry points into the shared records, and its count leaves out the closing definition.
    const DescribedRecords& r = describedRecords(d);
    return tq::TargetInfoEntry{&r.targetInfo, static_cast<uint32_t>(d.parameterTable.size()),
                               r.definitions.data(), std::string()};
}

void addDescribedTargetInfo(ComponentFactoryBase& factory, const ComponentDescription& d) {
    // Own records go in before those of the children, an order that construct() also assumes when
    // it bypasses the factory. Each filter lives only for its own adoption call.
    const tq::TargetInfoEntry own = describedOwnEntry(d);
    factory.addOwnTargetInfo(own.targetInfo, own.parameterCount, own.parameters);
    for (const ChildSpec& c : d.childTable) {
        std::unique_ptr<GeneratedParameterFilter> filter(c.makeFilter ? c.makeFilter() : nullptr);
        factory.adoptChildTargetInfos(c.factory(), c.name, filter.get());
    }
}

// ---- Construction ----

GeneratedComponent::GeneratedComponent(const char* instanceName, tq::SimulationContext* context,
                                       const tq::Params& params,
                                       const ComponentDescription& description)
    : TraskComponent(instanceName, context, params, describedRecords(description).propertyMap()),
      description_(description),
      records_(describedRecords(description)),
      decode_(records_.decode.data()),
      decodeShift_(records_.decodeShift),
      decodeMask_(static_cast<uint32_t>(records_.decode.size() - 1)) {
    // A component with its own device port serves its registers there, so a separate device is
    // made only without one.
    if (description_.busDecoded && !description_.devicePort)
        device_ = std::make_unique<PVDevice_EA>();
}

GeneratedComponent::~GeneratedComponent() {
    // The debugger interface holds bindings to this object, so it goes first, while registers and
    // parameters still exist.
    releaseDebugInterface();
    releaseChildFilters();
}

// Destroys the filters last-made first; destroying the vector as a whole would leave the order
// open.
void GeneratedComponent::releaseChildFilters() {
    while (!filters_.empty()) filters_.pop_back();
}

std::string GeneratedComponent::className() const {
    return std::string("Component__") + description_.name;
}

// The order of the steps matters. Own parameters are read before adjustChildParameters can ask for
// them, children exist before anything is connected to them, and slots exist before reset values
// are stored. The parameter write-back comes last, when its hooks can reach children, registers
// and connected ports.
void GeneratedComponent::construct() {
    readParameters();

    // The own parameter descriptions as the own factory lists them. The factory of this very
    // description lists the description's records first: taken from there, without having the
    // factory list every component below (its children's factories, their filtered copies).
    if (tq::ComponentFactory* own = description_.getFactory()) {
        const auto* described = dynamic_cast<const ComponentFactoryBase*>(own);
        tq::TargetInfoEntry direct;
        const tq::TargetInfoEntry* entry = nullptr;
        if (described && described->describedComponent() == &description_) {
            direct = describedOwnEntry(description_);
            entry = &direct;
        } else {
            entry = own->findTargetInfo("");
        }
        if (entry) {
            parameterDescriptions.reserve(parameterDescriptions.size() + entry->parameterCount);
            for (uint32_t i = 0; i < entry->parameterCount; ++i) {
                const ksnapi::SKIVParameterInfo_t& info = entry->parameters[i];
                parameterNames_[info.id] = info.name;
                parameterDescriptions.push_back(info);
            }
        }
        // Released only after the loop, since entry may point into data the factory owns; the
        // definitions have been copied by then.
        own->release();
    }

    tq::MTDomainsSpec domains;
    parseMTDomains(domains);

    makeChildren();
    bindControlPort();

    // Slots follow the register table's order, so an index from the shared hash table selects the
    // right slot. A register without storage gets a null pointer and depends on its handlers.
    slots_.clear();
    for (const RegisterSpec& r : description_.registerTable)
        slots_.push_back({r.storage ? static_cast<uint32_t*>(r.storage(*this)) : nullptr, r.read,
                          r.readBy, r.write, r.attribute, r.mask});
    storeResetValues(true);

    PVDevice_EA* served = device_.get();
    // With neither a device nor a port nothing is bound. devicePort must return a PVDevice_EA, as
    // the cast is not checked.
    if (description_.devicePort) served = static_cast<PVDevice_EA*>(description_.devicePort(*this));
    if (served) {
        PVDevice_EA& d = *served;
        // Debug accesses get the same handler as ordinary ones and so pass the same width and
        // alignment checks; the variant decides how strict these are.
        switch (description_.readVariant) {
            case ReadAligned:
                d.read.bindMember<&GeneratedComponent::readAligned>(this);
                d.debugRead.bindMember<&GeneratedComponent::readAligned>(this);
                break;
            case ReadWord:
                d.read.bindMember<&GeneratedComponent::readWord>(this);
                d.debugRead.bindMember<&GeneratedComponent::readWord>(this);
                break;
            case ReadOpen:
                d.read.bindMember<&GeneratedComponent::readOpen>(this);
                d.debugRead.bindMember<&GeneratedComponent::readOpen>(this);
                break;
        }
        switch (description_.writeVariant) {
            case WriteAligned:
                d.write.bindMember<&GeneratedComponent::writeAligned>(this);
                d.debugWrite.bindMember<&GeneratedComponent::writeAligned>(this);
                break;
            case WriteWord:
                d.write.bindMember<&GeneratedComponent::writeWord>(this);
                d.debugWrite.bindMember<&GeneratedComponent::writeWord>(this);
                break;
            case WriteOpen:
                d.write.bindMember<&GeneratedComponent::writeOpen>(this);
                d.debugWrite.bindMember<&GeneratedComponent::writeOpen>(this);
                break;
            case WriteAny:
                d.write.bindMember<&GeneratedComponent::writeAny>(this);
                d.debugWrite.bindMember<&GeneratedComponent::writeAny>(this);
                break;
        }
    }
    bindBehaviours();

    if (device_ && description_.deviceChild) {
        tq::ComponentBase* slave = nullptr;
        // makeChildren added the children in table order, so the table index also finds the
        // created child.
        for (size_t i = 0; i < description_.childTable.size(); ++i)
            if (std::strcmp(description_.childTable.items[i].name, description_.deviceChild) == 0 &&
                i < getChildren().size())
                slave = getChildren()[i];
        tq::Port* port = slave ? slave->findPort("device") : nullptr;
        if (!port || !port->connectTo(device_.get()))
            throw std::logic_error(getHierarchicalName() + ": no \"device\" port on child " +
                                   description_.deviceChild);
    }

    publishDescribedPorts(*this);
    connectDescribedSubcomponents(*this);

    writeBackParameters();
}

void GeneratedComponent::readParameters() {
    // Fields are set directly, without calling parameterWritten, because the children do not exist
    // yet. writeBackParameters repeats the values later.
    for (const ParameterSpec& p : description_.parameterTable) {
        switch (p.storage) {
            case ParameterStorage::Text:
                *static_cast<std::string*>(p.field(*this)) =
                    tq::getStringParameter(params, p.name, p.defaultString);
                break;
            case ParameterStorage::Flag:
                storeParameter(p, tq::getBoolParameter(params, p.name, numericDefault(p) != 0));
                break;
            default:
                storeParameter(p, tq::getIntParameter(params, p.name, numericDefault(p), p.minValue,
                                                      p.maxValue));
                break;
        }
    }
}

// Reads the listed parameters again and sends them through the ordinary write functions, so that
// parameterWritten runs for numbers and flags once the component is complete.
void GeneratedComponent::writeBackParameters() {
    for (const ksnapi::SKIVParameterInfo_t& info : parameterDescriptions) {
        // The list came from the factory, but ids come from this component's own table. A name the
        // table lacks gets id 0, which the write functions report as undefined unless a parameter
        // has that id.
        const uint32_t id = parameterIdFromName(info.name);
        if (info.dataType == ksnapi::SKIV_PARAM_STRING) {
            std::string text = tq::getStringParameter(params, info.name, info.defaultString);
            parameter_write_string_func(id, text);
        } else if (info.dataType == ksnapi::SKIV_PARAM_BOOL) {
            int64_t value =
                tq::getBoolParameter(params, info.name, vov::parseBool(info.defaultString)) ? 1 : 0;
            parameter_write_func(id, &value);
        } else if (info.dataType == ksnapi::SKIV_PARAM_INT) {
            int64_t value = tq::getIntParameter(params, info.name, info.defaultValue, info.minValue,
                                                info.maxValue);
            parameter_write_func(id, &value);
        }
    }
}

void GeneratedComponent::makeChildren() {
    for (const ChildSpec& c : description_.childTable) {
        // Later steps override earlier ones: inherited values, the filter's changes, the forced
        // values, then adjustChildParameters.
        tq::Params childParams = params.getChildParams(c.name);
        // An entry is added even without a filter, which keeps filters_ in step with the child
        // table.
        filters_.emplace_back(c.makeFilter ? c.makeFilter() : nullptr);
        if (filters_.back()) filters_.back()->rewriteChildParams(params, childParams);
        for (const ForcedValue& f : c.forced) childParams[f.key] = f.value;
        // The child's position is worked out from its address, so c has to be a reference into the
        // table and not a copy.
        adjustChildParameters(static_cast<size_t>(&c - description_.childTable.begin()),
                              childParams);
        tq::ComponentFactory* factory = c.factory();
        tq::ComponentBase* made = nullptr;
        try {
            made = factory ? factory->instantiate(childInstanceName(c.name), simulationContext,
                                                  childParams)
                           : nullptr;
        } catch (...) {
            factory->release();  // a child that throws must not take its factory with it
            throw;
        }
        if (factory) factory->release();
        // Covers a missing factory as well as one that returned nothing.
        if (!made)
            throw std::runtime_error(std::string(description_.name) + ": could not create child '" +
                                     c.name + "'");
        addChild(made);
    }
}

// ---- Parameters ----

const ParameterSpec* GeneratedComponent::findParameter(uint32_t id) const {
    for (const ParameterSpec& p : description_.parameterTable)
        if (p.id == id) return &p;
    return nullptr;
}

void GeneratedComponent::undefinedParameter(const char* function, uint32_t id) const {
    std::printf(kUndefinedParameter, className().c_str(), function, id);
    std::fflush(stdout);
}

void GeneratedComponent::storeParameter(const ParameterSpec& p, int64_t value) {
    // The storage kind must match the field's real type, because the pointer is untyped and each
    // case casts it without a check.
    void* field = p.field(*this);
    switch (p.storage) {
        case ParameterStorage::Flag:
            *static_cast<bool*>(field) = value != 0;
            break;
        case ParameterStorage::Unsigned32:
            *static_cast<uint32_t*>(field) = static_cast<uint32_t>(value);
            break;
        // Going through uint32_t keeps the low 32 bits: 4294967295 and -1 are both stored as -1.
        case ParameterStorage::Signed32:
            *static_cast<int32_t*>(field) = static_cast<int32_t>(static_cast<uint32_t>(value));
            break;
        case ParameterStorage::Wide:
            // Copies the eight bytes as they are, so the field may be signed or unsigned.
            std::memcpy(field, &value, sizeof value);
            break;
        case ParameterStorage::Text:
            break;
    }
}

uint32_t GeneratedComponent::parameterIdFromName(const std::string& name) const {
    // An empty name and an unknown one give different answers: 0xFFFFFFFF for the first, 0 for the
    // second.
    if (name.empty()) return kNoId;
    for (const ParameterSpec& p : description_.parameterTable)
        if (name == p.name) return p.id;
    return 0;
}

tq::AccessFuncResult GeneratedComponent::parameter_read_func(uint32_t id, int64_t* value) {
    if (!value) return ksnapi::SKIV_STATUS_IllegalArgument;
    const ParameterSpec* p = findParameter(id);
    if (!p || p->storage == ParameterStorage::Text) {
        undefinedParameter("parameter_read_func", id);
        return ksnapi::SKIV_STATUS_GeneralError;
    }
    const void* field = p->field(*this);
    // Unsigned fields are zero-extended and signed ones sign-extended, so the bits 0xFFFFFFFF read
    // as 4294967295 or as -1.
    switch (p->storage) {
        case ParameterStorage::Flag:
            *value = *static_cast<const bool*>(field) ? 1 : 0;
            break;
        case ParameterStorage::Unsigned32:
            *value = *static_cast<const uint32_t*>(field);
            break;
        case ParameterStorage::Signed32:
            *value = *static_cast<const int32_t*>(field);
            break;
        default:
            std::memcpy(value, field, sizeof *value);
            break;
    }
    return ksnapi::SKIV_STATUS_OK;
}

// Applies no range limits of its own; the debugger's handlers come in through
// parameter_write_checked_func instead.
tq::AccessFuncResult GeneratedComponent::parameter_write_func(uint32_t id, int64_t* value) {
    if (!value) return ksnapi::SKIV_STATUS_IllegalArgument;
    const ParameterSpec* p = findParameter(id);
    if (!p || p->storage == ParameterStorage::Text) {
        undefinedParameter("parameter_write_func", id);
        return ksnapi::SKIV_STATUS_GeneralError;
    }
    storeParameter(*p, *value);
    // Called after the store, so the hook finds the new value in the field.
    parameterWritten(id);
    return ksnapi::SKIV_STATUS_OK;
}

tq::AccessFuncResult GeneratedComponent::parameter_write_checked_func(uint32_t id, int64_t* value) {
    if (!value) return ksnapi::SKIV_STATUS_IllegalArgument;
    const ParameterSpec* p = findParameter(id);
    // Flags, text and unknown ids go on unclamped, and parameter_write_func reports those it
    // cannot serve.
    if (!p || !isInteger(p->storage)) return parameter_write_func(id, value);
    // With limits 0 and 15, 20 becomes 15 and -3 becomes 0. A copy is clamped, so the caller's
    // variable is not changed here.
    int64_t clamped = std::min(std::max(*value, p->minValue), p->maxValue);
    return parameter_write_func(id, &clamped);
}

tq::AccessFuncResult GeneratedComponent::parameter_read_string_func(uint32_t id,
                                                                    std::string& value) {
    const ParameterSpec* p = findParameter(id);
    if (!p || p->storage != ParameterStorage::Text) {
        undefinedParameter("parameter_read_string_func", id);
        return ksnapi::SKIV_STATUS_GeneralError;
    }
    const std::string* field = static_cast<const std::string*>(p->field(*this));
    if (field != &value) value = *field;
    return ksnapi::SKIV_STATUS_OK;
}

// Text is stored without calling parameterWritten, unlike numbers and flags.
tq::AccessFuncResult GeneratedComponent::parameter_write_string_func(uint32_t id,
                                                                     std::string& value) {
    const ParameterSpec* p = findParameter(id);
    if (!p || p->storage != ParameterStorage::Text) {
        undefinedParameter("parameter_write_string_func", id);
        return ksnapi::SKIV_STATUS_GeneralError;
    }
    std::string* field = static_cast<std::string*>(p->field(*this));
    if (field != &value) *field = value;
    return ksnapi::SKIV_STATUS_OK;
}

// ---- Registers ----

uint32_t GeneratedComponent::unmappedRead(uint32_t offset) {
    return description_.unmappedHandlers.read ? description_.unmappedHandlers.read(*this, offset)
                                              : 0;
}

uint32_t GeneratedComponent::registerRead(uint32_t offset) {
    return readSlot(offset, debuggerMasterId());
}

uint32_t GeneratedComponent::registerRead(uint32_t offset, uint32_t masterId) {
    return readSlot(offset, masterId);
}

// A write handler takes over completely, and the storage changes only if the handler does it.
// Otherwise masked-out bits are stored as 0, not kept: 0x1234 under mask 0xFF leaves 0x34. A
// read-only register without a handler ignores the write, which does not fall through to the
// unmapped handler.
void GeneratedComponent::registerWrite(uint32_t offset, uint32_t value) {
    if (const RegisterSlot* s = findSlot(offset)) {
        if (s->write)
            s->write(*this, value & s->mask);
        else if (s->storage && s->attribute != RegisterReadOnly)
            *s->storage = value & s->mask;
        return;
    }
    if (description_.unmappedHandlers.write)
        description_.unmappedHandlers.write(*this, offset, value);
}

void GeneratedComponent::resetRegisters() { storeResetValues(false); }

// Writes the storage directly, past write handlers and masks, so no register behaviour is
// triggered. Before construct() has made the slots the loop does nothing.
void GeneratedComponent::storeResetValues(bool everyRegister) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        const RegisterSpec& r = description_.registerTable.items[i];
        if (slots_[i].storage && (everyRegister || !r.keptOnReset))
            *slots_[i].storage = r.resetValue;
    }
}

namespace {
uint32_t masterOf(const pv::ReadTransaction& t) {
    return t.attributes ? t.attributes->masterId : pv::TransactionAttributes::DEFAULT_MASTER_ID;
}

// The bytes a write carries, little-endian, zero-extended; nothing without data.
uint32_t writtenValue(const pv::WriteTransaction& t) {
    const uint8_t* data = t.data();
    // A wider transfer counts with its first four bytes only, and a narrower one leaves the upper
    // bits 0: bytes 0x34 and 0x12 make 0x1234.
    const uint64_t n = std::min<uint64_t>(t.width(), 4);
    uint32_t value = 0;
    for (uint64_t i = 0; data && i < n; ++i) value |= static_cast<uint32_t>(data[i]) << (8 * i);
    return value;
}
}  // namespace

uint32_t writtenWord(const pv::WriteTransaction& t) { return writtenValue(t); }

pv::Tx_Result GeneratedComponent::readAligned(pv::ReadTransaction t) {
    const int32_t w = t.log2Width();
    // The width is tested first because a negative one would make the shift undefined. A two-byte
    // read at 0x1002 passes and is answered from the register at 0x1000; at 0x1001 it aborts.
    if (w < 0 || w > 2 || (t.address & ((uint64_t(1) << w) - 1)) != 0) return pv::Tx_Result::ABORT;
    return t.completeWithValue32(readSlot(static_cast<uint32_t>(t.address) & ~3u, masterOf(t)));
}

pv::Tx_Result GeneratedComponent::readWord(pv::ReadTransaction t) {
    if (t.log2Width() != 2 || (t.address & 3) != 0) return pv::Tx_Result::ABORT;
    return t.completeWithValue32(readSlot(static_cast<uint32_t>(t.address), masterOf(t)));
}

pv::Tx_Result GeneratedComponent::readOpen(pv::ReadTransaction t) {
    // Nothing is refused here: 0x13 is rounded down to the register at 0x10.
    return t.completeWithValue32(readSlot(static_cast<uint32_t>(t.address) & ~3u, masterOf(t)));
}

pv::Tx_Result GeneratedComponent::writeAligned(pv::WriteTransaction t) {
    // Unlike in readAligned, a narrow access must also start at a multiple of 4. Its zero-extended
    // value stands for the whole register, so a byte write does not preserve the upper bits.
    if (t.log2Width() > 2 || (t.address & 3) != 0) return pv::Tx_Result::ABORT;
    registerWrite(static_cast<uint32_t>(t.address), writtenValue(t));
    return pv::Tx_Result::OK;
}

pv::Tx_Result GeneratedComponent::writeWord(pv::WriteTransaction t) {
    if (t.log2Width() != 2 || (t.address & 3) != 0) return pv::Tx_Result::ABORT;
    registerWrite(static_cast<uint32_t>(t.address), writtenValue(t));
    return pv::Tx_Result::OK;
}

pv::Tx_Result GeneratedComponent::writeOpen(pv::WriteTransaction t) {
    const uint8_t* data = t.data();
    // Takes only the first byte whatever the width, or 0 without data, and does not round the
    // address. A word of 0x1234 arrives as 0x34.
    registerWrite(static_cast<uint32_t>(t.address), data && t.width() ? data[0] : 0);
    return pv::Tx_Result::OK;
}

pv::Tx_Result GeneratedComponent::writeAny(pv::WriteTransaction t) {
    // The address is not rounded, so an offset between two registers is looked up as it stands.
    registerWrite(static_cast<uint32_t>(t.address), writtenValue(t));
    return pv::Tx_Result::OK;
}

// ---- Debug interface ----

tq::SKIVBase* GeneratedComponent::createDebugInterface(tq::ComponentBase* engine) {
    // A second call returns the existing interface and ignores engine.
    if (skiv) return skiv;
    skiv = description_.makeDebugInterface(this, engine);
    // Handed to cleanup_ before the table is built, so that releaseDebugInterface can still free
    // it if buildRegisterTable throws.
    cleanup_.adoptDebugInterface(skiv);
    buildRegisterTable();
    return skiv;
}

void GeneratedComponent::releaseDebugInterface() {
    cleanup_.run();
    // Cleared so that a later createDebugInterface makes a new interface instead of returning the
    // released one.
    skiv = nullptr;
}

void GeneratedComponent::buildRegisterTable() {
    using Entry = tq::SKIVBase::RegisterEntry;
    using Access = tq::SKIVBase::RegisterAccess;
    using Handler = tq::SKIVBase::ParameterHandler;
    using GenericBinding = tq::SKIVBinding<tq::SKIVBase::RegGenericFunc>;
    using StringBinding = tq::SKIVBinding<tq::SKIVBase::RegStringFunc>;

    // entries and access are parallel: position i in both is register i, followed by ETFR and a
    // closing entry. Adding to one without the other would give later registers the wrong
    // handlers. The vectors last only until this method returns.
    std::vector<Entry> entries;
    std::vector<Access> access;
    for (size_t i = 0; i < description_.registerTable.size(); ++i) {
        const RegisterSpec& r = description_.registerTable.items[i];
        Entry e;
        e.name = r.name;
        e.groups = kDefaultGroup;
        e.registerId = r.id();
        e.bitsWide = r.bits;
        e.display = ksnapi::SKIV_REGTYPE_HEX;
        e.description = r.description ? r.description : "";
        e.attribute = r.attribute;
        e.hasAccessTable = true;
        e.parentRegisterId = tq::SKIVBase::kNone;
        e.dwarfIndex = tq::SKIVBase::kNone;
        entries.push_back(e);
        Access a;
        // The index test covers an interface created before construct() has filled the slots.
        a.storage = slots_.size() > i ? slots_[i].storage : nullptr;
        a.readRegisterFunc = GenericBinding::member<&GeneratedComponent::registerDebugRead>(this);
        a.writeRegisterFunc = GenericBinding::member<&GeneratedComponent::registerDebugWrite>(this);
        access.push_back(a);
    }
    Entry etfr;
    etfr.name = kEtfrName;
    etfr.groups = kEtfrGroup;
    etfr.registerId = description_.etfrRegisterId();
    etfr.bitsWide = 0;
    etfr.display = ksnapi::SKIV_REGTYPE_STRING;
    etfr.description = kEtfrDescription;
    etfr.attribute = ksnapi::SKIV_REG_READ_ONLY;
    etfr.hasSideEffects = true;
    etfr.isPseudo = true;
    etfr.hasAccessTable = true;
    etfr.parentRegisterId = tq::SKIVBase::kNone;
    etfr.dwarfIndex = tq::SKIVBase::kNone;
    entries.push_back(etfr);
    Access etfrAccess;
    // ETFR is text, so it gets only a string reader, and no write function to match its read-only
    // attribute.
    etfrAccess.readStringFunc = StringBinding::member<&GeneratedComponent::etfr_read_func>(this);
    access.push_back(etfrAccess);
    Entry terminator;
    terminator.groups = "";
    terminator.parentRegisterId = 0;
    terminator.dwarfIndex = 0;
    entries.push_back(terminator);
    access.push_back(Access());

    std::vector<Handler> handlers;
    for (const ParameterSpec& p : description_.parameterTable) {
        Handler h;
        h.id = p.id;
        if (p.storage == ParameterStorage::Text) {
            h.getString =
                decltype(h.getString)::member<&GeneratedComponent::parameter_read_string_func>(
                    this);
            h.setString =
                decltype(h.setString)::member<&GeneratedComponent::parameter_write_string_func>(
                    this);
        } else {
            h.getInt = decltype(h.getInt)::member<&GeneratedComponent::parameter_read_func>(this);
            // The checked variant is bound here, so numbers entered in a debugger are clamped to
            // the parameter's range.
            h.setInt =
                decltype(h.setInt)::member<&GeneratedComponent::parameter_write_checked_func>(this);
        }
        handlers.push_back(h);
    }
    Handler last;
    last.id = 0;
    handlers.push_back(last);

    // The entry count leaves out the closing entry, while the access and handler counts include
    // theirs: three registers and two parameters give 4, 5 and 3.
    initDebugInterfaces(entries.data(), static_cast<uint32_t>(entries.size() - 1), access.data(),
                        static_cast<uint32_t>(access.size()), handlers.data(),
                        static_cast<uint32_t>(handlers.size()));
}

tq::AccessFuncResult GeneratedComponent::etfr_read_func(uint32_t, std::string& text, bool) {
    if (&text != &extendedTargetFeatures) text = extendedTargetFeatures;
    return ksnapi::SKIV_STATUS_OK;
}

tq::AccessFuncResult GeneratedComponent::registerDebugRead(uint32_t registerId, uint64_t* value,
                                                           bool doSideEffects) {
    // The flag is up only while readSlot runs, so code called from there can tell that it must
    // leave the state alone.
    readingWithoutSideEffects_ = !doSideEffects;
    const uint32_t v = readSlot(registerId, debuggerMasterId());
    readingWithoutSideEffects_ = false;
    if (value) *value = v;
    return ksnapi::SKIV_STATUS_OK;
}

tq::AccessFuncResult GeneratedComponent::registerDebugWrite(uint32_t registerId, uint64_t* value,
                                                            bool) {
    // Only the low 32 bits are used, and a null pointer writes 0. The status is OK even for an id
    // without a register, which goes to the unmapped handler if there is one.
    registerWrite(registerId, value ? static_cast<uint32_t>(*value) : 0);
    return ksnapi::SKIV_STATUS_OK;
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
