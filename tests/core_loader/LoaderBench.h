// A small platform whose processor and debug access port come from the real core-model
// library through the loader: cpu0 on a decoder with 1 MiB of RAM at 0 (aliased at
// 0x10000000), a console device at 0x40000000 (+0: a byte out, +4: exit), an aborting slave on
// "ahbp_m", the clocks, and "dap" with its access port 0 on cpu0's "ahbd". The engine makes
// it as it makes any platform.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/skiv/SKIVBase.h"
#include "framework/tq/clock/ClockDivider.h"
#include "framework/tq/clock/MasterClock.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "tests/engine/EngineBench.h"

namespace coreloadertest {

constexpr uint64_t kRamSize = 0x100000;
constexpr uint64_t kRamAlias = 0x10000000;
constexpr uint64_t kConsoleBase = 0x40000000;

class Console : public tq::Component {
  public:
    Console(const std::string& name, tq::SimulationContext* context);
    pv::Bus& port() { return slave_->pvbus_s(); }
    std::string text;
    std::function<void()> onExit;

  private:
    pv::Tx_Result read(pv::ReadTransaction t);
    pv::Tx_Result write(pv::WriteTransaction t);
    pv::BusSlave* slave_ = nullptr;  // a child
    pv::Device device_;
};

class LoaderTop : public tq::Component {
  public:
    LoaderTop(const std::string& name, tq::SimulationContext* context, const tq::Params& params,
              tq::ComponentBase* engine);
    tq::ComponentBase& cpu() { return *cpu_; }
    tq::ComponentBase& dap() { return *dap_; }
    pv::BusSlave& ram() { return *ram_; }
    Console& console() { return *console_; }
    // Connections that failed, by what they were for.
    std::string failures;

  private:
    void connect(tq::Port* from, tq::Port* to, const char* what);

    tq::SKIVBase skiv_;
    tq::ComponentBase* cpu_ = nullptr;  // children
    tq::ComponentBase* dap_ = nullptr;
    std::unique_ptr<tq::MasterClock> masterClock_;
    std::unique_ptr<tq::ClockDivider> clk25MHz_, clk25kHz_;
    pv::BusDecoder* decoder_ = nullptr;
    pv::BusSlave* ram_ = nullptr;
    pv::BusSlave* ahbp_ = nullptr;
    Console* console_ = nullptr;
};

class LoaderTopFactory : public tq::BasicComponentFactory {
  public:
    LoaderTopFactory();
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;
    LoaderTop* lastTop() const { return lastTop_; }

  private:
    LoaderTop* lastTop_ = nullptr;
};

// The platform made by the engine, reset and ready to run.
class LoaderPlatform : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    LoaderTop& platform();
    // The debug interface of a component made by the library (its "ksnapi.SKIV2").
    ksnapi::SKIV& skivOf(tq::ComponentBase& component);

    enginetest::RecordingReportHandler reports;
    enginetest::RecordingController controller{&reports};
    vov::SimulationEngine* engine = nullptr;
    // Test-side peers of the platform's ports; they go after the platform.
    std::vector<std::unique_ptr<tq::Port>> peers;
    std::unique_ptr<vov::ExportedVirtualSubsystem> evs;
};

std::string firmware(const std::string& name);

}  // namespace coreloadertest
