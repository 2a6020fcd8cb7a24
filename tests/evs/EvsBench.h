// What the exported-subsystem tests share: the engine fixture (a real engine on the real
// scheduler mapping, every report kept), the test platform's factory, a platform of debug
// interface doubles that misbehave on request, and temporary files.
#pragma once

#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/skiv/SKIVBase.h"
#include "framework/tq/Component.h"
#include "framework/tq/ComponentFactory.h"
#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "tests/engine/EngineBench.h"
#include "tests/test_platform/TestPlatform.h"

namespace evstest {

using testplatform::TestPlatformFactory;
using testplatform::TestPlatformTop;
using vov::ExportedVirtualSubsystem;

// A debug interface whose answers can be made to fail one by one.
class FaultySkiv : public tq::SKIVBase {
  public:
    explicit FaultySkiv(const std::string& name) : tq::SKIVBase(name, nullptr) {
        AddMemorySpace("mem", "", 0, 8, 0xFFFF, true, 0, 0, 0, 0);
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
        targetFeatures().nPCRegNum = 0;
    }

    bool noSkiv2 = false;       // ObtainInterface has no "ksnapi.SKIV2"
    bool failFeatures = false;  // SKIVXfaceGetFeatures fails
    bool noMemory = false;      // reports no memory spaces
    bool failSpaces = false;    // SKIVMemGetSpaces fails
    bool shortSpaces = false;   // SKIVMemGetSpaces returns one fewer
    ksnapi::SKIVReturn_t bypassStatus = ksnapi::SKIV_STATUS_OK;
    std::string bypassError;  // the last error after a failed bypass
    bool failRegRead = false, failRegWrite = false;
    uint64_t pcValue = 0;
    std::vector<std::string> bypasses;
    uint8_t memory[0x10000] = {};

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override {
        if (noSkiv2 && std::string(name) == ksnapi::SKIV::IFNAME()) return nullptr;
        return tq::SKIVBase::ObtainInterface(name, minRevision, revisionOut);
    }
    ksnapi::SKIVReturn_t SKIVXfaceGetFeatures(ksnapi::SKIVTargetFeatures_t* f) override {
        if (failFeatures) return ksnapi::SKIV_STATUS_GeneralError;
        ksnapi::SKIVReturn_t status = tq::SKIVBase::SKIVXfaceGetFeatures(f);
        if (noMemory) f->nrMemSpaces = 0;
        return status;
    }
    ksnapi::SKIVReturn_t SKIVMemGetSpaces(uint32_t start, uint32_t desired, uint32_t* actual,
                                          ksnapi::SKIVMemSpaceInfo_t* spaces) override {
        if (failSpaces) return ksnapi::SKIV_STATUS_GeneralError;
        ksnapi::SKIVReturn_t status =
            tq::SKIVBase::SKIVMemGetSpaces(start, desired, actual, spaces);
        if (shortSpaces && *actual > 0) --*actual;
        return status;
    }
    ksnapi::SKIVReturn_t handleXfaceBypassCommand(uint32_t length, const char* command,
                                                  uint32_t maxResponse, char* response) override {
        bypasses.push_back(command);
        if (bypassStatus != ksnapi::SKIV_STATUS_OK) {
            if (!bypassError.empty()) reportError("%s", bypassError.c_str());
            return bypassStatus;
        }
        (void)length, (void)maxResponse, (void)response;
        return ksnapi::SKIV_STATUS_OK;
    }
    ksnapi::SKIVReturn_t SKIVRegRead(uint32_t n, ksnapi::SKIVReg_t* r, uint32_t* done,
                                     bool sideEffects) override {
        if (failRegRead) return ksnapi::SKIV_STATUS_GeneralError;
        return tq::SKIVBase::SKIVRegRead(n, r, done, sideEffects);
    }
    ksnapi::SKIVReturn_t SKIVRegWrite(uint32_t n, ksnapi::SKIVReg_t* r, uint32_t* done,
                                      bool sideEffects) override {
        if (failRegWrite) return ksnapi::SKIV_STATUS_GeneralError;
        return tq::SKIVBase::SKIVRegWrite(n, r, done, sideEffects);
    }

  private:
    static constexpr uint32_t kOneMau[32] = {1};
    static ksnapi::SKIVReturn_t read(void* self, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                     uint32_t size, bool) {
        std::memcpy(data, static_cast<FaultySkiv*>(self)->memory + offset, size);
        return ksnapi::SKIV_STATUS_OK;
    }
    static ksnapi::SKIVReturn_t write(void* self, uint64_t, uint32_t offset, uint64_t,
                                      const uint8_t* data, uint32_t size, bool) {
        std::memcpy(static_cast<FaultySkiv*>(self)->memory + offset, data, size);
        return ksnapi::SKIV_STATUS_OK;
    }
};

// A top component that enters the given doubles under their sub-names, and its factory:
// one software-executing target description per double.
class DoubleTop : public tq::Component {
  public:
    DoubleTop(const std::string& name, const std::vector<std::pair<std::string, FaultySkiv*>>& t)
        : tq::Component(name, nullptr) {
        for (const auto& [sub, skiv] : t) registerSKIVTarget(sub, skiv);
        bindPopulateSKIVMap();
    }
};

class DoubleFactory : public tq::BasicComponentFactory {
  public:
    void add(const std::string& sub, FaultySkiv* skiv, bool describe = true) {
        targets.emplace_back(sub, skiv);
        if (!describe) return;
        tq::TargetInfoEntry entry;
        entry.targetInfo = &record;
        entry.instanceName = sub;
        targetInfos.push_back(entry);
    }
    tq::ComponentBase* instantiate(const std::string& name, tq::SimulationContext*,
                                   const tq::Params&) override {
        return new DoubleTop(name, targets);
    }
    std::vector<std::pair<std::string, FaultySkiv*>> targets;
    ksnapi::SKIVTargetInfo_t record{0, "Double", "", "1", "", "", 0, true};
};

// The engine fixture with a subsystem "evs" and temporary files.
class EvsTest : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        enginetest::EngineTest::SetUp();
        testplatform::controlLog().clear();
        engine = &create("TestPlatform");
    }
    void TearDown() override {
        evs.reset();
        for (const std::string& f : files) std::remove(f.c_str());
        enginetest::EngineTest::TearDown();
    }

    // The subsystem over a test platform factory (kept in `factory`, owned by the subsystem).
    ExportedVirtualSubsystem& make(TestPlatformFactory* f = nullptr) {
        factory = f ? f : new TestPlatformFactory;
        evs.reset(new ExportedVirtualSubsystem("evs", factory));
        return *evs;
    }
    // The subsystem over any factory (owned by the subsystem).
    ExportedVirtualSubsystem& makeWith(tq::ComponentFactory* f) {
        evs.reset(new ExportedVirtualSubsystem("evs", f));
        return *evs;
    }
    // The engine's connection steps for the subsystem.
    void connect() {
        evs->instantiate();
        evs->configure();
        evs->init();
        evs->interconnect();
        evs->populateSkivMap();
    }
    TestPlatformTop& top() { return *factory->lastTop(); }

    std::string file(const std::string& name, const std::string& content) {
        const std::string path = ::testing::TempDir() + "evs_" + std::to_string(getpid()) + "_" +
                                 std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" + name;
        std::ofstream(path, std::ios::binary) << content;
        files.push_back(path);
        return path;
    }

    // Texts of the reports of a kind (and message type, when given).
    std::vector<std::string> texts(const std::string& kind, const std::string& type = "") const {
        std::vector<std::string> out;
        for (const enginetest::Report& r : reports.reports())
            if (r.kind == kind && (type.empty() || r.type == type)) out.push_back(r.text);
        return out;
    }
    std::vector<std::string> evsTraces() const {
        return reports.traces("ExportedVirtualSubsystem");
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const enginetest::Report& r : reports.reports())
            if (r.kind == "warning") out.push_back(r.type + ": " + r.text);
        return out;
    }

    vov::SimulationEngine* engine = nullptr;
    TestPlatformFactory* factory = nullptr;
    std::unique_ptr<ExportedVirtualSubsystem> evs;
    std::vector<std::string> files;
};

}  // namespace evstest
