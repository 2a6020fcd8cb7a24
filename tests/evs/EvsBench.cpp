/*
 * Builds the doubles and the fixture that the subsystem tests run on. FaultySkiv looks at its
 * public switches on each overridden call and otherwise passes the call to tq::SKIVBase, so a test
 * can turn a failure on or off between two calls. DoubleFactory collects doubles through add and
 * hands the list to the DoubleTop it instantiates, which registers them as debug targets. EvsTest
 * ties this to an engine: SetUp creates the engine, make or makeWith builds the subsystem over a
 * factory, connect takes it through its connection steps, and TearDown drops it before the base
 * fixture goes.
 */
#include "tests/evs/EvsBench.h"

namespace evstest {

FaultySkiv::FaultySkiv(const std::string& name) : tq::SKIVBase(name, nullptr) {
    AddMemorySpace("mem", "", 0, 8, 0xFFFF, true, 0, 0, 0, 0);
    // The block's size of 0x10000 is the size of the array `memory`. The two handlers use the
    // offset as a direct index into that array, so both sizes must change together.
    tq::SKIVBase::MemoryBlock* block = AddMemoryBlock(
        0, "mem", "", 0, 0, 0x10000, 0, ksnapi::SKIV_MEM_ReadWrite, kOneMau, this, 0, 0, 0);
    block->readBytes = {this, &FaultySkiv::read};
    block->writeBytes = {this, &FaultySkiv::write};
    tq::SKIVBase::RegisterEntry pc;
    pc.name = "PC";
    pc.groups = "Core";
    pc.bitsWide = 64;
    pc.hasAccessTable = true;
    tq::SKIVBase::RegisterAccess access;
    access.storage = &pcValue;
    setupSKIVTables(&pc, 1, &access, 1, nullptr, 0, nullptr, 0);
    // PC is the table's single entry and so has index 0; this number must follow if a register is
    // put in front of it.
    targetFeatures().nPCRegNum = 0;
}

ksnapi::CAInterface* FaultySkiv::ObtainInterface(ksnapi::if_name_t name,
                                                 ksnapi::if_rev_t minRevision,
                                                 ksnapi::if_rev_t* revisionOut) {
    // Compares the text, not the pointer. Other interface names still reach the base class.
    if (noSkiv2 && std::string(name) == ksnapi::SKIV::IFNAME()) return nullptr;
    return tq::SKIVBase::ObtainInterface(name, minRevision, revisionOut);
}

ksnapi::SKIVReturn_t FaultySkiv::SKIVXfaceGetFeatures(ksnapi::SKIVTargetFeatures_t* f) {
    if (failFeatures) return ksnapi::SKIV_STATUS_GeneralError;
    ksnapi::SKIVReturn_t status = tq::SKIVBase::SKIVXfaceGetFeatures(f);
    // Cleared after the base call, so that it replaces whatever count the base wrote; the status
    // stays the base's.
    if (noMemory) f->nrMemSpaces = 0;
    return status;
}

ksnapi::SKIVReturn_t FaultySkiv::SKIVMemGetSpaces(uint32_t start, uint32_t desired,
                                                  uint32_t* actual,
                                                  ksnapi::SKIVMemSpaceInfo_t* spaces) {
    if (failSpaces) return ksnapi::SKIV_STATUS_GeneralError;
    ksnapi::SKIVReturn_t status = tq::SKIVBase::SKIVMemGetSpaces(start, desired, actual, spaces);
    // Lowers the count alone, not the entries already written. For this double's one space, 1
    // becomes 0; the test for zero keeps the unsigned count from wrapping round.
    if (shortSpaces && *actual > 0) --*actual;
    return status;
}

ksnapi::SKIVReturn_t FaultySkiv::handleXfaceBypassCommand(uint32_t length, const char* command,
                                                          uint32_t maxResponse, char* response) {
    // Recorded before the status is looked at, so `bypasses` also holds the commands that fail.
    bypasses.push_back(command);
    if (bypassStatus != ksnapi::SKIV_STATUS_OK) {
        // Passed as an argument to "%s", so a percent sign in the test's text is not read as a
        // format.
        if (!bypassError.empty()) reportError("%s", bypassError.c_str());
        return bypassStatus;
    }
    (void)length, (void)maxResponse, (void)response;
    return ksnapi::SKIV_STATUS_OK;
}

ksnapi::SKIVReturn_t FaultySkiv::SKIVRegRead(uint32_t n, ksnapi::SKIVReg_t* r, uint32_t* done,
                                             bool sideEffects) {
    if (failRegRead) return ksnapi::SKIV_STATUS_GeneralError;
    return tq::SKIVBase::SKIVRegRead(n, r, done, sideEffects);
}

ksnapi::SKIVReturn_t FaultySkiv::SKIVRegWrite(uint32_t n, ksnapi::SKIVReg_t* r, uint32_t* done,
                                              bool sideEffects) {
    if (failRegWrite) return ksnapi::SKIV_STATUS_GeneralError;
    return tq::SKIVBase::SKIVRegWrite(n, r, done, sideEffects);
}

ksnapi::SKIVReturn_t FaultySkiv::read(void* self, uint64_t, uint32_t offset, uint64_t,
                                      uint8_t* data, uint32_t size, bool) {
    std::memcpy(data, static_cast<FaultySkiv*>(self)->memory + offset, size);
    return ksnapi::SKIV_STATUS_OK;
}

ksnapi::SKIVReturn_t FaultySkiv::write(void* self, uint64_t, uint32_t offset, uint64_t,
                                       const uint8_t* data, uint32_t size, bool) {
    std::memcpy(static_cast<FaultySkiv*>(self)->memory + offset, data, size);
    return ksnapi::SKIV_STATUS_OK;
}

DoubleTop::DoubleTop(const std::string& name,
                     const std::vector<std::pair<std::string, FaultySkiv*>>& t)
    : tq::Component(name, nullptr) {
    for (const auto& [sub, skiv] : t) registerSKIVTarget(sub, skiv);
    bindPopulateSKIVMap();
}

void DoubleFactory::add(const std::string& sub, FaultySkiv* skiv, bool describe) {
    targets.emplace_back(sub, skiv);
    if (!describe) return;
    tq::TargetInfoEntry entry;
    // The described doubles share this one record and differ only in instanceName; a change to
    // `record` shows in all of them.
    entry.targetInfo = &record;
    entry.instanceName = sub;
    targetInfos.push_back(entry);
}

tq::ComponentBase* DoubleFactory::instantiate(const std::string& name, tq::SimulationContext*,
                                              const tq::Params&) {
    return new DoubleTop(name, targets);
}

void EvsTest::SetUp() {
    enginetest::EngineTest::SetUp();
    // The log outlives a single test, so entries of an earlier one must go.
    testplatform::controlLog().clear();
    engine = &create("TestPlatform");
}

void EvsTest::TearDown() {
    evs.reset();
    for (const std::string& f : files) std::remove(f.c_str());
    enginetest::EngineTest::TearDown();
}

ExportedVirtualSubsystem& EvsTest::make(TestPlatformFactory* f) {
    factory = f ? f : new TestPlatformFactory;
    // The new subsystem is constructed before the old one is destroyed. A test that makes a second
    // one calls evs.reset() first, so that two named "evs" do not exist together.
    evs.reset(new ExportedVirtualSubsystem("evs", factory));
    return *evs;
}

ExportedVirtualSubsystem& EvsTest::makeWith(tq::ComponentFactory* f) {
    // Leaves `factory` as it was, so top() is of use only after make.
    evs.reset(new ExportedVirtualSubsystem("evs", f));
    return *evs;
}

void EvsTest::connect() {
    evs->instantiate();
    evs->configure();
    evs->init();
    evs->interconnect();
    evs->populateSkivMap();
}

std::string EvsTest::file(const std::string& name, const std::string& content) {
    // The process id and the fixture's address keep tests that run in parallel from sharing a
    // file.
    const std::string path = ::testing::TempDir() + "evs_" + std::to_string(getpid()) + "_" +
                             std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" + name;
    std::ofstream(path, std::ios::binary) << content;
    files.push_back(path);
    return path;
}

std::vector<std::string> EvsTest::texts(const std::string& kind, const std::string& type) const {
    std::vector<std::string> out;
    for (const enginetest::Report& r : reports.reports())
        if (r.kind == kind && (type.empty() || r.type == type)) out.push_back(r.text);
    return out;
}

std::vector<std::string> EvsTest::evsTraces() const {
    return reports.traces("ExportedVirtualSubsystem");
}

std::vector<std::string> EvsTest::warnings() const {
    std::vector<std::string> out;
    for (const enginetest::Report& r : reports.reports())
        if (r.kind == "warning") out.push_back(r.type + ": " + r.text);
    return out;
}

}  // namespace evstest
