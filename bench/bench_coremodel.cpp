// The core's interpreter on a CRC-32 loop over RAM (test firmware), in instructions per
// second, and the same loop compiled natively in this process for the ratio; a dot-product
// loop of DSP multiply-accumulates against the CRC loop.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/plugins/CPIPerClassPlugin.h"
#include "analysis/plugins/DataPrefetchPlugin.h"
#include "analysis/plugins/InstPrefetchPlugin.h"
#include "coremodel/BusMemoryPort.h"
#include "coremodel/CoreAnalysis.h"
#include "coremodel/ElfLoader.h"
#include "coremodel/ThumbCore.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "tests/coremodel/firmware/mix_kernels.h"

namespace {

// Flat RAM at 0 with host pages, and the exit word of the test output device.
class BenchMemory : public coremodel::MemoryPort {
  public:
    std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 20);
    coremodel::ThumbCore* core = nullptr;
    uint32_t exitStatus = 0;

    coremodel::AccessStatus fetch16(uint32_t a, uint16_t& v, uint32_t) override {
        if (a + 2 > ram.size()) return coremodel::AccessStatus::Error;
        std::memcpy(&v, &ram[a], 2);
        return coremodel::AccessStatus::Ok;
    }
    coremodel::AccessStatus read(uint32_t a, unsigned size, uint32_t& v, uint32_t) override {
        if (a >= ram.size() || ram.size() - a < size) return coremodel::AccessStatus::Error;
        v = 0;
        std::memcpy(&v, &ram[a], size);
        return coremodel::AccessStatus::Ok;
    }
    coremodel::AccessStatus write(uint32_t a, unsigned size, uint32_t v, uint32_t) override {
        if (a == 0x40000004u) {
            exitStatus = v;
            core->requestStop();
            return coremodel::AccessStatus::Ok;
        }
        if (a == 0x40000000u) return coremodel::AccessStatus::Ok;
        if (a >= ram.size() || ram.size() - a < size) return coremodel::AccessStatus::Error;
        std::memcpy(&ram[a], &v, size);
        return coremodel::AccessStatus::Ok;
    }
    uint8_t* hostPage(uint32_t page, bool, uint32_t) override {
        return page < ram.size() ? &ram[page] : nullptr;
    }
};

// The firmware's loop, natively.
uint32_t nativeCrcLoop() {
    static uint8_t buffer[65536];
    static uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    for (uint32_t i = 0; i < sizeof buffer; ++i) buffer[i] = uint8_t(i * 131u + 7u);
    benchmark::ClobberMemory();
    uint32_t crc = 0;
    for (int round = 0; round < 16; ++round) {
        uint32_t c = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < sizeof buffer; ++i) c = table[(c ^ buffer[i]) & 0xFF] ^ (c >> 8);
        crc ^= c ^ 0xFFFFFFFFu;
    }
    return crc;
}

struct Run {
    bool ok = false;
    uint64_t instructions = 0;
    uint32_t result = 0;
    double seconds = 0;
};

// How the core runs the loop: bare (no exception model), reset into the exception model
// with nothing enabled, with SysTick at 1 kHz and 64 enabled lines that never pend, or reset
// and then in Non-secure state under the SAU and an attribution port, or reset with the MPU
// enabled and all 8 regions in use; SysTick every 100 cycles, with or without the MPU and an
// unprivileged thread.
enum class Sources {
    Bare,
    None,
    SysTickAndLines,
    NonSecure,
    Mpu,
    SysTickEvery100,
    MpuUnprivileged,
    MpuUnprivilegedEvery100
};

// An attribution port that says Non-secure everywhere, counting its reads.
struct AllNonSecure : coremodel::AttributionPort {
    uint64_t reads = 0;
    bool readRegion(uint32_t, coremodel::AttributionRegion& region) override {
        ++reads;
        region = {0, 0xFFFFFFFFu, 0x300};
        return true;
    }
};

enum class Prefetcher { None, Instructions, Data };

Run runFirmware(Sources sources = Sources::Bare, const char* path = QN_COREMODEL_BENCH_FIRMWARE,
                tq::CpiPluginHandlerInterface* cpi = nullptr,
                Prefetcher prefetcher = Prefetcher::None) {
    Run r;
    BenchMemory memory;
    coremodel::ThumbCore core(memory);
    memory.core = &core;
    core.setCpiHandler(cpi);
    // The plug-ins' handlers over the processor's presence tables, as the attachment gives them.
    coremodel::CoreAnalysis analysis(core, "bench.cpu0");
    InstPrefetchPlugin instPlugin;
    DataPrefetchPlugin dataPlugin("bench.DataPrefetch", {});
    std::unique_ptr<InstPrefetchHandlerInterface, void (*)(InstPrefetchHandlerInterface*)> inst(
        nullptr, [](InstPrefetchHandlerInterface* h) { h->Release(); });
    std::unique_ptr<DataPrefetchHandlerInterface> data;
    if (prefetcher == Prefetcher::Instructions) {
        inst.reset(instPlugin.CreateHandler(analysis.instructionCache(),
                                            coremodel::AnalysisAttachment::kInstPrefetchDepth, 0,
                                            coremodel::AnalysisAttachment::kLineLength));
        analysis.attachInstPrefetch(inst.get());
    } else if (prefetcher == Prefetcher::Data) {
        data.reset(dataPlugin.CreateHandler(analysis.dataCache()));
        data->Reset();
        analysis.attachDataPrefetch(data.get());
    }
    AllNonSecure idau;
    if (sources == Sources::NonSecure) core.setAttributionPort(&idau);
    auto load = coremodel::loadElfFile(path, memory);
    if (!load.ok) {
        std::fprintf(stderr, "%s\n", load.error.c_str());
        return r;
    }
    if (sources == Sources::Bare) {
        core.setReg(15, load.entry);
    } else {
        // A vector table of our own: the loop's entry, and a SysTick handler that returns.
        constexpr uint32_t table = 0xF0000, stub = 0xF0100;
        auto word = [&](uint32_t a, uint32_t v) { std::memcpy(&memory.ram[a], &v, 4); };
        word(table, 0x100000);
        word(table + 4, load.entry | 1);
        word(table + 4 * 15, stub | 1);
        word(stub, 0x4770);  // bx lr
        coremodel::CoreSystemConfig config;
        config.numIrq = 64;
        config.initVtor = table;
        config.coreClockHz = 100000000;
        config.stclkHz = 25000;
        core.configure(config);
        core.reset();
        if (sources == Sources::SysTickAndLines) {
            core.debugWriteSystem(0xE000E014u, 24);  // 25 kHz / 25: 1 kHz
            core.debugWriteSystem(0xE000E018u, 0);
            core.debugWriteSystem(0xE000E010u, 3);
            core.debugWriteSystem(0xE000E100u, 0xFFFFFFFFu);
            core.debugWriteSystem(0xE000E104u, 0xFFFFFFFFu);
        }
        if (sources == Sources::SysTickEvery100 || sources == Sources::MpuUnprivilegedEvery100) {
            // On the processor clock: a wrap, and an interrupt, every 100 cycles.
            core.debugWriteSystem(0xE000E014u, 99);
            core.debugWriteSystem(0xE000E018u, 0);
            core.debugWriteSystem(0xE000E010u, 7);
        }
        const bool unprivileged =
            sources == Sources::MpuUnprivileged || sources == Sources::MpuUnprivilegedEvery100;
        if (sources == Sources::Mpu || unprivileged) {
            // The RAM in seven regions of mixed permissions, the device in the eighth; no
            // background map.
            struct Region {
                uint32_t base, limit, rbar, rlar;
            };
            const Region regions[8] = {
                {0x00000, 0x3FFFF, 0x2, 0x1},  // code: read-write, any privilege
                {0x40000, 0x7FFFF, 0x3, 0x1},  // execute-never
                {0x80000, 0xBFFFF, 0x3, 0x1},
                {0xC0000, 0xEFFFF, 0x1, 0x1},  // privileged only
                {0xF0000, 0xF0FFF, 0x4, 0x1},  // the vector table: read-only
                {0xF1000, 0xFEFFF, 0x1, 0x1},
                {0xFF000, 0xFFFFF, 0x3, 0x1},        // the stack's top
                {0x40000000, 0x40000FFF, 0x3, 0x3},  // the device: Device memory
            };
            core.debugWriteSystem(0xE000EDC0u, 0x00FFu);  // MAIR0: Normal, Device
            for (unsigned n = 0; n < 8; ++n) {
                core.debugWriteSystem(0xE000ED98u, n);
                core.debugWriteSystem(0xE000ED9Cu, regions[n].base | regions[n].rbar);
                core.debugWriteSystem(0xE000EDA0u, (regions[n].limit & ~31u) | regions[n].rlar);
            }
            core.debugWriteSystem(0xE000ED94u, 1);
        }
        if (unprivileged) core.setSystemRegister(coremodel::kBankedCONTROL, 1);  // nPRIV
        if (sources == Sources::NonSecure) {
            // The RAM and the device in SAU regions of their own, then Non-secure state.
            core.debugWriteSystem(0xE000EDD8u, 0);
            core.debugWriteSystem(0xE000EDDCu, 0);
            core.debugWriteSystem(0xE000EDE0u, 0x000FFFE1u);
            core.debugWriteSystem(0xE000EDD8u, 1);
            core.debugWriteSystem(0xE000EDDCu, 0x40000000u);
            core.debugWriteSystem(0xE000EDE0u, 0x40000FE1u);
            core.debugWriteSystem(0xE000EDD0u, 1);
            core.setNonSecure(true);
            core.restartAt(load.entry);
        }
    }
    auto t0 = std::chrono::steady_clock::now();
    auto status = core.run(uint64_t(1) << 40);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.ok = status == coremodel::RunStatus::Stopped;
    if (!r.ok) std::fprintf(stderr, "run ended: %s\n", core.faultText().c_str());
    r.instructions = core.instructionCount();
    r.result = memory.exitStatus;
    analysis.attachInstPrefetch(nullptr);
    analysis.attachDataPrefetch(nullptr);
    return r;
}

// The same loop with the core's memory on the bus: a bus master, a decoder, a RAM slave that
// grants direct access, and a device slave for the exit word.
struct BusRig {
    BusRig() {
        pv::BusMasterFactory* factory = pv::BusMaster_GetFactory();
        master.reset(
            static_cast<pv::BusMaster*>(factory->instantiate("bench.master", nullptr, {})));
        factory->release();
        ram = std::make_unique<pv::BusSlave>("bench.ram", nullptr, 1u << 20, 3);
        device = std::make_unique<pv::BusSlave>("bench.device", nullptr, 0x1000, 2);
        ram->setAccess(0, 1u << 20, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        device->setAccess(0, 0x1000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
        devicePort.read.bindMember<&BusRig::deviceRead>(this);
        devicePort.write.bindMember<&BusRig::deviceWrite>(this);
        devicePort.debugRead.bindMember<&BusRig::deviceRead>(this);
        devicePort.debugWrite.bindMember<&BusRig::deviceWrite>(this);
        device->device().connectTo(&devicePort);
        master->pvbus_m().connectTo(&decoder.slavePort());
        decoder.mapRange(0, (1u << 20) - 1, 0, (1u << 20) - 1)->connectTo(&ram->pvbus_s());
        decoder.mapRange(0x40000000, 0x40000FFF, 0, 0xFFF)->connectTo(&device->pvbus_s());
        data = std::make_unique<coremodel::GeneratorDataPath>(*master, 0);
        port = std::make_unique<coremodel::BusMemoryPort>(*master, *data, 0);
        data->setObserver(port.get());
    }
    ~BusRig() {
        port.reset();
        data.reset();
        master.reset();
    }
    pv::Tx_Result deviceRead(pv::ReadTransaction t) {
        if (t.data()) std::memset(t.data(), 0, t.width());
        return pv::Tx_Result::OK;
    }
    pv::Tx_Result deviceWrite(pv::WriteTransaction t) {
        if (t.getAddress() == 4 && t.data()) {
            std::memcpy(&exitStatus, t.data(), 4);
            if (core) core->requestStop();
        }
        return pv::Tx_Result::OK;
    }
    pv::BusDecoder decoder{"bench.decoder"};
    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<pv::BusSlave> ram, device;
    pv::Device devicePort;
    std::unique_ptr<coremodel::GeneratorDataPath> data;
    std::unique_ptr<coremodel::BusMemoryPort> port;
    coremodel::ThumbCore* core = nullptr;
    uint32_t exitStatus = 0;
};

Run runOnTheBus() {
    Run r;
    BusRig rig;
    coremodel::ThumbCore core(*rig.port);
    rig.core = &core;
    rig.port->setCore(&core);
    auto load = coremodel::loadElfFile(QN_COREMODEL_BENCH_FIRMWARE, *rig.port);
    if (!load.ok) {
        std::fprintf(stderr, "%s\n", load.error.c_str());
        return r;
    }
    core.setReg(15, load.entry);
    auto t0 = std::chrono::steady_clock::now();
    auto status = core.run(uint64_t(1) << 40);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.ok = status == coremodel::RunStatus::Stopped;
    if (!r.ok) std::fprintf(stderr, "run ended: %s\n", core.faultText().c_str());
    r.instructions = core.instructionCount();
    r.result = rig.exitStatus;
    return r;
}

// Flat memory and the bus alternated in one measurement: MIPS on the bus and the ratio of the
// best times (the core holds the RAM's direct-access pages, so the bus should cost nothing
// per access).
void BM_CoreCrc32LoopOnTheBus(benchmark::State& state) {
    double flat = 1e9, bus = 1e9;
    uint64_t instructions = 0;
    for (auto _ : state) {
        Run a = runFirmware();
        Run b = runOnTheBus();
        if (!a.ok || !b.ok || a.result != b.result || a.instructions != b.instructions) {
            state.SkipWithError("the runs differ");
            return;
        }
        flat = std::min(flat, a.seconds);
        bus = std::min(bus, b.seconds);
        instructions = b.instructions;
    }
    state.counters["MIPS"] = double(instructions) / bus / 1e6;
    state.counters["bus_over_flat"] = bus / flat;
}
BENCHMARK(BM_CoreCrc32LoopOnTheBus)->Unit(benchmark::kMillisecond)->Iterations(10);

// A loop of stores (two words, a byte and a halfword, then two flag-setting ALU ops and a
// branch) on the bus, its stores to a page of their own or to the second half of the page the
// loop runs from (no decoded instruction there). `slice`: the run goes in runs of that many
// instructions, as the board's quantum makes it (0: one run).
Run runStoreLoop(bool besideCode, uint64_t slice) {
    constexpr uint32_t code = 0x1000, beside = 0x1800, apart = 0x3000;
    constexpr uint32_t iterations = 2000000;
    // str r1,[r0]; str r1,[r0,#4]; strb r1,[r0,#8]; strh r1,[r0,#12]; adds r1,#1; subs r2,#1;
    // bne the first; str r2,[r3] (the exit word); b .
    const uint16_t loop[] = {0x6001, 0x6041, 0x7201, 0x8181, 0x3101,
                             0x3A01, 0xD1F8, 0x601A, 0xE7FE};
    Run r;
    BusRig rig;
    coremodel::ThumbCore core(*rig.port);
    rig.core = &core;
    rig.port->setCore(&core);
    if (!rig.port->debugWrite(code, reinterpret_cast<const uint8_t*>(loop), sizeof loop)) return r;
    core.setReg(0, besideCode ? beside : apart);
    core.setReg(1, 0);
    core.setReg(2, iterations);
    core.setReg(3, 0x40000004u);
    core.setReg(15, code);
    auto t0 = std::chrono::steady_clock::now();
    coremodel::RunStatus status;
    do {
        status = core.run(slice ? slice : uint64_t(1) << 40);
    } while (status == coremodel::RunStatus::LimitReached);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.ok = status == coremodel::RunStatus::Stopped;
    r.instructions = core.instructionCount();
    r.result = rig.exitStatus;
    return r;
}

// Stores next to decoded code against the same stores to a page without any, alternated: the
// ratio of the best times, in one run and in runs of 10000 instructions (the board's default
// quantum, after each of which the code page is watched again for other masters). A store to a
// page holding code but not onto an instruction should cost little more than one elsewhere.
void BM_CoreStoreBesideCode(benchmark::State& state) {
    double apart = 1e9, beside = 1e9, apartSliced = 1e9, besideSliced = 1e9;
    uint64_t instructions = 0;
    for (auto _ : state) {
        const Run a = runStoreLoop(false, 0), b = runStoreLoop(true, 0);
        const Run c = runStoreLoop(false, 10000), d = runStoreLoop(true, 10000);
        if (!a.ok || !b.ok || !c.ok || !d.ok || a.instructions != b.instructions ||
            c.instructions != a.instructions || d.instructions != a.instructions) {
            state.SkipWithError("the runs differ");
            return;
        }
        instructions = a.instructions;
        apart = std::min(apart, a.seconds);
        beside = std::min(beside, b.seconds);
        apartSliced = std::min(apartSliced, c.seconds);
        besideSliced = std::min(besideSliced, d.seconds);
    }
    state.counters["MIPS"] = double(instructions) / apart / 1e6;
    state.counters["beside_over_apart"] = beside / apart;
    state.counters["sliced_beside_over_apart"] = besideSliced / apartSliced;
}
BENCHMARK(BM_CoreStoreBesideCode)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_CoreCrc32Loop(benchmark::State& state) {
    uint64_t instructions = 0;
    double seconds = 0;
    for (auto _ : state) {
        Run r = runFirmware();
        if (!r.ok) {
            state.SkipWithError("firmware did not run");
            return;
        }
        instructions += r.instructions;
        seconds += r.seconds;
        benchmark::DoNotOptimize(r.result);
    }
    state.counters["MIPS"] = double(instructions) / seconds / 1e6;
    state.SetItemsProcessed(int64_t(instructions));
}
BENCHMARK(BM_CoreCrc32Loop)->Unit(benchmark::kMillisecond);

void BM_NativeCrc32Loop(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nativeCrcLoop());
}
BENCHMARK(BM_NativeCrc32Loop)->Unit(benchmark::kMillisecond);

// Both in one measurement: the interpreted run's time over the native one's, and a check
// that both computed the same CRC.
void BM_CoreToNativeRatio(benchmark::State& state) {
    double core = 0, native = 0;
    for (auto _ : state) {
        Run r = runFirmware();
        auto t0 = std::chrono::steady_clock::now();
        uint32_t n = nativeCrcLoop();
        native += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        core += r.seconds;
        if (!r.ok || r.result != n) {
            state.SkipWithError("interpreted and native results differ");
            return;
        }
    }
    state.counters["slowdown"] = core / native;
}
BENCHMARK(BM_CoreToNativeRatio)->Unit(benchmark::kMillisecond);

// A CPI handler of the plug-in over sixteen Wendle classes (a CPU type's table as a
// description file gives it), made as the processor's attachment makes it.
struct CpiRig {
    std::string file = "/tmp/bench_coremodel_" + std::to_string(::getpid()) + ".cpi";
    std::unique_ptr<CPIPerClassPlugin> plugin;
    std::unique_ptr<CPIPluginInterface> cpi;
    tq::CpiPluginHandlerInterface* handler = nullptr;

    CpiRig() {
        std::string text;
        // Eight 16-bit classes by the top five bits, eight 32-bit ones by the first halfword's.
        for (unsigned i = 0; i < 8; ++i) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "DefineClass N%u Mask=0xF800 Value=0x%04X ISet=Wendle\n"
                          "DefineCpi N%u ISet=Wendle Cpi=%u\n",
                          i, (i + 4) << 11, i, i + 1);
            text += line;
            std::snprintf(line, sizeof line,
                          "DefineClass W%u Mask=0xFFF00000 Value=0x%08X ISet=Wendle\n"
                          "DefineCpi W%u ISet=Wendle Cpi=%u.5\n",
                          i, 0xF8000000u | i << 20, i, i + 1);
            text += line;
        }
        text += "Defaults ISet=* Cpi=1\n";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
        ksnapi::SKIVParameterValue_t value(0, ksnapi::SKIV_PARAM_STRING, 0, file.c_str());
        std::ostringstream lines;  // the plug-in's report lines, not the bench's
        CPIPerClass::Utils::StreamRedirect quiet(lines, lines);
        plugin = std::make_unique<CPIPerClassPlugin>("CPIPerClass", 1, &value);
        cpi.reset(plugin->create());
        if (cpi) handler = cpi->CreateHandler("bench.cpu0", "ZYL_Veltra-QXEv8M");
    }
    ~CpiRig() {
        if (cpi) cpi->ReleaseHandler(handler);
        std::remove(file.c_str());
    }
};

// A loop (by default the CRC loop, a load per byte of a 64 KiB buffer) with a CPI handler or a
// prefetcher attached against the same loop without, alternated in one measurement: the ratio of
// the best times.
void attachedAgainstPlain(benchmark::State& state, tq::CpiPluginHandlerInterface* cpi,
                          Prefetcher prefetcher,
                          const char* firmware = QN_COREMODEL_BENCH_FIRMWARE) {
    double plain = 1e9, with = 1e9;
    for (auto _ : state) {
        Run a = runFirmware(Sources::Bare, firmware);
        Run b = runFirmware(Sources::Bare, firmware, cpi, prefetcher);
        if (!a.ok || !b.ok || a.result != b.result || a.instructions != b.instructions) {
            state.SkipWithError("the runs differ");
            return;
        }
        plain = std::min(plain, a.seconds);
        with = std::min(with, b.seconds);
    }
    state.counters["with_over_without"] = with / plain;
}

void BM_CoreCrc32LoopWithCpiHandler(benchmark::State& state) {
    CpiRig rig;
    if (!rig.handler) {
        state.SkipWithError("the CPI file did not load");
        return;
    }
    attachedAgainstPlain(state, rig.handler, Prefetcher::None);
}
BENCHMARK(BM_CoreCrc32LoopWithCpiHandler)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CoreCrc32LoopWithInstPrefetch(benchmark::State& state) {
    attachedAgainstPlain(state, nullptr, Prefetcher::Instructions);
}
BENCHMARK(BM_CoreCrc32LoopWithInstPrefetch)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CoreCrc32LoopWithDataPrefetch(benchmark::State& state) {
    attachedAgainstPlain(state, nullptr, Prefetcher::Data);
}
BENCHMARK(BM_CoreCrc32LoopWithDataPrefetch)->Unit(benchmark::kMillisecond)->Iterations(10);

// The load/store loop (copybench.elf: word reads of one 32 KiB buffer and writes of another).
void BM_CoreLoadStoreLoopWithDataPrefetch(benchmark::State& state) {
    attachedAgainstPlain(state, nullptr, Prefetcher::Data, QN_COREMODEL_BENCH_LOADSTORE_FIRMWARE);
}
BENCHMARK(BM_CoreLoadStoreLoopWithDataPrefetch)->Unit(benchmark::kMillisecond)->Iterations(10);

// The loop with SysTick at 1 kHz and 64 enabled idle lines against the same loop with no
// exception source, alternated in one measurement: the ratio of the best times.
void BM_ExceptionSourcesCost(benchmark::State& state) {
    double quiet = 1e9, busy = 1e9, bare = 1e9;
    for (auto _ : state) {
        Run a = runFirmware(Sources::None);
        Run b = runFirmware(Sources::SysTickAndLines);
        Run c = runFirmware(Sources::Bare);
        if (!a.ok || !b.ok || !c.ok || a.result != b.result || a.result != c.result) {
            state.SkipWithError("the runs differ");
            return;
        }
        quiet = std::min(quiet, a.seconds);
        busy = std::min(busy, b.seconds);
        bare = std::min(bare, c.seconds);
        state.counters["ticks_instructions"] = double(b.instructions - a.instructions);
    }
    state.counters["sources_over_none"] = busy / quiet;
    state.counters["none_over_bare"] = quiet / bare;
}
BENCHMARK(BM_ExceptionSourcesCost)->Unit(benchmark::kMillisecond)->Iterations(15);

// The loop run with `other` against the same loop with no exception source, alternated in one
// measurement: the ratio of the best times goes to `counter`.
void bestTimesAgainstPlain(benchmark::State& state, Sources other, const char* counter) {
    double plain = 1e9, with = 1e9;
    for (auto _ : state) {
        Run a = runFirmware(Sources::None);
        Run b = runFirmware(other);
        if (!a.ok || !b.ok || a.result != b.result) {
            state.SkipWithError("the runs differ");
            return;
        }
        plain = std::min(plain, a.seconds);
        with = std::min(with, b.seconds);
    }
    state.counters[counter] = with / plain;
}

// The loop in Non-secure state under the SAU and an attribution port against the same loop in
// Secure state without attribution (the attribution is looked at per page, so it should cost
// nothing per instruction).
void BM_SecurityAttributionCost(benchmark::State& state) {
    bestTimesAgainstPlain(state, Sources::NonSecure, "ns_over_secure");
}
BENCHMARK(BM_SecurityAttributionCost)->Unit(benchmark::kMillisecond)->Iterations(15);

// The loop with the MPU enabled and 8 regions against the same loop with the MPU off (the
// regions are looked at when a page is first used, so they should cost nothing per access).
void BM_MpuCost(benchmark::State& state) {
    bestTimesAgainstPlain(state, Sources::Mpu, "mpu_over_off");
}
BENCHMARK(BM_MpuCost)->Unit(benchmark::kMillisecond)->Iterations(15);

// ---- MPU context switches ----
//
// An RTOS-like loop (firmware/mpuswitch.c): two unprivileged tasks, switched every thousand
// instructions or so by a supervisor call whose handler writes the next task's four regions
// (RNR, then RBAR and RLAR of regions 4 to 7 through the aliases), the MPU on. Against the
// same loop writing those values to RAM (the MPU keeping both tasks' pages open there): the
// ratio of the best times (goal: at least 0.6). The bench checks that after the MPU run the
// MPU's regions 4 to 6 hold the last task's pages and after the other the first task's (the
// set-up's), that the MPU was on in both, and that both ran the same loop (to within its
// set-up) to the same result.
struct SwitchRun {
    bool ok = false;
    uint64_t instructions = 0;
    uint32_t result = 0;
    double seconds = 0;
    uint32_t ctrl = 0;
    uint32_t regions[4][2] = {};  // RBAR and RLAR of regions 4 to 7 at the end
};

SwitchRun runSwitches(const char* elf) {
    SwitchRun r;
    BenchMemory memory;
    coremodel::ThumbCore core(memory);
    memory.core = &core;
    const std::string path = std::string(QN_COREMODEL_BENCH_LAYOUTS_DIR) + "/" + elf;
    auto load = coremodel::loadElfFile(path, memory);
    if (!load.ok) {
        std::fprintf(stderr, "%s\n", load.error.c_str());
        return r;
    }
    constexpr uint32_t table = 0xF0000;
    auto word = [&](uint32_t a, uint32_t v) { std::memcpy(&memory.ram[a], &v, 4); };
    word(table, 0x100000);
    word(table + 4, load.entry | 1);
    coremodel::CoreSystemConfig config;
    config.numIrq = 64;
    config.initVtor = table;
    config.coreClockHz = 100000000;
    config.stclkHz = 25000;
    core.configure(config);
    core.reset();
    core.debugWriteSystem(0xE000EDC0u, 0xFFu);  // MAIR0 attribute 0: Normal memory
    core.debugWriteSystem(0xE000ED94u, 5);      // ENABLE | PRIVDEFENA
    auto t0 = std::chrono::steady_clock::now();
    // In runs of 10000 instructions, as the board's default quantum gives them.
    coremodel::RunStatus status = coremodel::RunStatus::LimitReached;
    while (status == coremodel::RunStatus::LimitReached) status = core.run(10000);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.ok = status == coremodel::RunStatus::Stopped;
    if (!r.ok) std::fprintf(stderr, "run ended: %s\n", core.faultText().c_str());
    r.instructions = core.instructionCount();
    r.result = memory.exitStatus;
    core.debugReadSystem(0xE000ED94u, r.ctrl);
    for (unsigned n = 0; n < 4; ++n) {
        core.debugWriteSystem(0xE000ED98u, 4 + n);
        core.debugReadSystem(0xE000ED9Cu, r.regions[n][0]);
        core.debugReadSystem(0xE000EDA0u, r.regions[n][1]);
    }
    return r;
}

void BM_MpuContextSwitches(benchmark::State& state) {
    double sram = 1e9, mpu = 1e9;
    uint64_t instructions = 0;
    for (auto _ : state) {
        const SwitchRun a = runSwitches("mpuswitch_sram.elf");
        const SwitchRun b = runSwitches("mpuswitch.elf");
        // The same loop: only the address of the register block is set up differently.
        const uint64_t apart = a.instructions > b.instructions ? a.instructions - b.instructions
                                                               : b.instructions - a.instructions;
        if (!a.ok || !b.ok || a.result != b.result || apart > 100) {
            std::fprintf(stderr,
                         "RAM run: %s, %llu instructions, result %x; MPU run: %s, %llu, %x\n",
                         a.ok ? "ok" : "failed", (unsigned long long)a.instructions, a.result,
                         b.ok ? "ok" : "failed", (unsigned long long)b.instructions, b.result);
            state.SkipWithError("the runs failed or differ");
            return;
        }
        bool regionsSet = (b.ctrl & 1) && (a.ctrl & 1);
        for (unsigned n = 0; n < 4; ++n)
            regionsSet = regionsSet && (a.regions[n][1] & 1) && (b.regions[n][1] & 1);
        // The tasks' own pages differ; the shared page is the same for both.
        for (unsigned n = 0; n < 3; ++n)
            regionsSet = regionsSet && a.regions[n][0] != b.regions[n][0];
        if (!regionsSet) {
            state.SkipWithError("the MPU run did not leave the tasks' regions in the MPU");
            return;
        }
        sram = std::min(sram, a.seconds);
        mpu = std::min(mpu, b.seconds);
        instructions = b.instructions;
    }
    state.counters["sram_MIPS"] = double(instructions) / sram / 1e6;
    state.counters["switches"] = 20001;  // the image's SWITCHES (bench/firmware/mpuswitch.c): odd,
                                         // which the regions checked above show
    state.counters["mpu_MIPS"] = double(instructions) / mpu / 1e6;
    state.counters["mpu_over_sram"] = sram / mpu;
}
BENCHMARK(BM_MpuContextSwitches)->Unit(benchmark::kMillisecond)->Iterations(9);

// ---- An RTOS MPU port's context switches ----
//
// Two unprivileged tasks (firmware/mpuport.c) switched every thousand instructions or so by a
// supervisor call whose handler updates the MPU as an RTOS's MPU port does: MPU_CTRL with
// ENABLE clear, MAIR0, RNR = 4 and the next task's four RBAR/RLAR pairs by one STM through the
// alias registers (with 16 regions the same for RNR = 8 and 12), MPU_CTRL with ENABLE set
// again. On the bus, as on the board, against the same loop storing those values to RAM (the
// MPU keeping both tasks' pages open there): the ratio of the best times (goal: at least
// 0.8). Each image checks itself and ends with bit 31 of its status set if a check failed:
// each round its task is unprivileged, every 32nd round the task's read of the other task's
// buffer is refused by the MPU (in RAM's run, not), the switches are counted, and at the end
// the MPU holds the running task's regions (in RAM's run, the first's) and is on. Both runs
// must reach the same checksum.
struct PortRun {
    bool ok = false;
    uint64_t instructions = 0;
    uint32_t result = 0;
    double seconds = 0;
};

PortRun runPortSwitches(const std::string& elf, unsigned regions) {
    PortRun r;
    BusRig rig;
    coremodel::ThumbCore core(*rig.port);
    rig.core = &core;
    rig.port->setCore(&core);
    const std::string path = std::string(QN_COREMODEL_BENCH_LAYOUTS_DIR) + "/" + elf;
    auto load = coremodel::loadElfFile(path, *rig.port);
    if (!load.ok) {
        std::fprintf(stderr, "%s\n", load.error.c_str());
        return r;
    }
    coremodel::CoreSystemConfig config;
    config.numIrq = 16;
    config.initVtor = 0;
    config.coreClockHz = 100000000;
    config.stclkHz = 25000;
    core.configure(config);
    core.setMpuRegions(regions);
    core.reset();
    auto t0 = std::chrono::steady_clock::now();
    // In runs of 10000 instructions, as the board's default quantum gives them.
    coremodel::RunStatus status = coremodel::RunStatus::LimitReached;
    while (status == coremodel::RunStatus::LimitReached) status = core.run(10000);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.instructions = core.instructionCount();
    r.result = rig.exitStatus;
    r.ok = status == coremodel::RunStatus::Stopped && !(r.result & 0x80000000u);
    if (!r.ok)
        std::fprintf(stderr, "%s: run ended (%s), status 0x%x\n", elf.c_str(),
                     core.faultText().c_str(), r.result);
    return r;
}

void BM_MpuPortContextSwitches(benchmark::State& state) {
    const unsigned regions = unsigned(state.range(0));
    const std::string name = "mpuport" + std::to_string(regions);
    double sram = 1e9, mpu = 1e9;
    uint64_t instructions = 0;
    for (auto _ : state) {
        const PortRun a = runPortSwitches(name + "_sram.elf", regions);
        const PortRun b = runPortSwitches(name + ".elf", regions);
        if (!a.ok || !b.ok || a.result != b.result) {
            std::fprintf(stderr, "RAM run: %s, result 0x%x; MPU run: %s, 0x%x\n",
                         a.ok ? "ok" : "failed", a.result, b.ok ? "ok" : "failed", b.result);
            state.SkipWithError("a run failed its checks, or the runs differ");
            return;
        }
        sram = std::min(sram, a.seconds);
        mpu = std::min(mpu, b.seconds);
        instructions = b.instructions;
    }
    state.counters["switches"] = 19998;  // the image checks its count (firmware/mpuport.c)
    state.counters["sram_MIPS"] = double(instructions) / sram / 1e6;
    state.counters["mpu_MIPS"] = double(instructions) / mpu / 1e6;
    state.counters["mpu_over_sram"] = sram / mpu;
}
BENCHMARK(BM_MpuPortContextSwitches)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(9);

// The loop with SysTick interrupting every 100 cycles (an empty handler) against the same loop
// with none, alternated in one measurement: the ratio of the MIPS, and the host time one
// exception's entry and return cost beyond the instructions of its handler.
void exceptionsAgainstPlain(benchmark::State& state, Sources without, Sources every100) {
    double plain = 1e9, with = 1e9;
    uint64_t plainInstructions = 0, withInstructions = 0;
    for (auto _ : state) {
        Run a = runFirmware(without);
        Run b = runFirmware(every100);
        if (!a.ok || !b.ok || a.result != b.result) {
            state.SkipWithError("the runs differ");
            return;
        }
        plain = std::min(plain, a.seconds);
        with = std::min(with, b.seconds);
        plainInstructions = a.instructions;
        withInstructions = b.instructions;
    }
    const double plainMips = double(plainInstructions) / plain / 1e6;
    const double withMips = double(withInstructions) / with / 1e6;
    const double exceptions = double(withInstructions) / 100;
    state.counters["MIPS"] = withMips;
    state.counters["plain_MIPS"] = plainMips;
    state.counters["with_over_plain_MIPS"] = withMips / plainMips;
    // The handler's instructions at the plain rate; the rest is entry and return.
    const double handlerSeconds = double(withInstructions - plainInstructions) / (plainMips * 1e6);
    state.counters["us_per_exception"] = (with - plain - handlerSeconds) / exceptions * 1e6;
}

void BM_ExceptionEvery100Cycles(benchmark::State& state) {
    exceptionsAgainstPlain(state, Sources::None, Sources::SysTickEvery100);
}
BENCHMARK(BM_ExceptionEvery100Cycles)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same from an unprivileged thread with the MPU on (8 regions), against the same loop
// there without SysTick, alternated with the privileged pair: each one's host time per
// exception beyond its handler's instructions, and their ratio.
void BM_ExceptionEvery100CyclesUnprivilegedMpu(benchmark::State& state) {
    const Sources runs[4] = {Sources::None, Sources::SysTickEvery100, Sources::MpuUnprivileged,
                             Sources::MpuUnprivilegedEvery100};
    double best[4] = {1e9, 1e9, 1e9, 1e9};
    uint64_t instructions[4] = {};
    for (auto _ : state) {
        for (unsigned k = 0; k < 4; ++k) {
            Run r = runFirmware(runs[k]);
            if (!r.ok) {
                state.SkipWithError("firmware did not run");
                return;
            }
            best[k] = std::min(best[k], r.seconds);
            instructions[k] = r.instructions;
        }
    }
    auto perException = [&](unsigned plain, unsigned with) {
        const double plainRate = double(instructions[plain]) / best[plain];
        const double handler = double(instructions[with] - instructions[plain]) / plainRate;
        return (best[with] - best[plain] - handler) / (double(instructions[with]) / 100) * 1e6;
    };
    const double privileged = perException(0, 1), unprivileged = perException(2, 3);
    state.counters["us_per_exception"] = unprivileged;
    state.counters["privileged_us_per_exception"] = privileged;
    state.counters["unprivileged_mpu_over_privileged"] = unprivileged / privileged;
}
BENCHMARK(BM_ExceptionEvery100CyclesUnprivilegedMpu)->Unit(benchmark::kMillisecond)->Iterations(15);

// The firmware's loop against the CRC loop, alternated in one measurement: the MIPS of each
// and the ratio of the CRC loop's MIPS to the firmware's goes to `counter`.
void mipsAgainstCrc(benchmark::State& state, const char* firmware, const char* counter) {
    double crc = 1e9, other = 1e9;
    uint64_t crcInstructions = 0, otherInstructions = 0;
    for (auto _ : state) {
        Run a = runFirmware();
        Run b = runFirmware(Sources::Bare, firmware);
        if (!a.ok || !b.ok) {
            state.SkipWithError("firmware did not run");
            return;
        }
        crc = std::min(crc, a.seconds);
        other = std::min(other, b.seconds);
        crcInstructions = a.instructions;
        otherInstructions = b.instructions;
    }
    const double crcMips = double(crcInstructions) / crc / 1e6;
    const double otherMips = double(otherInstructions) / other / 1e6;
    state.counters["MIPS"] = otherMips;
    state.counters["crc_MIPS"] = crcMips;
    state.counters[counter] = crcMips / otherMips;
}

// Four instructions inside an IT block whose condition holds against the same four without
// one: the ratio of the time per instruction (the IT counted) and per pass of the loop.
void BM_CoreItBlockCost(benchmark::State& state) {
    double plain = 1e9, cond = 1e9;
    uint64_t plainInstructions = 0, condInstructions = 0;
    for (auto _ : state) {
        Run a = runFirmware(Sources::Bare, QN_COREMODEL_BENCH_PLAIN_FIRMWARE);
        Run b = runFirmware(Sources::Bare, QN_COREMODEL_BENCH_IT_FIRMWARE);
        if (!a.ok || !b.ok || a.result != b.result) {
            state.SkipWithError("the runs differ");
            return;
        }
        plain = std::min(plain, a.seconds);
        cond = std::min(cond, b.seconds);
        plainInstructions = a.instructions;
        condInstructions = b.instructions;
    }
    state.counters["MIPS"] = double(condInstructions) / cond / 1e6;
    state.counters["plain_MIPS"] = double(plainInstructions) / plain / 1e6;
    state.counters["per_instruction"] =
        (cond / double(condInstructions)) / (plain / double(plainInstructions));
    state.counters["per_pass"] = cond / plain;
}
BENCHMARK(BM_CoreItBlockCost)->Unit(benchmark::kMillisecond)->Iterations(10);

// The dot-product loop (halfword multiply-accumulates into 64 bits).
void BM_CoreDspDotProductLoop(benchmark::State& state) {
    mipsAgainstCrc(state, QN_COREMODEL_BENCH_DSP_FIRMWARE, "crc_over_dot_MIPS");
}
BENCHMARK(BM_CoreDspDotProductLoop)->Unit(benchmark::kMillisecond)->Iterations(10);

// A float loop (multiply-accumulates, subtractions, a divide per round).
void BM_CoreFpLoop(benchmark::State& state) {
    mipsAgainstCrc(state, QN_COREMODEL_BENCH_FP_FIRMWARE, "crc_over_fp_MIPS");
}
BENCHMARK(BM_CoreFpLoop)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

namespace {

// The mixed workload (integer arithmetic, a list walk, a tokenizer, CRC, a byte copy, recursion,
// a switch dispatcher) run by the real program on core_platform with --stat, against the same
// C built here: the program's MIPS, and its simulated time over the native run's.
struct MixRun {
    bool ok = false;
    double mips = 0;  // of both processors
    uint64_t instructions = 0;
    std::string output;
};

// `cores` 2: the pair image on both processors; `options`: more of the program's options.
MixRun runMixOnThePlatform(unsigned cores = 1, const std::string& options = "") {
    MixRun r;
    const std::string image =
        cores == 2 ? QN_COREMODEL_BENCH_MIX_PAIR_FIRMWARE : QN_COREMODEL_BENCH_MIX_FIRMWARE;
    std::string command = std::string(QN_COREMODEL_BENCH_PLATFORM) + " -a cpu0=" + image;
    if (cores == 2) command += " -a cpu1=" + image + " -C cpu1_enable=1";
    command += options + " --stat 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char line[512];
    std::string all;
    while (std::fgets(line, sizeof line, p)) {
        all += line;
        unsigned long long count = 0;
        double mips = 0;
        if (std::sscanf(line, "%*s : %lf MIPS ( %llu Inst)", &mips, &count) == 2 &&
            (std::strstr(line, ".cpu0 ") || std::strstr(line, ".cpu1 "))) {
            r.mips += mips;
            r.instructions += count;
        }
        // The program's own lines: "name xxxxxxxx" and the verdict.
        unsigned long v;
        char name[32];
        if ((std::sscanf(line, "%31s %8lx", name, &v) == 2 &&
             std::strlen(line) == std::strlen(name) + 10) ||
            std::strncmp(line, "mix ", 4) == 0)
            r.output += line;
    }
    r.ok = ::pclose(p) == 0 && r.mips > 0;
    if (!r.ok) std::fprintf(stderr, "%s", all.c_str());
    return r;
}

mix_state nativeMix;

void BM_MixedWorkload(benchmark::State& state) {
    double native = 1e9, simulated = 1e9, mips = 0;
    uint64_t instructions = 0;
    for (auto _ : state) {
        MixRun r = runMixOnThePlatform();
        // As many rounds as the firmware says it ran.
        int rounds = 0;
        const size_t at = r.output.find("mix ok (");
        if (at != std::string::npos) rounds = std::atoi(r.output.c_str() + at + 8);
        char text[512];
        auto t0 = std::chrono::steady_clock::now();
        const int wrong = mix_run(&nativeMix, rounds, text, sizeof text);
        native = std::min(
            native, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!r.ok || rounds == 0 || wrong || r.output != text) {
            state.SkipWithError(("the runs differ:\n" + r.output + "native:\n" + text).c_str());
            return;
        }
        const double seconds = double(r.instructions) / (r.mips * 1e6);
        if (seconds < simulated) {
            simulated = seconds;
            mips = r.mips;
        }
        instructions = r.instructions;
    }
    state.counters["MIPS"] = mips;
    state.counters["instructions"] = double(instructions);
    state.counters["slowdown"] = simulated / native;
}
BENCHMARK(BM_MixedWorkload)->Unit(benchmark::kMillisecond)->Iterations(5);

// Both processors on the workload at once (half the rounds each) against one on all of it,
// alternated: the MIPS of both together over the one's.
void BM_MixedWorkloadTwoCores(benchmark::State& state) {
    double one = 0, two = 0;
    for (auto _ : state) {
        MixRun a = runMixOnThePlatform(1);
        MixRun b = runMixOnThePlatform(2);
        if (!a.ok || !b.ok || b.output.find("FAIL") != std::string::npos) {
            state.SkipWithError("a run failed");
            return;
        }
        one = std::max(one, a.mips);
        two = std::max(two, b.mips);
    }
    state.counters["MIPS"] = two;
    state.counters["one_core_MIPS"] = one;
    state.counters["two_over_one"] = two / one;
}
BENCHMARK(BM_MixedWorkloadTwoCores)->Unit(benchmark::kMillisecond)->Iterations(5);

// One workload of small kernels over globals and the stack (bench/firmware/layouts.c) on the
// board, its data placed four ways: in a page of its own far from the code (0x30080000), in the
// page the code ends in (the stack and globals right after the code, in one RAM), at a page
// whose number equals the code's modulo 2^17 (0x30000000 + the code's offset, the README's
// layout), and apart again with the MPU on (eight regions), the thread unprivileged and SysTick
// at 1 kHz; and with the MPU as that, the globals and the stack in regions of their own that
// begin and end inside their page. Run in turn, each the same instructions: cpu0's MIPS of the
// first, each other's best over the first's best, and the small regions' over the MPU's.
struct LayoutRun {
    bool ok = false;
    double mips = 0;
    std::string line;  // "layouts <checksum> quiet|ticks"
    std::string output;
};

LayoutRun runLayout(const char* name) {
    LayoutRun r;
    const std::string command =
        std::string(QN_COREMODEL_BENCH_BOARD) + " -f " + QN_COREMODEL_BENCH_BOARD_PARAMS +
        " -a cpu0=" + QN_COREMODEL_BENCH_LAYOUTS_DIR + "/layout_" + name + ".elf --stat 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        r.output += line;
        double mips = 0;
        if (std::strstr(line, ".cpu0 ") && std::sscanf(line, "%*s : %lf MIPS", &mips) == 1)
            r.mips = mips;
        if (std::strncmp(line, "layouts ", 8) == 0) r.line = line;
    }
    r.ok = ::pclose(p) == 0 && r.mips > 0 && !r.line.empty();
    return r;
}

void BM_BoardDataLayouts(benchmark::State& state) {
    const char* const names[5] = {"apart", "beside", "alias", "mpu", "mpusmall"};
    double best[5] = {};
    for (auto _ : state) {
        std::string checksum;
        for (unsigned k = 0; k < 5; ++k) {
            const LayoutRun r = runLayout(names[k]);
            const std::string sum = r.line.substr(0, 16);
            const bool ticked = r.line.find("ticks") != std::string::npos;
            if (!r.ok || (k > 0 && sum != checksum) || ticked != (k >= 3)) {
                state.SkipWithError(("the runs differ:\n" + r.output).c_str());
                return;
            }
            checksum = sum;
            best[k] = std::max(best[k], r.mips);
        }
    }
    state.counters["apart_MIPS"] = best[0];
    state.counters["beside_over_apart"] = best[1] / best[0];
    state.counters["alias_over_apart"] = best[2] / best[0];
    state.counters["mpu_over_apart"] = best[3] / best[0];
    state.counters["mpu_small_over_mpu"] = best[4] / best[3];
}
BENCHMARK(BM_BoardDataLayouts)->Unit(benchmark::kMillisecond)->Iterations(5);

// A breakpoint set and never hit (on a page nothing runs from, as -b sets it) against none,
// alternated: the mixed workload's host time (the program's user and system time) without it
// over with it; and a core asleep in WFI between SysTick interrupts (ticker.elf, five simulated
// seconds), the host time of the run with the breakpoint over the one without. Both should be
// 1: a breakpoint costs the code of its own page only, and a sleeping core sleeps as well with
// one as without. The best of the runs each way.
const std::string kUnusedBreakpoint = " -b KDR_TQB2_QXEv8M_QKT.cpu0=0x7f000";

struct PlatformRun {
    bool ok = false;
    double seconds = 0;  // host time, user and system, as the program's statistics give it
    uint64_t instructions = 0;
    bool passed = false;  // the mixed workload's verdict
};

PlatformRun runOnThePlatform(const std::string& image, const std::string& options) {
    PlatformRun r;
    const std::string command =
        std::string(QN_COREMODEL_BENCH_PLATFORM) + " -a cpu0=" + image + options + " --stat 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char line[512];
    std::string all;
    double user = -1, system = -1;
    while (std::fgets(line, sizeof line, p)) {
        all += line;
        double v = 0;
        unsigned long long count = 0;
        if (std::sscanf(line, "User time : %lfs", &v) == 1) user = v;
        if (std::sscanf(line, "System time : %lfs", &v) == 1) system = v;
        if (std::strstr(line, ".cpu0 ") &&
            std::sscanf(line, "%*s : %lf MIPS ( %llu Inst)", &v, &count) == 2)
            r.instructions = count;
        if (std::strncmp(line, "mix ok", 6) == 0) r.passed = true;
    }
    r.ok = ::pclose(p) == 0 && user >= 0 && system >= 0;
    r.seconds = user + system;
    if (!r.ok) std::fprintf(stderr, "%s", all.c_str());
    return r;
}

void BM_BreakpointNeverHit(benchmark::State& state) {
    const std::string mix = QN_COREMODEL_BENCH_MIX_FIRMWARE,
                      ticker = QN_COREMODEL_BENCH_TICKER_FIRMWARE;
    const std::string five = " --simlimit 5";
    double busy = 1e9, busyWith = 1e9, asleep = 1e9, asleepWith = 1e9;
    uint64_t instructions = 0;
    for (auto _ : state) {
        const PlatformRun a = runOnThePlatform(mix, "");
        const PlatformRun b = runOnThePlatform(mix, kUnusedBreakpoint);
        const PlatformRun c = runOnThePlatform(ticker, five);
        const PlatformRun d = runOnThePlatform(ticker, five + kUnusedBreakpoint);
        if (!a.ok || !b.ok || !c.ok || !d.ok || !a.passed || !b.passed ||
            a.instructions != b.instructions || c.instructions != d.instructions) {
            state.SkipWithError("the runs differ");
            return;
        }
        instructions = a.instructions;
        busy = std::min(busy, a.seconds);
        busyWith = std::min(busyWith, b.seconds);
        asleep = std::min(asleep, c.seconds);
        asleepWith = std::min(asleepWith, d.seconds);
    }
    state.counters["MIPS"] = double(instructions) / busy / 1e6;
    state.counters["breakpoint_MIPS"] = double(instructions) / busyWith / 1e6;
    state.counters["breakpoint_over_none"] = busy / busyWith;
    state.counters["asleep_ms"] = asleep * 1e3;
    state.counters["asleep_breakpoint_ms"] = asleepWith * 1e3;
    state.counters["asleep_breakpoint_over_none"] = asleepWith / asleep;
}
BENCHMARK(BM_BreakpointNeverHit)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
