// The system control space's registers, walked from their table: each resets to its declared
// value, takes writes as declared (lanes, banking, the Non-secure alias), shows state that the
// state table resets and checkpoints, and comes back alike after a checkpoint and a reset.
// And the checkpoint text of a core with the space in use
// in both security states (NVIC, system handlers, SysTick counting, MPU and SAU regions,
// floating-point context, a pending interrupt) is the recorded one, and a recorded checkpoint
// restores and saves the same text again.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/checkpoint/CheckpointBase.h"
#include "tests/checkpoint/MemoryStreams.h"
#include "tests/coremodel/FlatBench.h"
#include "tests/support/RunProgram.h"

namespace test_scs_registers {

using coremodel::RunStatus;
using coremodel::ScsBank;
using coremodel::ScsRegister;
using coremodel::ScsWrite;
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

constexpr uint32_t kScs = 0xE000E000u, kNsAlias = 0xE002E000u;
constexpr uint32_t kStore = 0x1800;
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
    // A store of `size` bytes by the (Secure, privileged) program.
    void store(uint32_t address, unsigned size, uint32_t value) {
        half(kStore, size == 1 ? 0x7001 : size == 2 ? 0x8001 : 0x6001);  // str{b,h} r1, [r0]
        half(kStore + 2, 0xE7FE);                                        // b .
        core.invalidateDecoded(kStore, 4);
        core.setReg(0, address);
        core.setReg(1, value);
        core.setReg(15, kStore);
        const uint64_t before = core.instructionCount();
        ASSERT_EQ(core.run(1), RunStatus::LimitReached);
        ASSERT_EQ(core.instructionCount(), before + 1);
        ASSERT_EQ(core.reg(15), kStore + 2) << "the store faulted";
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
            sys(0x014, 0x2000 + view * 0x100, v);             // SYST_RVR
            sys(0x018, 0, v);                                 // SYST_CVR
            sys(0x010, view ? 3u : 5u, v);                    // SYST_CSR
            sys(0xD08, 0x40000 + view * 0x1000, v);           // VTOR
            sys(0xD10, view ? 0x10u : 0x4u, v);               // SCR
            sys(0xD14, 0x201 | (view ? 0x10u : 0x8u), v);     // CCR
            sys(0xD18, view ? 0x00A0C0E0u : 0x00604020u, v);  // SHPR1
            sys(0xD1C, view ? 0x40000000u : 0x80000000u, v);  // SHPR2
            sys(0xD20, view ? 0x60A00000u : 0xC0200000u, v);  // SHPR3
            sys(0xD24, view ? 0x50000u : 0x70000u, v);        // SHCSR enables
            sys(0xD34, 0x1230 + view, v);                     // MMFAR
            sys(0xD88, view ? 0x500000u : 0xF00000u, v);      // CPACR
            sys(0xF38, 0x3000 + view * 0x100, v);             // FPCAR
            sys(0xF3C, (view + 1u) << 22, v);                 // FPDSCR
            sys(0xD0C, 0x05FA0000u | ((3u + view) << 8), v);  // AIRCR: PRIGROUP
        }
        sys(0xD8C, 0x400);        // NSACR
        sys(0xF34, 0xC4000001u);  // FPCCR
        sys(0xD38, 0x4440);       // BFAR
        sys(0x100, 0x00FF00F1u);  // ISER0
        sys(0x104, 0x0000F00Fu);  // ISER1
        sys(0x200, 0x0F000000u);  // ISPR0
        sys(0x380, 0x0F0F0F0Fu);  // ITNS0
        sys(0x384, 0x00000F00u);  // ITNS1
        for (uint32_t w = 0; w < 12; ++w)
            sys(0x400 + 4 * w, (0x20406080u + w * 0x20202020u) & 0xE0E0E0E0u);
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

// The words of a register.
std::vector<uint32_t> words(const ScsRegister& r) {
    std::vector<uint32_t> out;
    for (uint32_t o = r.offset; o < uint32_t(r.offset) + r.size; o += 4) out.push_back(o);
    return out;
}

std::set<std::string> names(const char* list) {
    std::set<std::string> out;
    std::istringstream in(list);
    for (std::string name; in >> name;) out.insert(name);
    return out;
}

// What a debugger reads of every declared register in both views and through the alias.
std::map<std::string, uint32_t> everyRegister(Bench& b) {
    std::map<std::string, uint32_t> out;
    for (const ScsRegister& r : ThumbCore::scsRegisters())
        for (uint32_t o : words(r)) {
            std::ostringstream name;
            name << r.name << "+" << std::hex << (o - r.offset);
            out[name.str() + " S"] = b.read(o);
            out[name.str() + " NS"] = b.read(o, SystemView::NonSecure);
            uint32_t alias = 0;
            EXPECT_TRUE(b.core.debugReadSystem(kNsAlias + o, alias, SystemView::Secure));
            out[name.str() + " alias"] = alias;
        }
    return out;
}

std::string differences(const std::map<std::string, uint32_t>& a,
                        const std::map<std::string, uint32_t>& b) {
    std::ostringstream out;
    for (const auto& [name, value] : a)
        if (b.count(name) && b.at(name) != value)
            out << name << ": 0x" << std::hex << value << " vs 0x" << b.at(name) << "\n";
    return out.str();
}

// The table itself: registers do not overlap, each shows state of the state table, and all
// of that state is shown by some register (a register left out of the table leaves its state
// unshown) and saved in the checkpoint.
TEST(ScsRegisters, TheTablesCoverEachOther) {
    std::set<std::string> state;
    std::vector<std::string> rows;
    for (const char* name : coremodel::ExceptionModel::stateNames()) rows.push_back(name);
    for (const coremodel::ScsState& e : ThumbCore::scsState()) rows.push_back(e.name);
    for (const std::string& name : rows)
        EXPECT_TRUE(state.insert(name).second) << "twice in the state table: " << name;
    std::set<std::string> shown;
    std::set<uint32_t> taken;
    for (const ScsRegister& r : ThumbCore::scsRegisters()) {
        EXPECT_EQ(r.offset % 4, 0u) << r.name;
        EXPECT_GT(r.size, 0u) << r.name;
        EXPECT_TRUE(r.onRead || r.onWrite) << r.name;
        for (uint32_t o : words(r)) EXPECT_TRUE(taken.insert(o).second) << r.name << " overlaps";
        for (const std::string& name : names(r.state)) {
            EXPECT_TRUE(state.count(name))
                << r.name << " shows " << name << ", which is not in the state table";
            shown.insert(name);
        }
    }
    for (const std::string& name : state)
        EXPECT_TRUE(shown.count(name)) << name << " is shown by no register";
    EXPECT_LT(ThumbCore::scsRegisters().count, 255u);
    for (const ScsRegister& r : ThumbCore::scsRegisters())
        if (r.write == ScsWrite::Plain) {
            EXPECT_NE(r.writable, 0u) << r.name;
        }

    Bench b;
    b.fill();
    const std::string text = saveText(b.core);
    for (const std::string& name : state)
        EXPECT_NE(text.find("\"" + name + "\" :"), std::string::npos)
            << name << " is not in the checkpoint";
}

// The bits a write of each Plain register takes, in the Secure view and the Non-secure one.
struct Writable {
    const char* name;
    uint32_t secure, nonSecure;
};
constexpr Writable kWritable[] = {
    {.name = "SYST_RVR", .secure = 0xFFFFFF, .nonSecure = 0xFFFFFF},
    {.name = "VTOR", .secure = 0xFFFFFF80u, .nonSecure = 0xFFFFFF80u},
    {.name = "SCR", .secure = 0x1E, .nonSecure = 0x16},  // SLEEPDEEPS is Secure state's
    {.name = "CCR", .secure = 0x51B, .nonSecure = 0x51B},
    {.name = "MMFAR", .secure = ~0u, .nonSecure = ~0u},
    {.name = "BFAR", .secure = ~0u, .nonSecure = 0},  // Secure state's without BFHFNMINS
    {.name = "MPU_CTRL", .secure = 7, .nonSecure = 7},
    {.name = "MPU_MAIR0", .secure = ~0u, .nonSecure = ~0u},
    {.name = "MPU_MAIR1", .secure = ~0u, .nonSecure = ~0u},
    {.name = "SAU_CTRL", .secure = 3, .nonSecure = 0},
    {.name = "SAU_RNR", .secure = 7, .nonSecure = 0},
    {.name = "SAU_RBAR", .secure = ~31u, .nonSecure = 0},
    {.name = "SAU_RLAR", .secure = ~31u | 3u, .nonSecure = 0},
    {.name = "SFAR", .secure = ~0u, .nonSecure = 0},
    {.name = "FPCAR", .secure = ~7u, .nonSecure = ~7u},
    {.name = "FPDSCR", .secure = 0x07C00000u, .nonSecure = 0x07C00000u},
};

const Writable& writableOf(const ScsRegister& r) {
    for (const Writable& w : kWritable)
        if (std::string(w.name) == r.name) return w;
    ADD_FAILURE() << r.name << ": a Plain register without its writable bits here";
    static const Writable none{"", 0, 0};
    return none;
}

// What the registers that reset to a fixed value other than zero read then (Secure view).
struct Reset {
    const char* name;
    uint32_t value;
};
constexpr Reset kResets[] = {
    {.name = "CPUID", .value = 0x000F0010u}, {.name = "AIRCR", .value = 0xFA050000u},
    {.name = "CCR", .value = 0x201},         {.name = "SAU_TYPE", .value = 8},
    {.name = "FPCCR", .value = 0xC0000004u}, {.name = "MVFR0", .value = 0x10110021u},
    {.name = "MVFR1", .value = 0x11000011u}, {.name = "MVFR2", .value = 0x00000040u},
};

uint32_t resetOf(const ScsRegister& r) {
    for (const Reset& e : kResets)
        if (std::string(e.name) == r.name) return e.value;
    return 0;
}

// Every register: its reset value in the Secure view, the Non-secure view the same for a
// banked register and zero for a Secure one, the alias showing the Non-secure view; writes
// as declared, of a whole word and of a byte; banked and Secure registers left alone by the
// other view; all of it the same after a checkpoint and gone after a reset.
TEST(ScsRegisters, EachRegisterResetsWritesAndBanksAsDeclared) {
    Bench fresh;
    fresh.start();
    const auto atReset = everyRegister(fresh);
    for (const ScsRegister& r : ThumbCore::scsRegisters()) {
        SCOPED_TRACE(r.name);
        for (uint32_t o : words(r)) {
            SCOPED_TRACE(o);
            const uint32_t s = fresh.read(o), ns = fresh.read(o, SystemView::NonSecure);
            if (!r.resetFromConfig) {
                EXPECT_EQ(s, resetOf(r));
                EXPECT_EQ(r.reset, s) << "the row says another";
            }
            if (r.bank == ScsBank::Banked && r.write != ScsWrite::Special && !r.resetFromConfig) {
                EXPECT_EQ(ns, s);
            }
            if (r.bank == ScsBank::Secure) {
                EXPECT_EQ(ns, 0u);
            }
            uint32_t alias = 0;
            ASSERT_TRUE(fresh.core.debugReadSystem(kNsAlias + o, alias, SystemView::Secure));
            EXPECT_EQ(alias, ns);
            // The alias is not there for Non-secure accesses.
            ASSERT_TRUE(fresh.core.debugReadSystem(kNsAlias + o, alias, SystemView::NonSecure));
            EXPECT_EQ(alias, 0u);
        }
    }
    Bench b;
    b.start();
    for (const ScsRegister& r : ThumbCore::scsRegisters()) {
        SCOPED_TRACE(r.name);
        for (uint32_t o : words(r)) {
            SCOPED_TRACE(o);
            const uint32_t s = b.read(o), ns = b.read(o, SystemView::NonSecure);

            // (Bit 2 keeps the default memory map for the privileged program when the MPU is
            // enabled.)
            const uint32_t pattern = (0xA5C3F00Fu ^ (o * 0x9E3779B1u)) | 4u;
            switch (r.write) {
                case ScsWrite::Plain: {
                    const uint32_t writable = writableOf(r).secure;
                    const uint32_t kept = s & ~writable;
                    // A byte written alone (the lowest with writable bits): taken in its lane
                    // when the register takes lanes, else ignored.
                    const unsigned lane = unsigned(__builtin_ctz(writable | 1u << 31)) / 8;
                    const uint32_t inLane = 0xFFu << (8 * lane);
                    b.store(kScs + o + lane, 1, pattern >> (8 * lane));
                    EXPECT_EQ(b.read(o), r.lanes ? kept | (s & writable & ~inLane) |
                                                       (pattern & writable & inLane)
                                                 : s);
                    b.sys(o, pattern);
                    EXPECT_EQ(b.read(o), kept | (pattern & writable));
                    if (r.bank == ScsBank::Banked) {
                        EXPECT_EQ(b.read(o, SystemView::NonSecure), ns) << "not banked";
                    }
                    if (r.bank == ScsBank::Secure) {
                        EXPECT_EQ(b.read(o, SystemView::NonSecure), 0u);
                        b.sys(o, ~pattern, SystemView::NonSecure);
                        EXPECT_EQ(b.read(o), kept | (pattern & writable))
                            << "written by the Non-secure view";
                    }
                    break;
                }
                case ScsWrite::ReadOnly:
                case ScsWrite::Clear:
                    b.sys(o, ~0u);
                    b.sys(o, ~0u, SystemView::NonSecure);
                    EXPECT_EQ(b.read(o), r.write == ScsWrite::Clear ? 0u : s);
                    break;
                case ScsWrite::Special:
                    break;
            }
        }
    }
    // The Non-secure views of the banked registers take their own values, of their own bits.
    for (const ScsRegister& r : ThumbCore::scsRegisters())
        if (r.write == ScsWrite::Plain && r.bank == ScsBank::Banked)
            for (uint32_t o : words(r)) {
                const uint32_t before = b.read(o), ns = b.read(o, SystemView::NonSecure);
                const uint32_t writable = writableOf(r).nonSecure;
                for (const uint32_t pattern : {~0u, 0x5A3C96E1u ^ o}) {
                    b.sys(o, pattern, SystemView::NonSecure);
                    EXPECT_EQ(b.read(o), before) << r.name << ": the Secure view changed";
                    EXPECT_EQ(b.read(o, SystemView::NonSecure),
                              (ns & ~writable) | (pattern & writable))
                        << r.name << " in the Non-secure view";
                }
            }
    const auto written = everyRegister(b);
    EXPECT_GT(differences(atReset, written).size(), 0u);

    // A checkpoint brings all of it to a core that was only reset.
    cptest::MemoryStreams streams;
    CoreCheckpoint saver(b.core);
    ASSERT_TRUE(saver.save(&streams));
    Bench c;
    c.start();
    CoreCheckpoint restorer(c.core);
    ASSERT_TRUE(restorer.restore(&streams));
    EXPECT_EQ(differences(written, everyRegister(c)), "");

    // And a reset takes it away again.
    b.core.reset();
    EXPECT_EQ(differences(atReset, everyRegister(b)), "");
}

// Without the floating-point extension its registers read as zero and ignore writes.
TEST(ScsRegisters, TheFloatingPointRegistersNeedTheExtension) {
    Bench b;
    b.core.setFpExtension(false);
    b.start();
    for (const ScsRegister& r : ThumbCore::scsRegisters()) {
        if (!r.fp) continue;
        b.sys(r.offset, ~0u);
        EXPECT_EQ(b.read(r.offset), 0u) << r.name;
        EXPECT_EQ(b.read(r.offset, SystemView::NonSecure), 0u) << r.name;
    }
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
