/*
 * Builds the surroundings the engine's tools are tested in, with real storage behind the debug
 * interfaces. A test registers targets with EngineDouble, which finds them by id or instance name
 * and reaches their debug interface through ObtainInterface. Register and memory accesses end in
 * TestTarget's own members, and TargetCheckpoint saves and restores those same members, so a test
 * can compare them directly. Reports go through a static handler to the one ReportLog that is
 * current, so logs must not overlap in time.
 */
#include "tests/engine_tools/ToolsBench.h"

namespace toolstest {

std::ostream& operator<<(std::ostream& os, const Report& r) {
    // Indexed by the severity value, so the order has to follow sc_severity: info, warning, error,
    // fatal.
    static const char* names[] = {"info", "warning", "error", "fatal"};
    return os << names[r.severity] << " [" << r.type << "] \"" << r.message << "\"";
}

Report warning(const std::string& type, const std::string& message) {
    return {sc_core::SC_WARNING, type, message};
}

Report error(const std::string& type, const std::string& message) {
    return {sc_core::SC_ERROR, type, message};
}

Report info(const std::string& type, const std::string& message) {
    return {sc_core::SC_INFO, type, message};
}

ReportLog::ReportLog() {
    vov_set_report_handler(vov::vov_report_handler_instance());
    // Set before the handler is installed, because handle() dereferences it for each report.
    current() = this;
    previous_ = sc_core::sc_report_handler::set_handler(&ReportLog::handle);
}

// Undoes the constructor in reverse: the earlier handler is back in place before the pointer is
// cleared, so handle() is not called with a null log.
ReportLog::~ReportLog() {
    sc_core::sc_report_handler::set_handler(previous_);
    current() = nullptr;
}

// Swapping empties the log, so the next call returns just the reports made since this one.
std::vector<Report> ReportLog::take() {
    std::vector<Report> out;
    out.swap(reports_);
    return out;
}

// Hands out a reference so that the constructor and destructor can assign through it; the handler
// is a plain function and has no other way to find its object.
ReportLog*& ReportLog::current() {
    static ReportLog* log = nullptr;
    return log;
}

// The actions are ignored and nothing is passed on to the previous handler, so an error is
// recorded here without being thrown or printed by this handler.
void ReportLog::handle(const sc_core::sc_report& report, const sc_core::sc_actions&) {
    if (report.get_severity() == sc_core::SC_INFO && !current()->keepInfo) return;
    // The texts are copied into strings, so the records do not depend on the report object after
    // the call.
    current()->reports_.push_back({report.get_severity(), report.get_msg_type(), report.get_msg()});
}

ScratchDir::ScratchDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/qn_tools_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Joins the text only; nothing is created on disk.
std::string ScratchDir::operator/(const std::string& name) const { return path_ + "/" + name; }

// True for directories as well as files.
bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

// A file that cannot be opened gives an empty string, the same as an empty file; fileExists()
// tells them apart.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces earlier contents. The stream closes on return, so the bytes can be read back straight
// afterwards.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TestTarget::TestTarget(const std::string& name, bool withCheckpoint)
    : tq::SKIVBase(name, nullptr), ram(kRamSize), code(kCodeSize), checkpoint(*this) {
    // Known contents, so a read from a wrong address shows up. The ram pattern repeats every 256
    // bytes (ram[1] is 8); the code pattern mixes in the page number, so code[0x100] is 1 where
    // code[0] is 0.
    for (uint32_t i = 0; i < kRamSize; ++i) ram[i] = static_cast<uint8_t>(i * 7 + 1);
    for (uint32_t i = 0; i < kCodeSize; ++i) code[i] = static_cast<uint8_t>(i ^ (i >> 8));
    // The bit that setTargetBreakpoint() tests before it sends a request.
    targetFeatures().handledBreakpoints = 0x01;
    // kPCRegister is 1, PC's position counted from zero among the registers added below; keep the
    // two in step, since setTargetPC() writes to this number.
    targetFeatures().nPCRegNum = kPCRegister;

    // Each register is given the address of its member, so the stated width must match the
    // member's type: 64 bits for `pc`, 32 for the others.
    addRegister("R0", "Core", 0x10, 32, &r0, SKIV_REG_READ_WRITE, "general purpose 0");
    addRegister("PC", "Core", 0x11, 64, &pc, SKIV_REG_READ_WRITE, "program counter");
    addRegister("CPSR", "Core,Debug", 0x12, 32, &cpsr, SKIV_REG_READ_WRITE, "status");
    addRegister("DBGID", "Debug", 0x13, 32, &dbgid, SKIV_REG_READ_ONLY, "debug id");
    addRegister("TRIGGER", "Debug", 0x14, 32, &trigger, SKIV_REG_WRITE_ONLY, "trigger");
    // The two fields lie in register 0x12, CPSR. From its initial 0x8000001F, MODE (5 bits from
    // bit 0) is 0x1F and N (bit 31) is 1.
    AddRegister("MODE", 0x12, 5, SKIV_REGTYPE_UINT, "processor mode", 0, false, nullptr, 0,
                nullptr);
    AddRegister("N", 0x12, 1, SKIV_REGTYPE_BOOL, "negative flag", 31, false, nullptr, 0, nullptr);

    const uint32_t widths[32] = {1};
    // The space is given its last address, 0xFFF, whereas the block below is given its size,
    // 0x1000.
    AddMemorySpace("ram", "data memory", 0, 8, kRamSize - 1, false, 1, 0, 0, 0);
    // Marked as program memory; setTargetBreakpoint() looks for this mark to choose the space.
    AddMemorySpace("code", "program memory", 1, 8, kCodeSize - 1, true, 1, 0, 0, 0);
    MemoryBlock* r = AddMemoryBlock(0, "ram", "", 0, 0, kRamSize, 0, SKIV_MEM_ReadWrite, widths,
                                    nullptr, 0, 0, 0);
    // The first half of the pair comes back as the callback's `o`. It is the address of the vector
    // itself, not of its bytes, matching the cast in readBytes().
    r->readBytes = {&ram, &readBytes};
    r->writeBytes = {&ram, &writeBytes};
    MemoryBlock* c = AddMemoryBlock(1, "code", "", 0, 0, kCodeSize, 0, SKIV_MEM_ReadWrite, widths,
                                    nullptr, 0, 0, 0);
    c->readBytes = {&code, &readBytes};
    c->writeBytes = {&code, &writeBytes};

    // Loading through the component just records the file name in `loaded`; no file is opened by
    // loadFile().
    component.LoadApplicationFile.bindMember<&TestTarget::loadFile>(this);
    getSKIVPort().connectTo(&component);
    if (withCheckpoint)
        getInterfaceRegistry().RegisterInterface("CheckpointInterface0", 0, &checkpoint);
}

SKIVReturn_t TestTarget::SKIVMemRead(SKIVAddrComplete_t start, uint32_t units, uint32_t unitSize,
                                     uint8_t* data, uint32_t* actual, uint8_t sideEffects) {
    // Recorded before the limit applies, so `reads` shows what the caller asked for: with
    // readLimit 16, a request for 64 units is logged as 64 and passed on as 16.
    reads.push_back({start.location.spaceId, start.location.addr, units});
    if (readLimit) units = std::min(units, readLimit);
    // Success with no progress, which a caller that loops until everything is read has to cope
    // with. `data` stays untouched.
    if (zeroReads) {
        *actual = 0;
        return SKIV_STATUS_OK;
    }
    return tq::SKIVBase::SKIVMemRead(start, units, unitSize, data, actual, sideEffects);
}

SKIVReturn_t TestTarget::SKIVExecLoadApplication(const char* file, bool loadData, bool verbose,
                                                 const char* parameters) {
    if (!loadError.empty()) {
        // Passed through "%s" so that a percent sign in the text is not taken as a format.
        reportError("%s", loadError.c_str());
        return SKIV_STATUS_GeneralError;
    }
    return tq::SKIVBase::SKIVExecLoadApplication(file, loadData, verbose, parameters);
}

void TestTarget::addRegister(const char* name, const char* groups, uint32_t id, uint32_t bits,
                             void* storage, uint32_t attribute, const char* description) {
    RegisterEntry e;
    e.name = name;
    e.groups = groups;
    e.registerId = id;
    e.bitsWide = bits;
    e.storage = storage;
    e.attribute = attribute;
    e.description = description;
    AddRegister(e);
}

// Shared by both memories, with `o` telling them apart. Precondition: offset + size is at most the
// vector's size.
SKIVReturn_t TestTarget::readBytes(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                   uint32_t size, bool) {
    auto& bytes = *static_cast<std::vector<uint8_t>*>(o);
    std::memcpy(data, bytes.data() + offset, size);
    return SKIV_STATUS_OK;
}

SKIVReturn_t TestTarget::writeBytes(void* o, uint64_t, uint32_t offset, uint64_t,
                                    const uint8_t* data, uint32_t size, bool) {
    auto& bytes = *static_cast<std::vector<uint8_t>*>(o);
    std::memcpy(bytes.data() + offset, data, size);
    return SKIV_STATUS_OK;
}

TargetCheckpoint::TargetCheckpoint(TestTarget& target)
    : cp::BaseCheckpoint(&target), target_(target) {}

// One body serves saving and restoring, so both directions keep the same order of fields. `dbgid`
// and `trigger` are not part of the state.
void TargetCheckpoint::serializeStreams(cp::StreamInterface* streams, bool restoring) {
    cp::SerializationInterface& state = openCheckpointStream("state.json");
    state.field("r0", target_.r0);
    state.field("pc", target_.pc);
    state.field("cpsr", target_.cpsr);
    uint64_t count = target_.ram.size();
    state.start_array("ram", &count);
    // start_array gets `count` by pointer and can change it; a different size stops the transfer
    // before any ram byte is touched.
    if (count != target_.ram.size()) throw std::runtime_error("ram size differs");
    // By reference, so that a restore writes into `ram` itself.
    for (uint8_t& byte : target_.ram) state.field(nullptr, byte);
    state.end_array("ram");

    const int32_t handle = streams->open("code.bin", restoring ? 0 : 1);
    if (handle == -1) throw std::runtime_error("code.bin cannot be opened");
    const bool ok = restoring ? streams->readAll(handle, target_.code.data(), target_.code.size())
                              : streams->writeAll(handle, target_.code.data(), target_.code.size());
    // Closed before the result is checked, so a failed transfer does not leave the stream open.
    streams->close(handle);
    if (!ok) throw std::runtime_error("code.bin transfer failed");
}

SKIVTargetInfo_t& EngineDouble::addTarget(const std::string& instance, CAInterface* target,
                                          bool executesSoftware, const char* targetName,
                                          bool external) {
    // The id is the record's position in the table. Records are held by pointer, so the returned
    // reference stays valid as more targets are added.
    auto info = std::make_unique<SKIVTargetInfo_t>(
        static_cast<uint32_t>(infos_.size()), targetName, instance.c_str(), "1.0",
        (instance + " description").c_str(), "Core", 0, executesSoftware);
    if (target != nullptr) byInstance[instance] = target;
    if (external) externals[instance] = target;
    infos_.push_back(std::move(info));
    return *infos_.back();
}

std::vector<std::string> EngineDouble::subsystemNames() { return subsystems; }

bool EngineDouble::findSubsystemForParameter(std::string& path, std::string& subsystem) {
    // In single mode the subsystem's name may be left out: with "Top" exported, "cpu.x" resolves
    // to "Top" and the path stays as it is.
    if (single && subsystems.size() == 1 &&
        path.compare(0, subsystems[0].size(), subsystems[0]) != 0) {
        subsystem = subsystems[0];
        return true;
    }
    // The matched name is cut from the path: for "Top", "Top.cpu" becomes "cpu" and "Top" becomes
    // empty. Without a match both arguments are left unchanged.
    for (const std::string& name : subsystems) {
        if (path.compare(0, name.size(), name) != 0) continue;
        if (path.size() == name.size()) {
            path.clear();
        } else if (path[name.size()] == '.') {
            path = path.substr(name.size() + 1);
        } else {
            // The name is only the beginning of a longer one, as "Top" is of "Top2.cpu"; a later
            // entry may still match.
            continue;
        }
        subsystem = name;
        return true;
    }
    return false;
}

void EngineDouble::subsystemLoadApplication(const std::string& subsystem, const std::string& path,
                                            const std::string& file) {
    calls.push_back(subsystem + ".loadApplication('" + path + "', '" + file + "')");
}

void EngineDouble::subsystemLoadData(const std::string& subsystem, const std::string& path,
                                     const std::string& file, const std::string& address) {
    calls.push_back(subsystem + ".loadData('" + path + "', '" + file + "', '" + address + "')");
}

std::vector<const SKIVTargetInfo_t*> EngineDouble::targetRecords() {
    std::vector<const SKIVTargetInfo_t*> out;
    for (auto& info : infos_) out.push_back(info.get());
    return out;
}

// Null both for an unknown instance and for one registered without an interface.
CAInterface* EngineDouble::targetByInstance(const std::string& instance) {
    auto it = byInstance.find(instance);
    return it == byInstance.end() ? nullptr : it->second;
}

CAInterface* EngineDouble::externalTarget(const std::string& instance) {
    auto it = externals.find(instance);
    return it == externals.end() ? nullptr : it->second;
}

bool EngineDouble::setTargetBreakpoint(CAInterface* target, uint64_t address, bool threadGiven,
                                       uint32_t threadId, std::string& error) {
    SKIV* skiv = skivOf(target);
    SKIVTargetFeatures_t features;
    if (skiv == nullptr || skiv->SKIVXfaceGetFeatures(&features) != SKIV_STATUS_OK ||
        !(features.handledBreakpoints & 1)) {
        error = "target cannot handle breakpoints";
        return false;
    }
    // Sized from the features; `n` then bounds the search to the entries reported as filled in.
    std::vector<SKIVMemSpaceInfo_t> spaces(features.nrMemSpaces);
    uint32_t n = 0;
    skiv->SKIVMemGetSpaces(0, features.nrMemSpaces, &n, spaces.data());
    SKIVBptRequest_t request;
    request.enabled = 1;
    request.useFormalCondition = true;
    request.type = SKIV_BPT_PROGRAM;
    request.address.location.addr = address;
    bool found = false;
    // The first program memory wins; for TestTarget that is "code", id 1.
    for (uint32_t i = 0; i < n && !found; ++i) {
        if (spaces[i].isProgramMemory) {
            request.address.location.spaceId = spaces[i].memSpaceId;
            found = true;
        }
    }
    if (!found) {
        error = "program memory not found";
        return false;
    }
    if (threadGiven) {
        request.formalCondition.conditionOperator = 0x80000000u;
        request.formalCondition.threadID = threadId;
    }
    uint32_t id = 0;
    const SKIVReturn_t status = skiv->SKIVBptSet(&request, &id);
    if (status == SKIV_STATUS_OK) return true;
    error = errorText(*skiv, status);
    return false;
}

bool EngineDouble::setTargetPC(CAInterface* target, uint64_t address, std::string& error) {
    SKIV* skiv = skivOf(target);
    SKIVTargetFeatures_t features;
    if (skiv == nullptr || skiv->SKIVXfaceGetFeatures(&features) != SKIV_STATUS_OK ||
        features.nPCRegNum == 0xFFFFFFFFu) {
        error = "target has no PC register";
        return false;
    }
    SKIVReg_t value;
    value.regNumber = features.nPCRegNum;
    // Lowest byte first, whatever the host's byte order: 0x1234 gives 0x34, 0x12 and six zeros.
    for (int i = 0; i < 8; ++i) value.bytes[i] = static_cast<uint8_t>(address >> (8 * i));
    uint32_t n = 0;
    const SKIVReturn_t status = skiv->SKIVRegWrite(1, &value, &n, true);
    // An OK status alone is not enough; exactly one register must have been written.
    if (status == SKIV_STATUS_OK && n == 1) return true;
    error = errorText(*skiv, status);
    return false;
}

CAInterface* EngineDouble::GetTarget(uint32_t id) {
    for (auto& info : infos_)
        if (info->id == id) return targetByInstance(info->instanceName);
    return nullptr;
}

// Lets null through, so callers check once for both a missing target and a missing interface.
SKIV* EngineDouble::skivOf(CAInterface* target) {
    return target == nullptr
               ? nullptr
               : static_cast<SKIV*>(target->ObtainInterface("ksnapi.SKIV2", 0, nullptr));
}

std::string EngineDouble::errorText(SKIV& skiv, SKIVReturn_t status) {
    char text[1024] = {};
    // Holds the buffer size going in and the text's length coming out. A length of 1 or less
    // counts as no text, and the numeric message is used instead.
    uint32_t n = sizeof text;
    if (skiv.SKIVXfaceGetError(sizeof text, &n, text) == SKIV_STATUS_OK && n > 1)
        return std::string(text, strnlen(text, sizeof text));
    return "target returned error " + std::to_string(status);
}

}  // namespace toolstest
