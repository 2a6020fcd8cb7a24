// The one mechanism every generated component is declared with. A component's files hold a
// description (its record, parameters, registers, children and properties, all as constant
// tables) and its behaviour; everything the tables imply is done here, once, by code that walks
// them (GeneratedComponent.cpp): the component record and parameter definitions its factory
// lists, the typed parameter members read from the instance's parameters and reachable by id,
// the bus decoding of its registers with the access variants and lane handling, their reset, the
// debug register table and the parameter hooks of its debug interface.
//
// A component:
//
//   // header
//   QN_DECLARE_GENERATED_COMPONENT(Dev)            // Component__Dev_SKIV, Dev_GetFactory
//   class Component__Dev : public GeneratedComponent {
//     public:
//       static const ComponentDescription description;
//       Component__Dev(const char* name, tq::SimulationContext* context, const tq::Params& params);
//       bool enable = false;                       // parameters: typed members
//       uint32_t ctrl = 0, status = 0;             // registers: their storage
//       void writeCtrl(uint32_t value);            // behaviour
//   };
//
//   // source
//   using D = Component__Dev;
//   constexpr ParameterSpec kParameters[] = {
//       parameter<&D::enable>(0x10000001, "enable", "false", "Enable the device"),
//   };
//   constexpr RegisterSpec kRegisters[] = {
//       reg<&D::ctrl>("CTRL", 0x0, 0x0, "Control").onWrite<&D::writeCtrl>(),
//       reg<&D::status>("STATUS", 0x4, 0x0, "Status").readOnly(),
//   };
//   constexpr ChildSpec kChildren[] = {child("busslave", &factoryOf<&pv::BusSlave_GetFactory>)};
//   const ComponentDescription Component__Dev::description =
//       QN_DESCRIPTION(Dev).record("11.8.59", "A device", "Peripheral").parameters(kParameters)
//           .registers(kRegisters, ReadAligned, WriteAligned, "busslave").children(kChildren);
//   Component__Dev::Component__Dev(const char* name, tq::SimulationContext* context,
//                                  const tq::Params& params)
//       : GeneratedComponent(name, context, params, description) { construct(); }
//   QN_DEFINE_GENERATED_COMPONENT(Dev)
//
// Threads: all on the simulation thread, like the component; the per-type records are built
// once under a lock, on whichever thread first needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/pv/bus/Transactions.h"
#include "framework/scaffold/GeneratedComponentFactory.h"
#include "framework/scaffold/GeneratedLifeCycle.h"
#include "framework/scaffold/GeneratedParameterFilter.h"
#include "framework/scaffold/TerminateCleanup.h"
#include "framework/skiv/GeneratedSKIVClasses.h"
#include "framework/skiv/TraskComponent.h"
#include "host/SKIVRecords.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

class GeneratedComponent;
class PVDevice_EA;
struct PortSpec;        // GeneratedPorts.h
struct ConnectionSpec;  // GeneratedPorts.h
class Builtin__ControlProtocol_EA;

// A constant table: a pointer to a static array and its length.
template <class T>
struct TableRef {
    const T* items = nullptr;
    size_t count = 0;
    constexpr const T* begin() const { return items; }
    constexpr const T* end() const { return items + count; }
    constexpr size_t size() const { return count; }
};
template <class T, size_t N>
constexpr TableRef<T> tableOf(const T (&items)[N]) {
    return {items, N};
}

namespace described {
template <class M>
struct Member;
template <class C, class T>
struct Member<T C::*> {
    using Class = C;
    using Type = T;
};
template <auto M>
using ClassOf = typename Member<decltype(M)>::Class;
template <auto M>
using TypeOf = typename Member<decltype(M)>::Type;

template <auto M>
void* fieldOf(GeneratedComponent& c) {
    return &(static_cast<ClassOf<M>&>(c).*M);
}
template <auto M>
uint32_t callRead(GeneratedComponent& c) {
    return (static_cast<ClassOf<M>&>(c).*M)();
}
template <auto M>
void callWrite(GeneratedComponent& c, uint32_t value) {
    (static_cast<ClassOf<M>&>(c).*M)(value);
}
template <auto M>
uint32_t callReadBy(GeneratedComponent& c, uint32_t masterId) {
    return (static_cast<ClassOf<M>&>(c).*M)(masterId);
}
template <auto M>
uint32_t callReadAt(GeneratedComponent& c, uint32_t offset) {
    return (static_cast<ClassOf<M>&>(c).*M)(offset);
}
template <auto M>
void callWriteAt(GeneratedComponent& c, uint32_t offset, uint32_t value) {
    (static_cast<ClassOf<M>&>(c).*M)(offset, value);
}
}  // namespace described

// ---- Parameters ----

// How a parameter is kept: the member's type decides.
enum class ParameterStorage : uint8_t { Flag, Unsigned32, Signed32, Wide, Text };

template <class T>
constexpr ParameterStorage parameterStorageOf() {
    if constexpr (std::is_same_v<T, bool>) {
        return ParameterStorage::Flag;
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return ParameterStorage::Unsigned32;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return ParameterStorage::Signed32;
    } else if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, int64_t>) {
        return ParameterStorage::Wide;
    } else {
        static_assert(std::is_same_v<T, std::string>,
                      "a parameter member is bool, (u)int32_t, (u)int64_t or std::string");
        return ParameterStorage::Text;
    }
}

// One own parameter. The default is given as text: booleans "true"/"false" (or any boolean
// text), integers as written ("0xFFFF", "-1"), texts as they are; the numeric default is read
// from it. Without range() a parameter spans the whole signed 64-bit range.
struct ParameterSpec {
    uint32_t id;
    const char* name;
    ParameterStorage storage;
    const char* defaultString;
    const char* description;
    void* (*field)(GeneratedComponent&);
    int64_t minValue = std::numeric_limits<int64_t>::min();
    int64_t maxValue = std::numeric_limits<int64_t>::max();
    bool runTime = false;

    constexpr ParameterSpec range(int64_t minimum, int64_t maximum) const {
        ParameterSpec p = *this;
        p.minValue = minimum;
        p.maxValue = maximum;
        return p;
    }
    constexpr ParameterSpec changeableWhileRunning() const {
        ParameterSpec p = *this;
        p.runTime = true;
        return p;
    }
    // SKIV_PARAM_STRING, _BOOL or _INT.
    uint32_t dataType() const;
};

template <auto M>
constexpr ParameterSpec parameter(uint32_t id, const char* name, const char* defaultString,
                                  const char* description) {
    return ParameterSpec{id,
                         name,
                         parameterStorageOf<described::TypeOf<M>>(),
                         defaultString,
                         description,
                         &described::fieldOf<M>};
}

// ---- Registers ----

// The SKIV access attribute of a register.
enum RegisterAttribute : uint32_t {
    RegisterReadWrite = 0,
    RegisterReadOnly = 1,
    RegisterWriteOnly = 2
};

// One device register at a byte offset (a multiple of 4). A bus or debugger read answers the
// read handler's value, or the storage's; a write goes to the write handler, or into the storage
// (a read-only register without a write handler ignores writes; a write-only one without a read
// handler reads 0). The written value is cut to the register's mask first, for the handler as
// for the storage. Every reset stores the reset value into the storage unless the register is
// kept across reset (construction stores it either way).
//
// The debugger lists a register under its id, the offset unless debugId() gives another; a
// debugger access runs the bus operation at the id, so an id that is not the register's own
// offset reaches whatever the bus has there. A debug-only register has no bus offset: its id
// reaches the bus operation at that offset like any other.
struct RegisterSpec {
    const char* name;
    uint32_t offset;
    uint32_t resetValue;
    const char* description;
    void* (*storage)(GeneratedComponent&);  // null: not kept in one member
    uint32_t attribute = RegisterReadWrite;
    uint32_t (*read)(GeneratedComponent&) = nullptr;
    void (*write)(GeneratedComponent&, uint32_t) = nullptr;
    // A read handler that is told who reads: the bus access's master id, or the component's
    // debuggerMasterId() for a debugger read.
    uint32_t (*readBy)(GeneratedComponent&, uint32_t masterId) = nullptr;
    uint32_t mask = 0xFFFFFFFFu;  // the bits a write keeps
    uint8_t bits = 32;            // the width the debugger shows
    bool hasOwnId = false;
    uint32_t ownId = 0;
    bool onBus = true;
    bool keptOnReset = false;

    constexpr uint32_t id() const { return hasOwnId ? ownId : offset; }

    // Handlers: uint32_t C::f() and void C::f(uint32_t).
    template <auto M>
    constexpr RegisterSpec onRead() const {
        RegisterSpec r = *this;
        r.read = &described::callRead<M>;
        return r;
    }
    // uint32_t C::f(uint32_t masterId).
    template <auto M>
    constexpr RegisterSpec onReadByMaster() const {
        RegisterSpec r = *this;
        r.readBy = &described::callReadBy<M>;
        return r;
    }
    template <auto M>
    constexpr RegisterSpec onWrite() const {
        RegisterSpec r = *this;
        r.write = &described::callWrite<M>;
        return r;
    }
    constexpr RegisterSpec readOnly() const {
        RegisterSpec r = *this;
        r.attribute = RegisterReadOnly;
        return r;
    }
    constexpr RegisterSpec writeOnly() const {
        RegisterSpec r = *this;
        r.attribute = RegisterWriteOnly;
        return r;
    }
    constexpr RegisterSpec writeMask(uint32_t keep) const {
        RegisterSpec r = *this;
        r.mask = keep;
        return r;
    }
    constexpr RegisterSpec width(uint8_t b) const {
        RegisterSpec r = *this;
        r.bits = b;
        return r;
    }
    constexpr RegisterSpec debugId(uint32_t id_) const {
        RegisterSpec r = *this;
        r.hasOwnId = true;
        r.ownId = id_;
        return r;
    }
    // Listed for the debugger only; `offset` is its id.
    constexpr RegisterSpec debugOnly() const {
        RegisterSpec r = *this;
        r.onBus = false;
        return r;
    }
    constexpr RegisterSpec keptAcrossReset() const {
        RegisterSpec r = *this;
        r.keptOnReset = true;
        return r;
    }
};

// A register kept in a uint32_t member.
template <auto M>
constexpr RegisterSpec reg(const char* name, uint32_t offset, uint32_t resetValue,
                           const char* description) {
    static_assert(std::is_same_v<described::TypeOf<M>, uint32_t>, "register storage is uint32_t");
    return RegisterSpec{name, offset, resetValue, description, &described::fieldOf<M>};
}
// A register without storage: give it handlers.
constexpr RegisterSpec reg(const char* name, uint32_t offset, const char* description) {
    return RegisterSpec{name, offset, 0, description, nullptr};
}

// Which bus accesses the device port accepts and what the register routines receive.
enum ReadVariant : uint8_t {
    ReadAligned,  // 1, 2 or 4 bytes at a multiple of the width; offset with bits 1:0 cleared
    ReadWord,     // exactly 4 bytes at a multiple of 4
    ReadOpen,     // every access; offset with bits 1:0 cleared
};
enum WriteVariant : uint8_t {
    WriteAligned,  // at most 4 bytes at a multiple of 4; the bytes written, zero-extended
    WriteWord,     // exactly 4 bytes at a multiple of 4
    WriteOpen,     // every access; the full offset and the first byte written
    WriteAny,      // every access; the full offset and the bytes written (up to 4), zero-extended
};

// The bytes a device write carries, little-endian, zero-extended to 32 bits (at most the first
// four; 0 without data): the value a narrow write of a 32-bit register passes.
uint32_t writtenWord(const pv::WriteTransaction& t);

// Unmapped offsets (no register declared there): uint32_t C::f(uint32_t offset) and
// void C::f(uint32_t offset, uint32_t value).
struct UnmappedHandlers {
    uint32_t (*read)(GeneratedComponent&, uint32_t) = nullptr;
    void (*write)(GeneratedComponent&, uint32_t, uint32_t) = nullptr;
};
template <auto R, auto W>
constexpr UnmappedHandlers unmapped() {
    return {&described::callReadAt<R>, &described::callWriteAt<W>};
}

// ---- Children, properties ----

struct ForcedValue {
    const char* key;  // relative to the child
    const char* value;
};

// A child made at construction through its factory, under the parent's child instance name,
// with the parent's parameters for it (prefix "<name>." removed), rewritten through its
// parameter filter when it has one, and the forced values on top. The factory lists the
// child's entries through the same filter.
struct ChildSpec {
    const char* name;
    tq::ComponentFactory* (*factory)();
    TableRef<ForcedValue> forced;
    GeneratedParameterFilter* (*makeFilter)() = nullptr;  // a fresh one, owned by the caller
};
template <class Filter>
GeneratedParameterFilter* makeParameterFilter() {
    return new Filter();
}
// Any getter of a factory, as the plain getter type.
template <auto Getter>
tq::ComponentFactory* factoryOf() {
    return Getter();
}
constexpr ChildSpec child(const char* name, tq::ComponentFactory* (*factory)()) {
    return {name, factory, {}};
}
template <size_t N>
constexpr ChildSpec child(const char* name, tq::ComponentFactory* (*factory)(),
                          const ForcedValue (&forced)[N]) {
    return {name, factory, tableOf(forced)};
}
template <class Filter>
constexpr ChildSpec filteredChild(const char* name, tq::ComponentFactory* (*factory)()) {
    return {name, factory, {}, &makeParameterFilter<Filter>};
}

// A property whose value differs from the common table (component_name, version, description
// and component_type come from the record).
struct PropertyValue {
    const char* key;
    const char* value;
};

// ---- The description ----

struct ComponentDescription {
    const char* name;  // the type name: "X" of Component__X
    tq::ComponentFactory* (*getFactory)();
    tq::SKIVBase* (*makeDebugInterface)(const tq::Node* owner, tq::ComponentBase* engine);
    const char* version = "11.8.59";
    const char* text = "";  // the record's description
    const char* componentType = "";
    const char* debugVersion = nullptr;  // the debug target's version; null: `version`
    TableRef<ParameterSpec> parameterTable;
    TableRef<RegisterSpec> registerTable;
    // Whether the mechanism serves a device port with the registers, by these variants.
    bool busDecoded = false;
    ReadVariant readVariant = ReadAligned;
    WriteVariant writeVariant = WriteAligned;
    const char* deviceChild = nullptr;  // the bus slave child whose "device" port serves them
    // Or an own published device port, connected from a bus slave by the wiring.
    void* (*devicePort)(GeneratedComponent&) = nullptr;
    UnmappedHandlers unmappedHandlers;
    TableRef<ChildSpec> childTable;
    TableRef<PropertyValue> propertyTable;
    TableRef<PortSpec> portTable;              // published in order (GeneratedPorts.h)
    TableRef<ConnectionSpec> connectionTable;  // made in order, after publication
    // The own init, reset, terminate and disconnect code.
    TableRef<LifeCycleAction> actionTable;

    constexpr ComponentDescription(const char* name_, tq::ComponentFactory* (*getFactory_)(),
                                   tq::SKIVBase* (*makeDebugInterface_)(const tq::Node*,
                                                                        tq::ComponentBase*))
        : name(name_), getFactory(getFactory_), makeDebugInterface(makeDebugInterface_) {}

    constexpr ComponentDescription record(const char* version_, const char* text_,
                                          const char* componentType_) const {
        ComponentDescription d = *this;
        d.version = version_;
        d.text = text_;
        d.componentType = componentType_;
        return d;
    }
    constexpr ComponentDescription debugTargetVersion(const char* version_) const {
        ComponentDescription d = *this;
        d.debugVersion = version_;
        return d;
    }
    template <size_t N>
    constexpr ComponentDescription parameters(const ParameterSpec (&table)[N]) const {
        ComponentDescription d = *this;
        d.parameterTable = tableOf(table);
        return d;
    }
    // Registers the bus reaches through the "device" port of the bus slave child named.
    template <size_t N>
    constexpr ComponentDescription registers(const RegisterSpec (&table)[N], ReadVariant read,
                                             WriteVariant write, const char* deviceChild_) const {
        ComponentDescription d = *this;
        d.registerTable = tableOf(table);
        d.busDecoded = true;
        d.readVariant = read;
        d.writeVariant = write;
        d.deviceChild = deviceChild_;
        return d;
    }
    // Registers the bus reaches through an own device port (a PVDevice_EA member).
    template <auto Port, size_t N>
    constexpr ComponentDescription registersOnPort(const RegisterSpec (&table)[N], ReadVariant read,
                                                   WriteVariant write) const {
        ComponentDescription d = *this;
        d.registerTable = tableOf(table);
        d.busDecoded = true;
        d.readVariant = read;
        d.writeVariant = write;
        d.devicePort = &described::fieldOf<Port>;
        return d;
    }
    // Registers for the debugger and reset only: the component's own port behaviours serve
    // the bus.
    template <size_t N>
    constexpr ComponentDescription registers(const RegisterSpec (&table)[N]) const {
        ComponentDescription d = *this;
        d.registerTable = tableOf(table);
        return d;
    }
    constexpr ComponentDescription unmappedRegisters(UnmappedHandlers handlers) const {
        ComponentDescription d = *this;
        d.unmappedHandlers = handlers;
        return d;
    }
    template <size_t N>
    constexpr ComponentDescription children(const ChildSpec (&table)[N]) const {
        ComponentDescription d = *this;
        d.childTable = tableOf(table);
        return d;
    }
    template <size_t N>
    constexpr ComponentDescription properties(const PropertyValue (&table)[N]) const {
        ComponentDescription d = *this;
        d.propertyTable = tableOf(table);
        return d;
    }

    template <size_t N>
    constexpr ComponentDescription lifeCycle(const LifeCycleAction (&table)[N]) const {
        ComponentDescription d = *this;
        d.actionTable = tableOf(table);
        return d;
    }

    template <class Port, size_t N>
    constexpr ComponentDescription ports(const Port (&table)[N]) const {
        ComponentDescription d = *this;
        d.portTable = TableRef<PortSpec>{table, N};
        return d;
    }
    template <class Connection, size_t N>
    constexpr ComponentDescription connections(const Connection (&table)[N]) const {
        ComponentDescription d = *this;
        d.connectionTable = TableRef<ConnectionSpec>{table, N};
        return d;
    }

    const char* debugTargetVersionText() const { return debugVersion ? debugVersion : version; }
    // The "ETFR" register's id: 0 when it is the only register, else 1 (no own register's).
    uint32_t etfrRegisterId() const;
    // The identity of the component's debug class (its entry of the class list).
    GeneratedSKIVIdentity debugIdentity() const;
};

// Every described component type linked into the program, in registration order (each
// component's QN_DEFINE_GENERATED_COMPONENT registers it). A described component's debug class
// comes from its description, so its name must be gone from the framework's class list.
const std::vector<const ComponentDescription*>& describedComponents();
const ComponentDescription* findDescribedComponent(const std::string& name);
// What is wrong with a description, one line each (none: empty): registers off a multiple of
// 4, two registers at one bus offset or under one debug id (both named), a bus variant with
// nothing that serves it, a device child that is not among the children.
std::vector<std::string> descriptionProblems(const ComponentDescription& description);
struct DescribedComponentRegistration {
    explicit DescribedComponentRegistration(const ComponentDescription& description);
};

template <class SKIVClass>
tq::SKIVBase* makeGeneratedSKIV(const tq::Node* owner, tq::ComponentBase* engine) {
    return new SKIVClass(owner, engine);
}

// What a description yields once per process: the component record, the parameter definitions
// (closing definition included), the property table and the register decoding.
struct DescribedRecords {
    ksnapi::SKIVTargetInfo_t targetInfo;
    std::vector<ksnapi::SKIVParameterInfo_t> definitions;
    std::vector<tq::TraskComponent::PropertyEntry> propertyTable;  // null key last
    // The table as the map every instance shares, made at the first instance.
    const tq::TraskComponent::PropertyMap& propertyMap() const;
    static constexpr uint16_t kNoRegister = 0xFFFF;
    // The bus decoding: an open-addressed table of the bus offsets, at least twice as many
    // places as registers (a power of two), so its size follows the register count and not the
    // highest offset; always one free place ends a search.
    struct DecodeEntry {
        uint32_t offset = 0;
        uint16_t slot = kNoRegister;  // position in the register table
    };
    std::vector<DecodeEntry> decode;
    uint32_t decodeShift = 31;  // 32 - log2(decode.size())
    static uint32_t hashOf(uint32_t offset, uint32_t shift) {
        return (offset * 0x9E3779B1u) >> shift;
    }

  private:
    mutable std::once_flag propertiesMade;
    mutable tq::TraskComponent::PropertyMap properties;
};
const DescribedRecords& describedRecords(const ComponentDescription& description);

// A described component's own entry in its factory's list: its record and its parameters.
tq::TargetInfoEntry describedOwnEntry(const ComponentDescription& description);
// The factory description of QN_COMPONENT_FACTORY for a described component: the own entry,
// then each child factory's entries under the child's name.
void addDescribedTargetInfo(ComponentFactoryBase& factory, const ComponentDescription& description);
template <class Component>
struct DescribedFactory {
    static void initializeInfo(ComponentFactoryBase& factory) {
        addDescribedTargetInfo(factory, Component::description);
    }
    static const ComponentDescription* described() { return &Component::description; }
    static tq::ComponentBase* instantiate(const std::string& name, tq::SimulationContext* context,
                                          const tq::Params& params) {
        return new Component(name.c_str(), context, params);
    }
};

// ---- The component ----

class GeneratedComponent : public tq::TraskComponent {
  public:
    using AccessFuncResult = tq::AccessFuncResult;

    GeneratedComponent(const char* instanceName, tq::SimulationContext* context,
                       const tq::Params& params, const ComponentDescription& description);
    ~GeneratedComponent() override;
    GeneratedComponent(const GeneratedComponent&) = delete;
    GeneratedComponent& operator=(const GeneratedComponent&) = delete;

    const ComponentDescription& getDescription() const { return description_; }
    // "Component__" + the type name.
    std::string className() const;
    const std::map<uint32_t, std::string>& parameterNames() const { return parameterNames_; }
    const std::vector<ksnapi::SKIVParameterInfo_t>& ownParameterDescriptions() const {
        return parameterDescriptions;
    }
    // The filter of the child made from entry `index` of the child table (null without one);
    // kept as long as the component.
    const GeneratedParameterFilter* childFilter(size_t index) const {
        return index < filters_.size() ? filters_[index].get() : nullptr;
    }

    // ---- Parameters by id: 0 done, 1 an id that is not the function's (a line on standard
    // output), 3 no value. Integer writes keep the low 32 bits of a 32-bit member. ----
    uint32_t parameterIdFromName(const std::string& name) const;  // "" 0xFFFFFFFF, unknown 0
    AccessFuncResult parameter_read_func(uint32_t id, int64_t* value);
    AccessFuncResult parameter_read_string_func(uint32_t id, std::string& value);
    AccessFuncResult parameter_write_func(uint32_t id, int64_t* value);
    AccessFuncResult parameter_write_string_func(uint32_t id, std::string& value);
    // The debugger's integer write: clamped to the declared range first.
    AccessFuncResult parameter_write_checked_func(uint32_t id, int64_t* value);

    // ---- Registers ----
    // The register routines the bus and the debugger reach (offset as the variant hands it);
    // a read without a master id is the debugger's.
    uint32_t registerRead(uint32_t offset);
    uint32_t registerRead(uint32_t offset, uint32_t masterId);
    void registerWrite(uint32_t offset, uint32_t value);
    // Every declared register with storage back to its reset value, but those kept across
    // reset (every reset runs it first, before the description's reset actions).
    void resetRegisters();
    // The device port behaviours by variant (debug accesses run the same ones).
    pv::Tx_Result readAligned(pv::ReadTransaction t);
    pv::Tx_Result readWord(pv::ReadTransaction t);
    pv::Tx_Result readOpen(pv::ReadTransaction t);
    pv::Tx_Result writeAligned(pv::WriteTransaction t);
    pv::Tx_Result writeWord(pv::WriteTransaction t);
    pv::Tx_Result writeOpen(pv::WriteTransaction t);
    pv::Tx_Result writeAny(pv::WriteTransaction t);
    // The internal "device" port that serves the registers through the bus slave child (null
    // for registers on an own port or for the debugger only).
    PVDevice_EA* registerDevice() const { return device_.get(); }

    // ---- Debug interface ----
    // Makes the component's Component__X_SKIV (kept until terminate or destruction) and hands
    // it the tables (buildRegisterTable). Once; later calls answer the same object.
    tq::SKIVBase* createDebugInterface(tq::ComponentBase* engine);
    tq::SKIVBase* debugInterface() const { return skiv; }
    // The register entries, hook records and parameter hooks, handed to initDebugInterfaces.
    void buildRegisterTable();
    AccessFuncResult etfr_read_func(uint32_t registerId, std::string& text, bool doSideEffects);
    AccessFuncResult registerDebugRead(uint32_t registerId, uint64_t* value, bool doSideEffects);
    AccessFuncResult registerDebugWrite(uint32_t registerId, uint64_t* value, bool doSideEffects);
    // True while a debugger reads a register without side effects: a read behaviour that
    // changes state (steps an index, empties a buffer) leaves it as it is then.
    bool readingWithoutSideEffects() const { return readingWithoutSideEffects_; }
    // Releases the debug interface (terminate).
    void releaseDebugInterface();
    // Releases the child parameter filters, last first (teardown; childFilter answers null
    // afterwards).
    void releaseChildFilters();

    // ---- Control port and life cycle (GeneratedLifeCycle.cpp) ----
    // Bound on "$control" at construction; each passes its behaviour to the children in child
    // order through the per-child control ports, skipping an unbound child, with the
    // description's own actions before or after.
    void configure(const tq::Params& parameters);
    void init();
    void interconnect();
    void reset(int level);
    void loadApplicationFile(const std::string& file);
    void serializeState(const char* name, cp::SerializationInterface* serializer);
    void disconnect();
    void terminate();
    void populateSKIVMap(tq::SKIVMap& map, const std::string& prefix) override;
    void step();
    std::string getProperty(const std::string& name);
    std::string bypass(const std::string& command);
    std::string callSimEngine(const std::string& command);
    void run() {}
    void stop() {}
    void idle() {}
    void quit() {}
    void setSimulationEngine(tq::SimulationEngine*) {}
    // The "$control" message behaviour (messages are sent with TraskComponent::message).
    void controlMessage(const std::string&, int) {}
    // Joins each per-child control port to its child's "$control".
    void connectControlPort();
    void resetChildren(int level);
    void terminateChildren();
    // The debug map: the children's entries under prefix + key (replacing), and the child's
    // "ksnapi.SKIV2" from a map (null for a missing or null entry or a refusal).
    void mergeChildSKIVMap(std::string prefix, const tq::SKIVMap& childMap);
    static ksnapi::SKIV* findChildSKIV(const std::string& name, tq::SKIVMap& map);
    static ksnapi::SKIV* getChildSKIV(const std::string& name, tq::SKIVMap& map) {
        return findChildSKIV(name, map);
    }
    const tq::SKIVMap& ownSKIVMap() const { return skivMap; }
    // The parameter proxies in front of the filtered children (entries null once terminated).
    const std::vector<ksnapi::SKIV*>& parameterProxies() const { return cleanup_.heldProxies(); }
    // The per-child control port of child entry `index` (null past the last).
    Builtin__ControlProtocol_EA* childControlPort(size_t index) const {
        return index < childControl_.size() ? childControl_[index].get() : nullptr;
    }
    // Debug-protocol port behaviours.
    ksnapi::SKIVReturn_t GetProperty(const std::string& name, std::string& value);
    void LoadApplicationFile(const std::string& file);
    void GetApplicationsAndCommandLineParams(std::map<std::string, std::string>& out);
    const std::map<std::string, std::string>& loadedApplications() const { return applications; }
    // Simulation control through the debug interface; without one (before configure, after
    // terminate) they answer SKIV_STATUS_GeneralError or false.
    ksnapi::SKIVReturn_t stopSimulation();
    bool isSimulationRunning();
    ksnapi::SKIVReturn_t resetSimulation(uint32_t level);
    ksnapi::SKIVReturn_t runSimulation();
    // The scheduler as init actions look it up ("behavior init" and the instance name in the
    // report of a failed look-up); null when there is none.
    tq::v1_scheduler::SchedulerInterfaceForComponents* schedulerForInit();

  protected:
    // The constructor's steps after the members exist; the component's constructor calls it
    // once, last: parameters, parameter map, domains, children, register construction values,
    // the model's bindings (bindBehaviours), the device wiring, the parameter write-back.
    void construct();
    // The model binds its own port behaviours here.
    virtual void bindBehaviours() {}
    // An own integer or boolean parameter was written by id (construction's write-back
    // included); a model whose decisions depend on it reacts here.
    virtual void parameterWritten(uint32_t id) { (void)id; }
    // The master id a debugger read hands to a register's onReadByMaster handler.
    virtual uint32_t debuggerMasterId() const {
        return pv::TransactionAttributes::DEFAULT_MASTER_ID;
    }
    // The model sets child parameters that depend on its own (after the filter and the forced
    // values of child entry `index`, before the child is made).
    virtual void adjustChildParameters(size_t index, tq::Params& childParams) {
        (void)index;
        (void)childParams;
    }

  private:
    struct RegisterSlot {
        uint32_t* storage;
        uint32_t (*read)(GeneratedComponent&);
        uint32_t (*readBy)(GeneratedComponent&, uint32_t);
        void (*write)(GeneratedComponent&, uint32_t);
        uint32_t attribute;
        uint32_t mask;
    };
    const ParameterSpec* findParameter(uint32_t id) const;
    void undefinedParameter(const char* function, uint32_t id) const;
    void storeParameter(const ParameterSpec& p, int64_t value);
    void readParameters();
    void writeBackParameters();
    void makeChildren();
    // The 19 "$control" bindings, the local flags, the debug-protocol bindings and
    // connectControlPort, in that order (GeneratedLifeCycle.cpp).
    void bindControlPort();
    void runActions(LifeCycleStep step, ActionPlace place, int level);
    void storeResetValues(bool everyRegister);
    const RegisterSlot* findSlot(uint32_t offset) const {
        if ((offset & 3) != 0) return nullptr;
        uint32_t h = DescribedRecords::hashOf(offset, decodeShift_);
        for (;;) {
            const DescribedRecords::DecodeEntry& e = decode_[h];
            if (e.slot == DescribedRecords::kNoRegister) return nullptr;
            if (e.offset == offset) return &slots_[e.slot];
            h = (h + 1) & decodeMask_;
        }
    }
    uint32_t readSlot(uint32_t offset, uint32_t masterId) {
        if (const RegisterSlot* s = findSlot(offset)) {
            if (s->read) return s->read(*this);
            if (s->readBy) return s->readBy(*this, masterId);
            return s->storage && s->attribute != RegisterWriteOnly ? *s->storage : 0;
        }
        return unmappedRead(offset);
    }
    uint32_t unmappedRead(uint32_t offset);

    bool readingWithoutSideEffects_ = false;
    const ComponentDescription& description_;
    const DescribedRecords& records_;
    const DescribedRecords::DecodeEntry* decode_;
    uint32_t decodeShift_;
    uint32_t decodeMask_;
    std::vector<RegisterSlot> slots_;
    std::map<uint32_t, std::string> parameterNames_;
    std::vector<std::unique_ptr<GeneratedParameterFilter>> filters_;  // by child entry
    std::unique_ptr<PVDevice_EA> device_;
    std::vector<std::unique_ptr<Builtin__ControlProtocol_EA>> childControl_;  // by child entry
    TerminateCleanup cleanup_;
};

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// In the component's header, inside namespace KDR_TQB2_QXEv8M_QKT_NMS, before its class.
#define QN_DECLARE_GENERATED_COMPONENT(X)                                        \
    class Component__##X##_SKIV : public GeneratedComponentSKIV {                \
      public:                                                                    \
        Component__##X##_SKIV(const tq::Node* owner, tq::ComponentBase* engine); \
    };                                                                           \
    extern "C" tq::ComponentFactory* X##_GetFactory();                           \
    class Component__##X;

// The start of a description in the component's source.
#define QN_DESCRIPTION(X)                                                \
    ::KDR_TQB2_QXEv8M_QKT_NMS::ComponentDescription(#X, &X##_GetFactory, \
                                                    &makeGeneratedSKIV<Component__##X##_SKIV>)

// A component whose debug class comes ready-made from the framework (Component__X_SKIV of
// GeneratedSKIVClasses.h): the same as above without declaring or defining that class.
#define QN_DECLARE_GENERATED_COMPONENT_WITH_FRAMEWORK_SKIV(X) \
    extern "C" tq::ComponentFactory* X##_GetFactory();        \
    class Component__##X;
#define QN_DEFINE_GENERATED_COMPONENT_WITH_FRAMEWORK_SKIV(X)                            \
    namespace {                                                                         \
    const DescribedComponentRegistration registration_##X{Component__##X::description}; \
    }                                                                                   \
    QN_COMPONENT_FACTORY(X, DescribedFactory<Component__##X>)

// In the component's source, after its description: the debug class and the factory.
#define QN_DEFINE_GENERATED_COMPONENT(X)                                                           \
    Component__##X##_SKIV::Component__##X##_SKIV(const tq::Node* owner, tq::ComponentBase* engine) \
        : GeneratedComponentSKIV(owner, engine, Component__##X::description.debugIdentity()) {}    \
    namespace {                                                                                    \
    const DescribedComponentRegistration registration_##X{Component__##X::description};            \
    }                                                                                              \
    QN_COMPONENT_FACTORY(X, DescribedFactory<Component__##X>)
