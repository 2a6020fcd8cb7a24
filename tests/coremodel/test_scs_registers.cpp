// The system control space's registers: the checkpoint text of a core with the space in use
// in both security states (NVIC, system handlers, SysTick counting, MPU and SAU regions,
// floating-point context, a pending interrupt) is the recorded one, and a recorded checkpoint
// restores and saves the same text again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "framework/checkpoint/CheckpointBase.h"
#include "tests/checkpoint/MemoryStreams.h"
#include "tests/coremodel/FlatBench.h"
#include "tests/support/RunProgram.h"

namespace test_scs_registers {

using coremodel::RunStatus;
using coremodel::SystemView;
using coremodel::ThumbCore;
using coremodeltest::FlatMemory;

class CoreCheckpoint : public cp::BaseCheckpoint {
  public:
    explicit CoreCheckpoint(ThumbCore& core) : cp::BaseCheckpoint(nullptr), core_(core) {}

  protected:
    void serializeStreams(cp::StreamInterface*, bool) override {
        core_.serialize("core", openCheckpointStream("core"));
    }

  private:
    ThumbCore& core_;
};

constexpr uint32_t kScs = 0xE000E000u;
constexpr uint32_t kCode = 0x1000, kHandler = 0x2000, kVtorS = 0x8000, kVtorNs = 0x28000;

struct Bench {
    FlatMemory memory;
    ThumbCore core{memory};
    coremodeltest::AbortPort abort;

    Bench() {
        memory.core = &core;
        core.setPrivatePort(&abort);
    }
    void half(uint32_t address, uint16_t value) {
        memory.ram[address] = uint8_t(value);
        memory.ram[address + 1] = uint8_t(value >> 8);
    }
    void sys(uint32_t offset, uint32_t value, SystemView view = SystemView::Secure) {
        ASSERT_TRUE(core.debugWriteSystem(kScs + offset, value, view)) << std::hex << offset;
    }
    uint32_t read(uint32_t offset, SystemView view = SystemView::Secure) {
        uint32_t value = 0;
        EXPECT_TRUE(core.debugReadSystem(kScs + offset, value, view)) << std::hex << offset;
        return value;
    }

    // A core with 48 interrupts, a reference clock, and code that counts in a loop.
    void start() {
        half(kCode, 0x3401);  // 1: adds r4, #1; b 1b
        half(kCode + 2, 0xE7FD);
        half(kHandler, 0xE7FE);
        memory.setWord(kVtorS, 0x18000);
        memory.setWord(kVtorS + 4, kCode | 1);
        for (unsigned e = 2; e < 16 + 48; ++e) {
            memory.setWord(kVtorS + 4 * e, kHandler | 1);
            memory.setWord(kVtorNs + 4 * e, kHandler | 1);
        }
        coremodel::CoreSystemConfig config{48, kVtorS, 64000000, 32768};
        config.initVtorNs = kVtorNs;
        core.configure(config);
        core.reset();
    }

    // Every part of the space in use, differently in the two states.
    void fill() {
        start();
        for (unsigned view = 0; view < 2; ++view) {
            const SystemView v = view ? SystemView::NonSecure : SystemView::Secure;
            sys(0x014, 0x2000 + view * 0x100, v);              // SYST_RVR
            sys(0x018, 0, v);                                  // SYST_CVR
            sys(0x010, view ? 3u : 5u, v);                     // SYST_CSR
            sys(0xD08, 0x40000 + view * 0x1000, v);            // VTOR
            sys(0xD10, view ? 0x10u : 0x4u, v);                // SCR
            sys(0xD14, 0x201 | (view ? 0x10u : 0x8u), v);      // CCR
            sys(0xD18, view ? 0x00A0C0E0u : 0x00604020u, v);   // SHPR1
            sys(0xD1C, view ? 0x40000000u : 0x80000000u, v);   // SHPR2
            sys(0xD20, view ? 0x60A00000u : 0xC0200000u, v);   // SHPR3
            sys(0xD24, view ? 0x50000u : 0x70000u, v);         // SHCSR enables
            sys(0xD34, 0x1230 + view, v);                      // MMFAR
            sys(0xD88, view ? 0x500000u : 0xF00000u, v);       // CPACR
            sys(0xF38, 0x3000 + view * 0x100, v);              // FPCAR
            sys(0xF3C, (view + 1u) << 22, v);                  // FPDSCR
            sys(0xD0C, 0x05FA0000u | ((3u + view) << 8), v);   // AIRCR: PRIGROUP
        }
        sys(0xD8C, 0x400);         // NSACR
        sys(0xF34, 0xC4000001u);   // FPCCR
        sys(0xD38, 0x4440);        // BFAR
        sys(0x100, 0x00FF00F1u);   // ISER0
        sys(0x104, 0x0000F00Fu);   // ISER1
        sys(0x200, 0x0F000000u);   // ISPR0
        sys(0x380, 0x0F0F0F0Fu);   // ITNS0
        sys(0x384, 0x00000F00u);   // ITNS1
        for (uint32_t w = 0; w < 12; ++w) sys(0x400 + 4 * w, (0x20406080u + w * 0x20202020u) & 0xE0E0E0E0u);
        sys(0xD04, 1u << 28, SystemView::NonSecure);  // PENDSVSET (Non-secure)
        sys(0xD24, 0x70000u | 1u << 13);              // MEMFAULTPENDED (Secure)
        // SAU: two regions and the enable.
        const uint32_t sau[2][2] = {{0x20000, 0x2FFFF}, {0x50000, 0x50FFF}};
        for (uint32_t r = 0; r < 2; ++r) {
            sys(0xDD8, r * 3);
            sys(0xDDC, sau[r][0]);
            sys(0xDE0, (sau[r][1] & ~31u) | (r ? 2u : 0u) | 1u);
        }
        sys(0xDD0, 1);
        sys(0xDD8, 5);
        // The MPUs: regions, MAIR, enables and the region numbers.
        for (unsigned view = 0; view < 2; ++view) {
            const SystemView v = view ? SystemView::NonSecure : SystemView::Secure;
            for (uint32_t r = 0; r < 3; ++r) {
                sys(0xD98, r + view * 4, v);
                sys(0xD9C, (0x60000 + r * 0x1000 + view * 0x8000) | 3, v);
                sys(0xDA0, (0x600E0 + r * 0x1000 + view * 0x8000) | 1, v);
            }
            sys(0xDC0, 0x44AAFF04u ^ (view ? 0xFF00u : 0u), v);  // MAIR0
            sys(0xDC4, 0x00FF4400u, v);                          // MAIR1
            sys(0xD98, 2 + view, v);
            sys(0xD94, view ? 5u : 4u, v);
        }
        core.setBanked(coremodel::kBankedPRIMASK, false, 1);
        core.setBanked(coremodel::kBankedPRIMASK, true, 1);
        ASSERT_EQ(core.run(5000), RunStatus::LimitReached);
        // A fault status and a hard fault status to show.
        sys(0xD28, 0);
    }
};

std::string saveText(ThumbCore& core) {
    cptest::MemoryStreams streams;
    CoreCheckpoint saver(core);
    EXPECT_TRUE(saver.save(&streams));
    std::string text;
    for (const auto& [name, contents] : streams.files) text += "== " + name + "\n" + contents;
    return text;
}

std::string recordedPath() {
    return qntest::sourceDir() + "/tests/coremodel/data/scs_checkpoint.txt";
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The recorded text was saved by the core before its system space was declared as a table.
TEST(ScsCheckpoint, AFilledCoreSavesTheRecordedText) {
    Bench b;
    b.fill();
    const std::string text = saveText(b.core);
    if (const char* record = std::getenv("QN_RECORD_SCS_CHECKPOINT")) {
        std::ofstream(record, std::ios::binary) << text;
    }
    EXPECT_EQ(text, fileText(recordedPath()));
}

TEST(ScsCheckpoint, TheRecordedCheckpointRestoresAndSavesTheSameText) {
    const std::string recorded = fileText(recordedPath());
    ASSERT_FALSE(recorded.empty());
    Bench b;
    b.start();
    cptest::MemoryStreams streams;
    CoreCheckpoint saver(b.core);
    ASSERT_TRUE(saver.save(&streams));
    // The streams as recorded, in place of this core's.
    std::istringstream in(recorded);
    std::string line, name, contents;
    std::map<std::string, std::string> files;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0) {
            if (!name.empty()) files[name] = contents;
            name = line.substr(3);
            contents.clear();
        } else {
            contents += line + "\n";
        }
    }
    if (!name.empty()) files[name] = contents;
    ASSERT_EQ(files.size(), streams.files.size());
    for (auto& [file, text] : files) streams.files[file] = text;
    CoreCheckpoint restorer(b.core);
    ASSERT_TRUE(restorer.restore(&streams));
    EXPECT_EQ(saveText(b.core), recorded);
}

}  // namespace test_scs_registers
