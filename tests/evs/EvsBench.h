// What the exported-subsystem tests share: the engine fixture (a real engine on the real
// scheduler mapping, every report kept), the test platform's factory, a platform of debug
// interface doubles that misbehave on request, and temporary files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/skiv/SKIVBase.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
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
    explicit FaultySkiv(const std::string& name);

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
                                         ksnapi::if_rev_t* revisionOut) override;
    ksnapi::SKIVReturn_t SKIVXfaceGetFeatures(ksnapi::SKIVTargetFeatures_t* f) override;
    ksnapi::SKIVReturn_t SKIVMemGetSpaces(uint32_t start, uint32_t desired, uint32_t* actual,
                                          ksnapi::SKIVMemSpaceInfo_t* spaces) override;
    ksnapi::SKIVReturn_t handleXfaceBypassCommand(uint32_t length, const char* command,
                                                  uint32_t maxResponse, char* response) override;
    ksnapi::SKIVReturn_t SKIVRegRead(uint32_t n, ksnapi::SKIVReg_t* r, uint32_t* done,
                                     bool sideEffects) override;
    ksnapi::SKIVReturn_t SKIVRegWrite(uint32_t n, ksnapi::SKIVReg_t* r, uint32_t* done,
                                      bool sideEffects) override;

  private:
    static constexpr uint32_t kOneMau[32] = {1};
    static ksnapi::SKIVReturn_t read(void* self, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                     uint32_t size, bool);
    static ksnapi::SKIVReturn_t write(void* self, uint64_t, uint32_t offset, uint64_t,
                                      const uint8_t* data, uint32_t size, bool);
};

// A top component that enters the given doubles under their sub-names, and its factory:
// one software-executing target description per double.
class DoubleTop : public tq::Component {
  public:
    DoubleTop(const std::string& name, const std::vector<std::pair<std::string, FaultySkiv*>>& t);
};

class DoubleFactory : public tq::BasicComponentFactory {
  public:
    void add(const std::string& sub, FaultySkiv* skiv, bool describe = true);
    tq::ComponentBase* instantiate(const std::string& name, tq::SimulationContext*,
                                   const tq::Params&) override;
    std::vector<std::pair<std::string, FaultySkiv*>> targets;
    ksnapi::SKIVTargetInfo_t record{0, "Double", "", "1", "", "", 0, true};
};

// The engine fixture with a subsystem "evs" and temporary files.
class EvsTest : public enginetest::EngineTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The subsystem over a test platform factory (kept in `factory`, owned by the subsystem).
    ExportedVirtualSubsystem& make(TestPlatformFactory* f = nullptr);
    // The subsystem over any factory (owned by the subsystem).
    ExportedVirtualSubsystem& makeWith(tq::ComponentFactory* f);
    // The engine's connection steps for the subsystem.
    void connect();
    TestPlatformTop& top() { return *factory->lastTop(); }

    std::string file(const std::string& name, const std::string& content);

    // Texts of the reports of a kind (and message type, when given).
    std::vector<std::string> texts(const std::string& kind, const std::string& type = "") const;
    std::vector<std::string> evsTraces() const;
    std::vector<std::string> warnings() const;

    vov::SimulationEngine* engine = nullptr;
    TestPlatformFactory* factory = nullptr;
    std::unique_ptr<ExportedVirtualSubsystem> evs;
    std::vector<std::string> files;
};

}  // namespace evstest
