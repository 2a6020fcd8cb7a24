// A 4-byte register read of a described component (its bus slave child, its "device" port and
// the decoding its register table yields) against a hand-written device that decodes with a
// switch, behind a bus slave of the same kind on the same bus (master, mapper, decoder).
// BM_Ratio times both in the same run (goal: described within 1.2x of the switch).
// BM_SecureCtrlRatio times four register reads of the secure control block, 99 registers in
// four windows, against the small component's four (goal: within 1.1x).
// BM_QubisRatio times four CPU_IDENTITY reads (a handler told the reading master) and four
// CPU1INTR_SET writes (a doorbell driving its interrupt line) of the security subsystem's
// blocks against four reads of the small component's plain register (goal: within 1.2x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/support/BestOf.h"
#include "bench/support/TlmPlatform.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "models/protection/TQB2_SecureCtrl.h"
#include "models/system/QUBIS_CPUIdentity.h"
#include "models/system/QUBIS_MessageHandlingUnit.h"
#include "runtime/ReportHandler.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(BenchTimer)

// Four registers, one with a read handler.
class Component__BenchTimer : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__BenchTimer(const char* name, tq::SimulationContext* context,
                          const tq::Params& params)
        : GeneratedComponent(name, context, params, description) {
        construct();
    }
    uint32_t load = 0, value = 0, control = 0, status = 0;
    uint32_t readValue() { return value + 1; }
};

namespace {
using T = Component__BenchTimer;
constexpr RegisterSpec kRegisters[] = {
    reg<&T::load>("LOAD", 0x0, 0x11, "Load"),
    reg<&T::value>("VALUE", 0x4, 0x22, "Value").onRead<&T::readValue>(),
    reg<&T::control>("CONTROL", 0x8, 0x33, "Control"),
    reg<&T::status>("STATUS", 0xC, 0x44, "Status").readOnly(),
};
constexpr ForcedValue kSlave[] = {{"size", "0x1000"}};
constexpr ChildSpec kChildren[] = {child("busslave", &factoryOf<&pv::BusSlave_GetFactory>, kSlave)};
}  // namespace

const ComponentDescription Component__BenchTimer::description =
    QN_DESCRIPTION(BenchTimer)
        .record("11.8.59", "Benchmark timer", "Peripheral")
        .registers(kRegisters, ReadAligned, WriteAligned, "busslave")
        .children(kChildren);

QN_DEFINE_GENERATED_COMPONENT(BenchTimer)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

namespace {

using KDR_TQB2_QXEv8M_QKT_NMS::Component__BenchTimer;
using KDR_TQB2_QXEv8M_QKT_NMS::Component__QUBIS_CPUIdentity;
using KDR_TQB2_QXEv8M_QKT_NMS::Component__QUBIS_MessageHandlingUnit;
using KDR_TQB2_QXEv8M_QKT_NMS::Component__TQB2_SecureCtrl;
using KDR_TQB2_QXEv8M_QKT_NMS::Signal_EA;

struct Simulation : tq::SimulationContext {
    Simulation() { vov_set_report_handler(vov::vov_report_handler_instance()); }
    ~Simulation() override { tq::details::SimulationSingletonRegistry::dropRegistry(this); }
    tq::SimulationEngine* getSimulationEngine() override { return nullptr; }
    ksnapi::CAInterface* getGlobalInterface() override { return nullptr; }
};

// The same registers, decoded by hand.
struct SwitchDevice {
    SwitchDevice() {
        port.read.bindMember<&SwitchDevice::read>(this);
        port.debugRead.bindMember<&SwitchDevice::read>(this);
        port.write.bindMember<&SwitchDevice::write>(this);
        port.debugWrite.bindMember<&SwitchDevice::write>(this);
    }
    uint32_t registerRead(uint32_t offset) {
        switch (offset) {
            case 0x0:
                return load;
            case 0x4:
                return value + 1;
            case 0x8:
                return control;
            case 0xC:
                return status;
            default:
                return 0;
        }
    }
    pv::Tx_Result read(pv::ReadTransaction t) {
        const int32_t w = t.log2Width();
        if (w < 0 || w > 2 || (t.address & ((uint64_t(1) << w) - 1)) != 0)
            return pv::Tx_Result::ABORT;
        return t.completeWithValue32(registerRead(static_cast<uint32_t>(t.address) & ~3u));
    }
    pv::Tx_Result write(pv::WriteTransaction t) {
        if (t.log2Width() > 2 || (t.address & 3) != 0) return pv::Tx_Result::ABORT;
        uint32_t v = 0;
        std::memcpy(&v, t.data(), t.width());
        switch (t.address) {
            case 0x0:
                load = v;
                break;
            case 0x4:
                value = v;
                break;
            case 0x8:
                control = v;
                break;
            default:
                break;
        }
        return pv::Tx_Result::OK;
    }
    pv::Device port;
    uint32_t load = 0x11, value = 0x22, control = 0x33, status = 0x44;
};

constexpr uint64_t kDescribedBase = 0x20000000;
constexpr uint64_t kSwitchBase = 0x30000000;
constexpr uint64_t kSecureBase = 0x40000000;  // the board secure block's window
constexpr uint64_t kCpuIdentityBase = 0x50000000;
constexpr uint64_t kDoorbellBase = 0x50001000;
constexpr uint64_t kCpu1IntrSet = 0x014;

// Takes the doorbell's interrupt line.
struct LineSink {
    LineSink() { port.setValue.bindMember<&LineSink::take>(this); }
    void take(tq::Signal::State s) { last = s; }
    Signal_EA port;
    tq::Signal::State last = tq::Signal::Clear;
};

uint32_t identity(void*, pv::RemapRequest& request) {
    request.bothDirections = 1;
    return 0;
}

struct Platform {
    using Modifier = pv::PVBusMapper<1, 1>;

    Platform() {
        pv::BusMasterFactory* mf = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(mf->instantiate("bench.master", nullptr, {})));
        mf->release();
        auto* pf = pv::PVBusModifier_GetFactory();
        mapper.reset(static_cast<Modifier*>(pf->instantiate("bench.map", nullptr, {})));
        pf->release();
        decoder = std::make_unique<pv::BusDecoder>("bench.dec");
        described = std::make_unique<Component__BenchTimer>("bench.timer", nullptr, tq::Params());
        tq::ComponentFactory* sf = pv::BusSlave_GetFactory();
        tq::Params slaveParams;
        slaveParams["size"] = "0x1000";
        slave.reset(sf->instantiate("bench.switch:busslave", nullptr, slaveParams));
        sf->release();
        mapper->controlPort().remap.bindFunction(nullptr, &identity);
        master->pvbus_m().connectTo(&mapper->slavePort(0));
        mapper->masterPort(0).connectTo(&decoder->slavePort());
        decoder->mapRange(kDescribedBase, kDescribedBase + 0xFFF, 0, 0xFFF)
            ->connectTo(described->getChildren()[0]->findPort("pvbus_s"));
        decoder->mapRange(kSwitchBase, kSwitchBase + 0xFFF, 0, 0xFFF)
            ->connectTo(slave->findPort("pvbus_s"));
        slave->findPort("device")->connectTo(&handWritten.port);
        secure = std::make_unique<Component__TQB2_SecureCtrl>("bench.secure_control", &simulation,
                                                              tq::Params());
        decoder->mapRange(kSecureBase, kSecureBase + 0x5FFF, 0, 0x5FFF)
            ->connectTo(secure->findPort("pvbus_secure_tqb2"));
        secure->init();
        secure->reset(0);
        tq::Params subsystem;
        subsystem["platform_type"] = "2";
        cpuIdentity = std::make_unique<Component__QUBIS_CPUIdentity>("bench.qubis_cpuidentity",
                                                                     &simulation, subsystem);
        decoder->mapRange(kCpuIdentityBase, kCpuIdentityBase + 0xFFF, 0, 0xFFF)
            ->connectTo(cpuIdentity->findPort("pvbus_s"));
        doorbell = std::make_unique<Component__QUBIS_MessageHandlingUnit>("bench.mhu0", &simulation,
                                                                          subsystem);
        decoder->mapRange(kDoorbellBase, kDoorbellBase + 0xFFF, 0, 0xFFF)
            ->connectTo(doorbell->findPort("pvbus_s"));
        doorbell->findPort("intr_out[1]")->connectTo(&line.port);
        mapper->resetPort().setValue(tq::Signal::Set);
        mapper->resetPort().setValue(tq::Signal::Clear);
        generator = master->control().createTransactionGenerator();
        // The secure control block serves privileged secure software only.
        generator->setPrivileged(true);
        generator->setNonSecure(false);
    }
    ~Platform() {
        master.reset();
        mapper.reset();
        secure->terminate();
    }

    // Four reads of one register.
    uint32_t readLoop(uint64_t address) {
        uint32_t sum = 0;
        for (int i = 0; i < 4; ++i) {
            uint32_t v = 0;
            generator->read32(address, &v);
            sum += v;
        }
        return sum;
    }
    // Four doorbell rings.
    uint32_t ringLoop() {
        uint32_t ok = 0;
        for (uint32_t i = 0; i < 4; ++i)
            ok += generator->write32(kDoorbellBase + kCpu1IntrSet, 1u << i) ? 1 : 0;
        return ok;
    }

    // The four registers once.
    uint32_t loop(uint64_t base) {
        uint32_t sum = 0;
        for (uint64_t offset = 0; offset < 16; offset += 4) {
            uint32_t v = 0;
            generator->read32(base + offset, &v);
            sum += v;
        }
        return sum;
    }

    Simulation simulation;
    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<Modifier> mapper;
    std::unique_ptr<pv::BusDecoder> decoder;
    std::unique_ptr<Component__BenchTimer> described;
    std::unique_ptr<tq::ComponentBase> slave;
    SwitchDevice handWritten;
    std::unique_ptr<Component__TQB2_SecureCtrl> secure;
    std::unique_ptr<Component__QUBIS_CPUIdentity> cpuIdentity;
    std::unique_ptr<Component__QUBIS_MessageHandlingUnit> doorbell;
    LineSink line;
    pv::TransactionGenerator* generator = nullptr;
};

Platform& platform() {
    static Platform p;
    return p;
}

void BM_DescribedRegisterRead(benchmark::State& state) {
    Platform& p = platform();
    for (auto _ : state) benchmark::DoNotOptimize(p.loop(kDescribedBase));
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_DescribedRegisterRead);

void BM_SwitchRegisterRead(benchmark::State& state) {
    Platform& p = platform();
    for (auto _ : state) benchmark::DoNotOptimize(p.loop(kSwitchBase));
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_SwitchRegisterRead);

void BM_Ratio(benchmark::State& state) {
    Platform& p = platform();
    if (p.loop(kDescribedBase) != p.loop(kSwitchBase)) {
        state.SkipWithError("the two devices disagree");
        return;
    }
    double ratio = 0;
    for (auto _ : state) {
        ratio = benchtiming::bestNs([&] { return p.loop(kDescribedBase); }, 20000) /
                benchtiming::bestNs([&] { return p.loop(kSwitchBase); }, 20000);
    }
    state.counters["described_vs_switch"] = ratio;
}
BENCHMARK(BM_Ratio)->Iterations(3);

void BM_SecureCtrlRegisterRead(benchmark::State& state) {
    Platform& p = platform();
    for (auto _ : state) benchmark::DoNotOptimize(p.loop(kSecureBase));
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_SecureCtrlRegisterRead);

void BM_SecureCtrlRatio(benchmark::State& state) {
    Platform& p = platform();
    // CTRL after reset: the block really answers.
    uint32_t ctrl = 0;
    if (!p.generator->read32(kSecureBase, &ctrl) || ctrl != 0x0001000F) {
        state.SkipWithError(
            ("the secure control block does not answer: " + std::to_string(ctrl)).c_str());
        return;
    }
    double ratio = 0;
    for (auto _ : state) {
        ratio = benchtiming::bestNs([&] { return p.loop(kSecureBase); }, 20000) /
                benchtiming::bestNs([&] { return p.loop(kDescribedBase); }, 20000);
    }
    state.counters["securectrl_vs_small"] = ratio;
}
BENCHMARK(BM_SecureCtrlRatio)->Iterations(3);

void BM_CpuIdentityRead(benchmark::State& state) {
    Platform& p = platform();
    for (auto _ : state) benchmark::DoNotOptimize(p.readLoop(kCpuIdentityBase));
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_CpuIdentityRead);

void BM_DoorbellSetWrite(benchmark::State& state) {
    Platform& p = platform();
    for (auto _ : state) benchmark::DoNotOptimize(p.ringLoop());
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_DoorbellSetWrite);

void BM_QubisRatio(benchmark::State& state) {
    Platform& p = platform();
    // The blocks really answer: the generator's master id, and a raised line.
    p.generator->setMasterId(0x3);
    if (p.readLoop(kCpuIdentityBase) != 4 * 0x3 || p.ringLoop() != 4 ||
        p.line.last != tq::Signal::Set) {
        state.SkipWithError("the security subsystem's blocks do not answer");
        return;
    }
    double identity = 0, doorbell = 0;
    for (auto _ : state) {
        const double plain = benchtiming::bestNs([&] { return p.readLoop(kDescribedBase); }, 20000);
        identity = benchtiming::bestNs([&] { return p.readLoop(kCpuIdentityBase); }, 20000) / plain;
        doorbell = benchtiming::bestNs([&] { return p.ringLoop(); }, 20000) / plain;
    }
    state.counters["cpuidentity_vs_plain"] = identity;
    state.counters["doorbell_set_vs_plain"] = doorbell;
}
BENCHMARK(BM_QubisRatio)->Iterations(3);

// The described component's four register reads against four reads on a plain TLM-2 platform.
void BM_ReadOnTlm2(benchmark::State& state) {
    platform();  // made before the kernel is elaborated for the plain platform
    benchtlm::accessLoop(state, true);
}
BENCHMARK(BM_ReadOnTlm2);
void BM_AgainstTlm2(benchmark::State& state) {
    Platform& p = platform();
    benchtlm::reportAgainstTlm(
        state, "described register", true, [&] { return p.loop(kDescribedBase); }, 4);
}
BENCHMARK(BM_AgainstTlm2)->Iterations(1);

}  // namespace
