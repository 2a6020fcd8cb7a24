// Test bench of the engine's loading requests, listings and checkpoints: a debug target built on
// the common debug base with real registers, two memory spaces with real storage, breakpoints
// and a checkpoint; a stand-in for the engine that holds the target table and the exported
// subsystems; a capture of the reports; and a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <systemc>
#include <vector>

#include "framework/checkpoint/CheckpointBase.h"
#include "framework/skiv/SKIVBase.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/EngineCheckpoints.h"
#include "runtime/engine/EngineListings.h"
#include "runtime/engine/EngineLoadRequests.h"

namespace toolstest {

using namespace ksnapi;

// ---- Reports ----

struct Report {
    sc_core::sc_severity severity;
    std::string type;
    std::string message;
    bool operator==(const Report& o) const {
        return severity == o.severity && type == o.type && message == o.message;
    }
};
std::ostream& operator<<(std::ostream& os, const Report& r);
Report warning(const std::string& type, const std::string& message);
Report error(const std::string& type, const std::string& message);
Report info(const std::string& type, const std::string& message);

// Records warnings and errors (information too with `keepInfo`) for the life of the object.
class ReportLog {
  public:
    ReportLog();
    ~ReportLog();
    std::vector<Report> take();
    bool keepInfo = false;

  private:
    static ReportLog*& current();
    static void handle(const sc_core::sc_report& report, const sc_core::sc_actions&);
    std::vector<Report> reports_;
    sc_core::sc_report_handler_proc previous_ = nullptr;
};

// ---- Files ----

// A fresh directory below the system's temporary directory, removed with its files.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const;

  private:
    std::string path_;
};

bool fileExists(const std::string& path);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// ---- The test target ----

class TestTarget;

// The target's checkpoint: registers and the data memory as JSON in "state.json", the code
// memory as raw bytes in "code.bin".
class TargetCheckpoint : public cp::BaseCheckpoint {
  public:
    explicit TargetCheckpoint(TestTarget& target);

  protected:
    void serializeStreams(cp::StreamInterface* streams, bool restoring) override;

  private:
    TestTarget& target_;
};

// A core-like target: registers R0 (32 bits), PC (64 bits), a compound CPSR with two fields,
// a read-only DBGID and a write-only TRIGGER in the groups "Core" and "Debug"; the spaces "ram"
// (id 0) and "code" (id 1, program memory) backed by byte arrays; program breakpoints; a
// program loader; a checkpoint. Every memory read is recorded.
class TestTarget : public tq::SKIVBase {
  public:
    static constexpr uint32_t kRamSize = 0x1000;
    static constexpr uint32_t kCodeSize = 0x3000;
    static constexpr uint32_t kPCRegister = 1;

    struct Read {
        uint32_t space;
        uint64_t address;
        uint32_t units;
        bool operator==(const Read& o) const {
            return space == o.space && address == o.address && units == o.units;
        }
    };

    explicit TestTarget(const std::string& name, bool withCheckpoint = true);

    SKIVReturn_t SKIVMemRead(SKIVAddrComplete_t start, uint32_t units, uint32_t unitSize,
                             uint8_t* data, uint32_t* actual, uint8_t sideEffects) override;
    SKIVReturn_t SKIVExecLoadApplication(const char* file, bool loadData, bool verbose,
                                         const char* parameters) override;

    std::vector<uint8_t> ram, code;
    uint32_t r0 = 0x11111111, cpsr = 0x8000001F, dbgid = 0x4100, trigger = 0;
    uint64_t pc = 0;
    std::vector<Read> reads;
    uint32_t readLimit = 0;  // non-zero: a read delivers at most this many units
    bool zeroReads = false;  // reads succeed and deliver nothing
    std::vector<std::string> loaded;
    std::string loadError;  // non-empty: loading fails with this text
    tq::SKIVProtocol component;
    TargetCheckpoint checkpoint;

  private:
    void addRegister(const char* name, const char* groups, uint32_t id, uint32_t bits,
                     void* storage, uint32_t attribute, const char* description);
    void loadFile(const std::string& file) { loaded.push_back(file); }
    static SKIVReturn_t readBytes(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                  uint32_t size, bool);
    static SKIVReturn_t writeBytes(void* o, uint64_t, uint32_t offset, uint64_t,
                                   const uint8_t* data, uint32_t size, bool);
};

// ---- The engine's side ----

// Holds the target table and the exported subsystems as the engine would, and records what
// reaches the subsystems. Breakpoints and the PC are set as the engine's SKIV utilities do.
class EngineDouble : public vov::EngineLoadRequestsHost,
                     public vov::EngineListingsHost,
                     public vov::EngineCheckpointsHost {
  public:
    // Registers a target; null interface: a record without a debug interface.
    SKIVTargetInfo_t& addTarget(const std::string& instance, CAInterface* target,
                                bool executesSoftware, const char* targetName = "TestCore",
                                bool external = false);

    // ---- EngineLoadRequestsHost ----
    std::vector<std::string> subsystemNames() override;
    bool singleSubsystem() override { return single; }
    bool findSubsystemForParameter(std::string& path, std::string& subsystem) override;
    void subsystemLoadApplication(const std::string& subsystem, const std::string& path,
                                  const std::string& file) override;
    void subsystemLoadData(const std::string& subsystem, const std::string& path,
                           const std::string& file, const std::string& address) override;
    std::vector<const SKIVTargetInfo_t*> targetRecords() override;
    CAInterface* targetByInstance(const std::string& instance) override;
    CAInterface* externalTarget(const std::string& instance) override;
    bool setTargetBreakpoint(CAInterface* target, uint64_t address, bool threadGiven,
                             uint32_t threadId, std::string& error) override;
    bool setTargetPC(CAInterface* target, uint64_t address, std::string& error) override;

    // ---- EngineListingsHost, EngineCheckpointsHost ----
    CAInterface* GetTarget(uint32_t id) override;
    CAInterface* simulationInterface() override { return simulation; }
    std::map<std::string, std::string> parameterValues() override { return parameters; }

    static SKIV* skivOf(CAInterface* target);
    static std::string errorText(SKIV& skiv, SKIVReturn_t status);

    std::vector<std::string> subsystems;
    bool single = false;
    std::map<std::string, CAInterface*> byInstance, externals;
    CAInterface* simulation = nullptr;
    std::map<std::string, std::string> parameters;  // what the run's parameters are
    std::vector<std::string> calls;

  private:
    std::vector<std::unique_ptr<SKIVTargetInfo_t>> infos_;
};

}  // namespace toolstest
