/*
 * Provides the fake component, target list and client with which the adapter tests run real calls
 * without a simulator. TestComponent registers registers, parameters and memory with its debug
 * base and serves them from plain members through static callbacks, which get their object back as
 * a void pointer. RecordingDebugBase logs register accesses on the way to the real base and can
 * imitate misbehaving registers. AdapterBench joins such a component to an instance and an
 * adapter, and Client sends it requests given as JSON text and turns the answers back into text.
 * The component must be complete before the adapter is made, and the instance must exist before
 * the adapter that refers to it.
 */
#include "tests/orvi_adapter/AdapterTestBench.h"

namespace adaptertest {

AccessTrace::AccessTrace()
    : tq::EventSource<uint32_t, int16_t, int16_t, bool, uint32_t, double, float, const char*>(
          "ACCESS", "one access of the test component") {
    // The fields must follow the template arguments in order and size: the int16_t arguments are 2
    // bytes wide, the double 8 and the float 4. A changed argument needs the same change here.
    addField("ADDR", "address", tq::kFieldUnsigned, 4, 0);
    addField("DELTA", "signed change", tq::kFieldSigned, 2, 0);
    addField("RAW", "the same bits unsigned", tq::kFieldUnsigned, 2, 0);
    addField("WRITE", "a write", tq::kFieldBool, 1, 0);
    addField("STATE", "unit state", tq::kFieldEnum, 4, 0);
    // The first argument is the index of the field, counted from zero, so 4 is STATE. Inserting a
    // field before it would shift this number.
    addEnumName(4, 0, "IDLE");
    addEnumName(4, 1, "BUSY");
    addField("RATE", "rate", tq::kFieldFloat, 8, 0);
    addField("RATIO", "ratio", tq::kFieldFloat, 4, 0);
    addField("WHO", "master name", tq::kFieldString, 0, 16);
}

SKIVReturn_t RecordingDebugBase::SKIVRegRead(uint32_t count, ksnapi::SKIVReg_t* reg, uint32_t* done,
                                             bool sideEffects) {
    // Two registers misbehave when read alone. Both fill 16 bytes with 'x' and no terminating
    // zero, so a caller collecting the string piece by piece never finds its end. The endless one
    // reports success with one register done, the stuck one an error with none. In a read of
    // several registers they go to the normal base code.
    if (count == 1 && (reg->regNumber == endless || reg->regNumber == stuck)) {
        std::memset(reg->bytes, 'x', 16);
        registerCalls.push_back({false, sideEffects, {*reg}});
        *done = reg->regNumber == endless ? 1 : 0;
        return reg->regNumber == endless ? ksnapi::SKIV_STATUS_OK
                                         : ksnapi::SKIV_STATUS_GeneralError;
    }
    // The base runs first so that the record holds the values that were read. A write is recorded
    // before the base call instead, which keeps what the caller passed in.
    const SKIVReturn_t status = tq::SKIVBase::SKIVRegRead(count, reg, done, sideEffects);
    registerCalls.push_back({false, sideEffects, std::vector<ksnapi::SKIVReg_t>(reg, reg + count)});
    return status;
}

SKIVReturn_t RecordingDebugBase::SKIVRegWrite(uint32_t count, ksnapi::SKIVReg_t* reg,
                                              uint32_t* done, bool sideEffects) {
    registerCalls.push_back({true, sideEffects, std::vector<ksnapi::SKIVReg_t>(reg, reg + count)});
    return tq::SKIVBase::SKIVRegWrite(count, reg, done, sideEffects);
}

uint32_t RecordingDebugBase::regNumberOf(const std::string& name) const {
    // Answers the number of the first register with this name, or ~0u if there is none.
    for (const ksnapi::SKIVRegInfo_t& info : registerInfos())
        if (name == info.name) return info.regNumber;
    return ~0u;
}

// The callbacks and storage pointers registered here hold the addresses of this object and its
// members, so the component must stay at the same place for as long as skiv is used.
TestComponent::TestComponent(const std::string& instanceName, uint8_t ramEndianness)
    : skiv(instanceName, nullptr) {
    addRegisters();
    addParameters();
    addMemory(ramEndianness);
    skiv.getComponentTrace().addTraceSource(&trace);
}

tq::AccessFuncResult TestComponent::readWords(void* o, uint32_t, uint64_t* w, bool) {
    // Here o is the word vector itself and not the component. The whole vector is copied, so the
    // caller's buffer must have room for all its words.
    auto& words = *static_cast<std::vector<uint64_t>*>(o);
    std::copy(words.begin(), words.end(), w);
    return 0;
}

tq::AccessFuncResult TestComponent::writeWords(void* o, uint32_t, uint64_t* w, bool) {
    auto& words = *static_cast<std::vector<uint64_t>*>(o);
    // The size of the stored vector decides how many words are taken from w; a write never resizes
    // it.
    std::copy(w, w + words.size(), words.begin());
    return 0;
}

// Fills in what the registers have in common. The caller still has to add storage or a pair of
// callbacks before registering the entry.
tq::SKIVBase::RegisterEntry TestComponent::entry(const char* n, const char* group, uint32_t id,
                                                 uint32_t bits, uint32_t display) {
    tq::SKIVBase::RegisterEntry e;
    e.name = n;
    e.groups = group;
    e.registerId = id;
    e.bitsWide = bits;
    e.display = display;
    e.description = n;
    return e;
}

// Each register stands for a different case the adapter has to handle: widths, display types,
// access rights and failures. Assigning a new entry() each time resets the fields set for the
// register before, so that an attribute or callback does not carry over.
void TestComponent::addRegisters() {
    // Static, so that the pointer given to e.symbols stays valid after this function returns.
    static const char* symbols[] = {"OFF", "ON"};
    tq::SKIVBase::RegisterEntry e = entry("R32", "Core", kR32, 32);
    e.storage = &r32;
    skiv.AddRegister(e);
    // 100 bits need two 64-bit words, with only 36 bits used in the second. The 192 bits of R192
    // fill three words.
    e = entry("R100", "Core", kR100, 100);
    e.readRegisterFunc = {&r100, &readWords};
    e.writeRegisterFunc = {&r100, &writeWords};
    skiv.AddRegister(e);
    e = entry("R192", "Wide", kR192, 192);
    e.readRegisterFunc = {&r192, &readWords};
    e.writeRegisterFunc = {&r192, &writeWords};
    skiv.AddRegister(e);
    e = entry("NAME", "Core", kName, 0, ksnapi::SKIV_REGTYPE_STRING);
    e.storage = &name;
    skiv.AddRegister(e);
    e = entry("SINT", "Core", kSigned, 16, ksnapi::SKIV_REGTYPE_INT);
    e.storage = &sint;
    e.attribute = ksnapi::SKIV_REG_READ_ONLY;
    skiv.AddRegister(e);
    e = entry("MODE", "Core", kMode, 8, ksnapi::SKIV_REGTYPE_SYMBOL);
    e.storage = &mode;
    e.numSymbols = 2;
    e.symbols = symbols;
    e.attribute = ksnapi::SKIV_REG_READ_WRITE_RESTRICTED;
    skiv.AddRegister(e);
    e = entry("FLT", "Core", kFloat, 64, ksnapi::SKIV_REGTYPE_FLOAT);
    e.storage = &flt;
    e.fpFormat = "%g";
    e.attribute = ksnapi::SKIV_REG_WRITE_ONLY_RESTRICTED;
    skiv.AddRegister(e);
    // Reads and writes both go to failPlain, so this register has no storage. It is also the one
    // entry with an lsbOffset.
    e = entry("FAIL", "Core", kFailing, 32);
    e.readFunc = {nullptr, &failPlain};
    e.writeFunc = {nullptr, &failPlain};
    e.lsbOffset = 4;
    skiv.AddRegister(e);
    // A register of zero bits that is not a string: it holds no value, and an access only runs the
    // callback.
    e = entry("PULSE", "Core", kPulse, 0);
    e.readFunc = {nullptr, &okPlain};
    e.writeFunc = {nullptr, &okPlain};
    skiv.AddRegister(e);
    // This entry and STUCK borrow the storage of NAME, but a single read does not reach it because
    // SKIVRegRead answers such reads itself.
    e = entry("ENDLESS", "Odd", kEndless, 0, ksnapi::SKIV_REGTYPE_STRING);
    e.storage = &name;
    skiv.AddRegister(e);
    e = entry("STUCK", "Odd", kStuck, 0, ksnapi::SKIV_REGTYPE_STRING);
    e.storage = &name;
    skiv.AddRegister(e);
    // The numbers can be looked up only now, as regNumberOf searches the registers already added.
    // SKIVRegRead compares against them.
    skiv.endless = skiv.regNumberOf("ENDLESS");
    skiv.stuck = skiv.regNumberOf("STUCK");
}

tq::AccessFuncResult TestComponent::getInt(void* o, uint32_t id, int64_t* v) {
    auto& self = *static_cast<TestComponent*>(o);
    // A result other than 0 reports failure. kBroken leaves before *v is touched, so the caller's
    // value stays as it was; setInt refuses the same id without storing.
    if (id == kBroken) return 1;
    *v = self.ints[id];
    return 0;
}

tq::AccessFuncResult TestComponent::setInt(void* o, uint32_t id, int64_t* v) {
    auto& self = *static_cast<TestComponent*>(o);
    if (id == kBroken) return 1;
    self.ints[id] = *v;
    return 0;
}

tq::AccessFuncResult TestComponent::getString(void* o, uint32_t id, std::string& v) {
    v = static_cast<TestComponent*>(o)->texts[id];
    return 0;
}

tq::AccessFuncResult TestComponent::setString(void* o, uint32_t id, std::string& v) {
    static_cast<TestComponent*>(o)->texts[id] = v;
    return 0;
}

void TestComponent::addParameters() {
    using ksnapi::SKIVParameterInfo_t;
    // The numbers after each description are a flag, then minimum, maximum and default: offset
    // runs from -5 to 5 and starts at -2. The flag is 0 only for count, which is meant to be set
    // at start. zero has equal limits, the border case of a range.
    const SKIVParameterInfo_t infos[] = {
        SKIVParameterInfo_t(kEnabled, "enabled", ksnapi::SKIV_PARAM_BOOL, "switch", 1, 0, 1, 1),
        SKIVParameterInfo_t(kOffset, "offset", ksnapi::SKIV_PARAM_INT, "signed range", 1, -5, 5,
                            -2),
        SKIVParameterInfo_t(kCount, "count", ksnapi::SKIV_PARAM_INT, "set at start", 0, 0, 10, 3),
        SKIVParameterInfo_t(kLabel, "label", ksnapi::SKIV_PARAM_STRING, "a text", 1, 0, 0, 0,
                            "lbl"),
        SKIVParameterInfo_t(kZero, "zero", ksnapi::SKIV_PARAM_INT, "empty range", 1, 0, 0, 0),
        SKIVParameterInfo_t(kBroken, "broken", ksnapi::SKIV_PARAM_INT, "always fails", 1, 0, 9, 0),
    };
    std::vector<tq::SKIVBase::ParameterHandler> handlers;
    // Each parameter gets all four callbacks whatever its type; the id passed to them selects the
    // value. Handlers are built in the order of infos.
    for (const SKIVParameterInfo_t& info : infos) {
        tq::SKIVBase::ParameterHandler h;
        h.id = info.id;
        h.getInt = {this, &getInt};
        h.setInt = {this, &setInt};
        h.getString = {this, &getString};
        h.setString = {this, &setString};
        handlers.push_back(h);
    }
    // The handler count follows the table by itself, but the literal 6 must be changed along with
    // the number of entries in infos.
    skiv.setParameterHandlers(handlers.data(), uint32_t(handlers.size()), infos, 6);
}

SKIVReturn_t TestComponent::readRam(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                    uint32_t size, bool) {
    // The block-relative offset alone selects the bytes, and there is no range check here: offset
    // + size must stay within ram.
    std::memcpy(data, static_cast<TestComponent*>(o)->ram.data() + offset, size);
    return 0;
}

SKIVReturn_t TestComponent::writeRam(void* o, uint64_t, uint32_t offset, uint64_t,
                                     const uint8_t* data, uint32_t size, bool) {
    std::memcpy(static_cast<TestComponent*>(o)->ram.data() + offset, data, size);
    return 0;
}

SKIVReturn_t TestComponent::readEdge(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                     uint32_t size, bool) {
    // The block is registered with 0x10 bytes, so its last four cannot be read. Only the start
    // counts: a read of 8 bytes at offset 8 passes this check, one at offset 12 fails.
    if (offset >= 12) return ksnapi::SKIV_STATUS_GeneralError;
    std::memcpy(data, static_cast<TestComponent*>(o)->edge.data() + offset, size);
    return 0;
}

void TestComponent::addMemory(uint8_t ramEndianness) {
    // The initialiser sets the first four entries, and the other 28 are zero.
    static const uint32_t widths[32] = {1, 2, 4, 8};
    skiv.AddMemorySpace("ram", "main memory", 0, 8, 0xFFFF, true, ramEndianness, 0, 0, 0);
    tq::SKIVBase::MemoryBlock* b = skiv.AddMemoryBlock(
        0, "ram", "", 0, 0, 0x100, 0, ksnapi::SKIV_MEM_ReadWrite, widths, this, 0, 1, 0);
    b->readBytes = {this, &readRam};
    b->writeBytes = {this, &writeRam};
    // This block starts at 0x200 while ram ends at 0xFF, so the addresses from 0x100 to 0x1FF
    // belong to neither block.
    b = skiv.AddMemoryBlock(0, "edge", "", 0, 0x200, 0x10, 0, ksnapi::SKIV_MEM_ReadOnly, widths,
                            this, 0, 1, 0);
    b->readBytes = {this, &readEdge};
    b->writeBytes = {this, &writeRam};
}

ksnapi::CAInterface* TargetsDouble::ObtainInterface(ksnapi::if_name_t n, ksnapi::if_rev_t,
                                                    ksnapi::if_rev_t*) {
    // A null name is tested first because strcmp must not get one. The requested revision plays no
    // part in the answer.
    return n && std::strcmp(n, "ksnapi.SKIVSimulation2") == 0 ? this : nullptr;
}

SKIVReturn_t TargetsDouble::GetTargetInfos(uint32_t start, uint32_t desired,
                                           ksnapi::SKIVTargetInfo_t* out, uint32_t* actual) {
    ++listCalls;
    uint32_t n = 0;
    // Copies one page: at most desired entries from index start. A start at or past the end gives
    // no entries and a count of 0. With failListing set, the entries and the count are still
    // filled in before the error is returned.
    for (size_t i = start; i < infos.size() && n < desired; ++i) out[n++] = infos[i];
    *actual = n;
    return failListing ? ksnapi::SKIV_STATUS_GeneralError : ksnapi::SKIV_STATUS_OK;
}

ksnapi::CAInterface* TargetsDouble::GetTarget(uint32_t id) {
    auto it = targets.find(id);
    // A target added without a component is listed by GetTargetInfos but gives null here, the same
    // as an unknown id.
    return it == targets.end() ? nullptr : it->second;
}

void TargetsDouble::add(const std::string& targetName, const std::string& instanceName,
                        ksnapi::CAInterface* component, bool executesSoftware) {
    // Ids start at 7, so the first target is 7 and the second 8. An id therefore differs from the
    // list index, and code that confuses the two will fail.
    const uint32_t id = uint32_t(infos.size()) + 7;
    const std::string description = "desc of " + instanceName;
    infos.emplace_back(id, targetName.c_str(), instanceName.c_str(), "1.2", description.c_str(),
                       "Peripheral", 0, executesSoftware);
    if (component) targets[id] = component;
}

Client::Client(OrviGlobalInstance& global, const std::string& name)
    : instance(&global, name, OrviInstance::kThrowOnError) {}

// params must be the text of a JSON object, because anything else makes openObject throw. Its
// members are copied one by one into the params of the request, which beginRequest has to open
// first.
CallResult Client::call(uint64_t target, const std::string& method, const std::string& params) {
    OrviRequest r;
    r.beginRequest(method, target);
    OrviU64JsonWriter p;
    jsonTextToU64Json(params, p);
    OrviU64JsonReader reader(p.data(), p.data() + p.size());
    OrviU64JsonObjectReader object = reader.openObject();
    std::string name;
    OrviValue value;
    while (object.nextMember(name, value)) r.params().addMember(name, value);
    // The outcome is read from the request afterwards, so a failed call becomes a CallResult with
    // code and text that a test can compare.
    instance.sendRequestAndWait(r, false);
    CallResult out;
    out.code = r.getErrorCode();
    std::ostringstream text;
    if (out.code != E_ok) {
        // std::hex prints no sign, so a negative code appears in two's complement.
        text << "error 0x" << std::hex << std::uppercase << out.code << ": " << r.getErrorMessage();
    } else {
        OrviU64JsonReader result = r.resultReader();
        // The result is decoded into a value and written again before formatting, so the text
        // shows what a client really gets from the decoder.
        readValue(result, out.value);
        OrviU64JsonWriter w;
        writeValue(w, out.value);
        formatU64JsonAsText(compactStyle, w.data(), w.size(), text);
    }
    out.text = text.str();
    return out;
}

std::string Client::text(uint64_t target, const std::string& method, const std::string& params) {
    return call(target, method, params).text;
}

OrviValueMap membersOf(const OrviValue& object) {
    OrviValueMap map;
    size_t n = 0;
    // Anything but an object leaves w null and gives an empty map. n receives the number of words
    // and is valid only together with w.
    const uint64_t* w =
        object.getType() == OrviValue::Object ? object.getU64JsonDataForObjectOrArray(n) : nullptr;
    if (!w) return map;
    OrviU64JsonReader reader(w, w + n);
    readObjectMap(reader, map);
    return map;
}

std::vector<uint64_t> wordsOf(const OrviValue& object, const std::string& member) {
    std::vector<uint64_t> out;
    OrviValueMap map = membersOf(object);
    // find() keeps a missing member apart from a stored one without adding it. A missing member
    // and a value that is no object both end in an empty vector.
    auto it = map.find(member);
    if (it != map.end()) it->second.getU64Array(out);
    return out;
}

AdapterBench::AdapterBench(tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                           uint8_t ramEndianness)
    : component("Top.dev", ramEndianness) {
    // The creators are installed before the instance and the adapter are built, so they are in
    // place when those set up their services.
    installOrviServiceAddOnCreators();
    instance =
        std::make_unique<OrviInstance>(&global, "component.Top.dev", OrviInstance::kThrowOnError);
    adapter = std::make_unique<SKIVOrviComponentAdapter>(*instance, component.interface(),
                                                         scheduler, nullptr);
    id = instance->getInstId();
}

AdapterBench::~AdapterBench() {
    // The instance goes first, while the adapter still exists, so anything its teardown calls
    // still finds the adapter alive. After this line the adapter must not use its reference to the
    // instance.
    instance.reset();
    adapter.reset();
}

std::string AdapterBench::text(const std::string& method, const std::string& params) {
    return client.text(id, method, params);
}

CallResult AdapterBench::call(const std::string& method, const std::string& params) {
    return client.call(id, method, params);
}

uint64_t AdapterBench::rscId(const std::string& name) {
    OrviInstanceResource* r = instance->getServices().find<OrviInstanceResource>();
    // The index in the resource list serves as the resource id. If the instance has no resource
    // service, r is null and the loop ends at once.
    for (size_t i = 0; r && i < r->getResourceCount(); ++i)
        if (r->getResourceInfo(i)->name == name) return i;
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with ~0 as
    // the id.
    ADD_FAILURE() << "no resource " << name;
    return ~uint64_t(0);
}

const OrviResource& AdapterBench::resource(const std::string& name) {
    // The name must exist, since the pointer found for it is dereferenced without a check.
    return *instance->getServices().find<OrviInstanceResource>()->getResourceInfo(rscId(name));
}

uint64_t instanceIdOf(OrviInstance& asker, const std::string& name) {
    std::vector<InstanceInfo> list;
    // With the non-throwing adapter a failed call raises nothing here; if the list stays empty,
    // the answer is ~0. The names in the list are compared again, so only an exact match counts.
    asker.getNonThrowingCallAdapter().instanceRegistry_getList(name, list);
    for (const InstanceInfo& i : list)
        if (i.instName == name) return i.instId;
    return ~uint64_t(0);
}

}  // namespace adaptertest
