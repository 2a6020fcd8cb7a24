// The core's checkpoint: a core saved in a state that touches every part of both security
// states is restored into a second core left in a different state, and the two must then be
// alike in everything a debugger sees and in what they go on to do. A stream that is cut
// short or holds values out of range is refused and changes nothing.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "framework/checkpoint/CheckpointBase.h"
#include "tests/checkpoint/MemoryStreams.h"
#include "tests/coremodel/CoreCheckpoint.h"
#include "tests/coremodel/FlatBench.h"

namespace test_checkpoint {

using coremodel::RunStatus;
using coremodel::SystemView;
using coremodel::ThumbCore;
using coremodeltest::FlatMemory;

using coremodeltest::CoreCheckpoint;

constexpr uint32_t kCode = 0x1000, kStrexCode = 0x1100, kHandler = 0x2000, kVtorS = 0x8000;
constexpr uint32_t kVtorNs = 0x28000, kMonitored = 0x9000;
constexpr uint32_t kScs = 0xE000E000u, kSauRnr = 0xE000EDD8u;

struct Bench : coremodeltest::CodeBench {
    void half(uint32_t address, uint16_t value) {
        memory.ram[address] = uint8_t(value);
        memory.ram[address + 1] = uint8_t(value >> 8);
    }
    void sys(uint32_t address, uint32_t value, SystemView view = SystemView::Secure) {
        ASSERT_TRUE(core.debugWriteSystem(address, value, view)) << std::hex << address;
    }

    // Brings the core into a state that differs with `seed` in (nearly) every register of
    // both states and of the system, running code so that time passes and the local monitor
    // holds an address.
    void fill(uint32_t seed) {
        // ldrex r0, [r1]; 1: adds r4, #1; b 1b     and elsewhere: strex r2, r3, [r1]; b .
        half(kCode, 0xE851);
        half(kCode + 2, 0x0F00);
        half(kCode + 4, 0x3401);
        half(kCode + 6, 0xE7FD);
        half(kStrexCode, 0xE841);
        half(kStrexCode + 2, 0x3200);
        half(kStrexCode + 4, 0xE7FE);
        half(kHandler, 0xE7FE);
        memory.setWord(kVtorS, 0x18000);
        memory.setWord(kVtorS + 4, kCode | 1);
        for (unsigned e = 2; e < 16 + 64; ++e) {
            memory.setWord(kVtorS + 4 * e, kHandler | 1);
            memory.setWord(kVtorNs + 4 * e, kHandler | 1);
        }
        coremodel::CoreSystemConfig config{32 + 32 * (seed & 1), kVtorS, 100000000 + seed,
                                           25000 + seed};
        config.initVtorNs = kVtorNs;
        core.configure(config);
        core.reset();
        core.invalidateDecoded(0, FlatMemory::kRamSize);

        const uint32_t s = seed * 0x01010101u;
        for (unsigned view = 0; view < 2; ++view) {
            const SystemView v = view ? SystemView::NonSecure : SystemView::Secure;
            sys(0xE000E014u, 0x1000 + seed * 16 + view, v);  // SYST_RVR
            sys(0xE000E018u, 0, v);                          // SYST_CVR
            sys(0xE000E010u, 1 | (view ? 0u : 4u), v);       // SYST_CSR: on, no interrupt
            sys(0xE000ED08u, (0x40000 + seed * 0x80 + view * 0x1000), v);  // VTOR
            sys(0xE000ED10u, (seed & 1) ? 0x14u : 0x4u, v);                // SCR
            sys(0xE000ED14u, 0x201 | ((seed & 1) ? 0x10u : 0u), v);        // CCR
            sys(0xE000ED18u, s & 0xE0E0E0E0u, v);                          // SHPR1
            sys(0xE000ED1Cu, (s << 1) & 0xE0000000u, v);                   // SHPR2
            sys(0xE000ED20u, (s << 2) & 0xE0E00000u, v);                   // SHPR3
            sys(0xE000ED24u, (seed & 1) ? 0x70000u : 0x50000u, v);         // SHCSR enables
        }
        // The floating-point registers and context: access, lazy preservation, defaults.
        for (unsigned view = 0; view < 2; ++view) {
            const SystemView v = view ? SystemView::NonSecure : SystemView::Secure;
            sys(0xE000ED88u, (seed & 1) ? 0xF00000u : 0x500000u, v);  // CPACR
            sys(0xE000EF38u, 0x3000 + seed * 8 + view * 0x100, v);    // FPCAR
            sys(0xE000EF3Cu, ((seed + view) & 3) << 22, v);           // FPDSCR
        }
        sys(0xE000ED8Cu, (seed & 1) ? 0xC00u : 0u);                // NSACR
        sys(0xE000EF34u, (seed & 1) ? 0xC4000001u : 0x84000000u);  // FPCCR
        for (unsigned k = 0; k < 32; ++k) core.setFpRegister(k, seed * 0x9E3779B9u + k);
        core.setFpscr(((seed & 3) << 22) | 0x1F);
        // AIRCR: PRIGROUP and PRIS differ; BFHFNMINS stays 0 (HardFault remains Secure).
        sys(0xE000ED0Cu, 0x05FA0000u | ((seed % 7) << 8) | ((seed & 1) ? 1u << 14 : 0u));
        sys(0xE000ED0Cu, 0x05FA0000u | (((seed + 3) % 7) << 8), SystemView::NonSecure);
        // NVIC: enabled but not pending, pending but not enabled, targets, priorities.
        sys(0xE000E100u, 0x00FF00FFu ^ s);  // ISER0
        sys(0xE000E200u, 0xFF00FF00u & ~(0x00FF00FFu ^ s));
        sys(0xE000E380u, 0x0F0F0F0Fu ^ s);  // ITNS0
        for (uint32_t w = 0; w < 8; ++w)
            sys(0xE000E400u + 4 * w, (s + w * 0x20202020u) & 0xE0E0E0E0u);
        // SAU: three regions, then the enable and a region number that differs.
        const uint32_t regions[3][2] = {{0x20000, 0x2FFFF},
                                        {0x3000 + seed * 0x100, 0x30FF + seed * 0x100},
                                        {0x50000 + seed * 0x1000, 0x50FFF + seed * 0x1000}};
        for (uint32_t r = 0; r < 3; ++r) {
            sys(kSauRnr, r + (seed & 1) * 3);
            sys(0xE000EDDCu, regions[r][0]);
            sys(0xE000EDE0u, (regions[r][1] & ~31u) | (r == 1 ? 2u : 0u) | 1u);
        }
        sys(0xE000EDD0u, 1);
        sys(kSauRnr, 1 + seed % 5);
        // The MPUs: regions under the background map (the code runs privileged), MAIR, and a
        // region number that differs.
        for (unsigned view = 0; view < 2; ++view) {
            const SystemView v = view ? SystemView::NonSecure : SystemView::Secure;
            for (uint32_t r = 0; r < 3; ++r) {
                sys(0xE000ED98u, r + (seed & 1) * 4, v);
                sys(0xE000ED9Cu, (0x60000 + r * 0x1000 + seed * 0x100 + view * 0x8000) | 3, v);
                sys(0xE000EDA0u, (0x600E0 + r * 0x1000 + seed * 0x100 + view * 0x8000) | 1, v);
            }
            sys(0xE000EDC0u, s ^ (view ? 0xFF00u : 0u), v);  // MAIR0
            sys(0xE000EDC4u, ~s, v);                         // MAIR1
            sys(0xE000ED98u, (seed + view) % 8, v);
            sys(0xE000ED94u, (seed & 1) ? 5u : 4u, v);  // enabled or not, PRIVDEFENA
        }

        // Run: the monitor opens on kMonitored, SysTick counts, the loop counts in r4.
        core.setReg(1, kMonitored);
        ASSERT_EQ(core.run(1000 + seed * 37), RunStatus::LimitReached);

        // The registers of both states.
        for (unsigned ns = 0; ns < 2; ++ns) {
            const uint32_t k = seed * 0x100 + ns * 0x10;
            core.setBanked(coremodel::kBankedMSP, ns, 0x17000 - k);
            core.setBanked(coremodel::kBankedPSP, ns, 0x16000 - k);
            core.setBanked(coremodel::kBankedMSPLIM, ns, 0x10000 + (k & ~7u));
            core.setBanked(coremodel::kBankedPSPLIM, ns, 0x11000 + (k & ~7u));
            core.setBanked(coremodel::kBankedCONTROL, ns, (seed + ns) & 1 ? 1u : 0u);
            core.setBanked(coremodel::kBankedPRIMASK, ns, 1);
            core.setBanked(coremodel::kBankedBASEPRI, ns, (0x20 * (seed + ns)) & 0xE0);
            core.setBanked(coremodel::kBankedFAULTMASK, ns, seed & 1);
        }
        for (unsigned r = 0; r < 13; ++r)
            if (r != 1 && r != 4) core.setReg(r, s + r);
        core.setReg(14, 0xA0000000u + seed);
        core.setXpsr((seed & 1) ? 0xA8050000u : 0x500A0000u);  // GE too
        if (!(seed & 1)) {
            core.clearExclusive();
            core.setNonSecure(true);
        }
    }
};

using Snapshot = std::map<std::string, uint64_t>;

// Everything a debugger can read of the core, in both views of the system space.
Snapshot snapshot(Bench& b) {
    ThumbCore& c = b.core;
    Snapshot s;
    for (unsigned r = 0; r < 16; ++r) s["r" + std::to_string(r)] = c.reg(r);
    s["xpsr"] = c.xpsr();
    s["ipsr"] = c.ipsr();
    s["non_secure"] = c.nonSecure();
    for (unsigned ns = 0; ns < 2; ++ns)
        for (unsigned i = 0; i < coremodel::kBankedCount; ++i)
            s["banked" + std::to_string(i) + (ns ? "_ns" : "_s")] = c.banked(i, ns);
    for (unsigned k = 0; k < 32; ++k) s["s" + std::to_string(k)] = c.fpRegister(k);
    s["fpscr"] = c.fpscr();
    s["control"] = c.control();
    s["instructions"] = c.instructionCount();
    s["cycles"] = c.cycleCount();
    s["next_timer_event"] = c.nextTimerEvent();
    s["sleeping"] = c.sleeping();
    s["lockup"] = c.lockedUp();
    s["reset_requested"] = c.sysResetRequested();
    s["exception_model"] = c.exceptionModel();
    for (unsigned view = 0; view < 2; ++view) {
        const SystemView v = view ? SystemView::NonSecure : SystemView::Secure;
        const std::string suffix = view ? "_ns" : "_s";
        for (uint32_t offset = 0; offset < 0x1000; offset += 4) {
            if (offset == 0x010) continue;  // SYST_CSR: reading clears COUNTFLAG
            uint32_t value = 0;
            if (!c.debugReadSystem(kScs + offset, value, v)) continue;
            std::ostringstream name;
            name << "scs" << std::hex << offset << suffix;
            s[name.str()] = value;
        }
    }
    // The SAU regions behind the region number.
    uint32_t rnr = 0;
    c.debugReadSystem(kSauRnr, rnr, SystemView::Secure);
    for (uint32_t r = 0; r < 8; ++r) {
        uint32_t base = 0, limit = 0;
        c.debugWriteSystem(kSauRnr, r, SystemView::Secure);
        c.debugReadSystem(0xE000EDDCu, base, SystemView::Secure);
        c.debugReadSystem(0xE000EDE0u, limit, SystemView::Secure);
        s["sau_rbar" + std::to_string(r)] = base;
        s["sau_rlar" + std::to_string(r)] = limit;
    }
    c.debugWriteSystem(kSauRnr, rnr, SystemView::Secure);
    for (unsigned view = 0; view < 2; ++view) {
        uint32_t csr = 0;
        c.debugReadSystem(0xE000E010u, csr, view ? SystemView::NonSecure : SystemView::Secure);
        s[view ? "syst_csr_ns" : "syst_csr_s"] = csr;
    }
    return s;
}

std::string differences(const Snapshot& a, const Snapshot& b) {
    std::ostringstream out;
    for (const auto& [name, value] : a) {
        auto it = b.find(name);
        if (it == b.end())
            out << name << ": only in the first\n";
        else if (it->second != value)
            out << std::hex << name << ": 0x" << value << " vs 0x" << it->second << "\n";
    }
    for (const auto& [name, value] : b)
        if (!a.count(name)) out << name << ": only in the second\n";
    return out.str();
}

size_t differenceCount(const Snapshot& a, const Snapshot& b) {
    size_t n = 0;
    for (const auto& [name, value] : a) n += !b.count(name) || b.at(name) != value;
    return n;
}

TEST(CoreCheckpoint, ARestoredCoreIsTheSavedOneInBothStatesAndRunsOnAlike) {
    Bench a, b;
    a.fill(1);
    b.fill(2);
    cptest::MemoryStreams streams;
    CoreCheckpoint saver(a.core);
    ASSERT_TRUE(saver.save(&streams));
    ASSERT_EQ(streams.files.count("core"), 1u);
    const Snapshot saved = snapshot(a);
    // The second core differs in far more than a few registers before the restore.
    ASSERT_GT(differenceCount(saved, snapshot(b)), 60u) << differences(saved, snapshot(b));

    b.memory.ram = a.memory.ram;
    CoreCheckpoint restorer(b.core);
    ASSERT_TRUE(restorer.restore(&streams));
    EXPECT_EQ(differences(saved, snapshot(b)), "");

    // Both go on alike: the loop runs, both SysTicks count and wrap, the monitor that was
    // open lets the store through.
    ASSERT_EQ(a.core.run(5000), RunStatus::LimitReached);
    ASSERT_EQ(b.core.run(5000), RunStatus::LimitReached);
    EXPECT_EQ(differences(snapshot(a), snapshot(b)), "");
    for (Bench* x : {&a, &b}) {
        x->core.setReg(15, kStrexCode);
        x->core.setReg(3, 0x5A5A5A5Au);
        ASSERT_EQ(x->core.run(1), RunStatus::LimitReached);
        EXPECT_EQ(x->core.reg(2), 0u) << "the exclusive store failed";
        EXPECT_EQ(x->memory.word(kMonitored), 0x5A5A5A5Au);
    }
}

TEST(CoreCheckpoint, ACoreAsleepInNonSecureStateComesBackSoAndWakesAlike) {
    Bench a, b;
    a.fill(2);  // current state Non-secure
    b.fill(1);
    // wfi; b .   in Non-secure memory; asleep for a while.
    constexpr uint32_t kNsCode = 0x20000;
    a.half(kNsCode, 0xBF30);
    a.half(kNsCode + 2, 0xE7FE);
    a.core.invalidateDecoded(kNsCode, 4);
    a.core.setReg(15, kNsCode);
    ASSERT_EQ(a.core.run(10), RunStatus::Sleeping);
    a.core.advanceSleep(777);
    cptest::MemoryStreams streams;
    CoreCheckpoint saver(a.core);
    ASSERT_TRUE(saver.save(&streams));
    const Snapshot saved = snapshot(a);
    ASSERT_TRUE(saved.at("non_secure"));
    ASSERT_TRUE(saved.at("sleeping"));
    b.memory.ram = a.memory.ram;
    CoreCheckpoint restorer(b.core);
    ASSERT_TRUE(restorer.restore(&streams));
    EXPECT_EQ(differences(saved, snapshot(b)), "");

    // Still asleep; an enabled interrupt pended wakes both (PRIMASK keeps it from being
    // taken) and they go on alike.
    for (Bench* x : {&a, &b}) {
        EXPECT_EQ(x->core.run(10), RunStatus::Sleeping);
        x->sys(0xE000E200u, 1u);  // ISPR0: interrupt 0, enabled by fill(2)
        EXPECT_EQ(x->core.run(50), RunStatus::LimitReached);
        EXPECT_FALSE(x->core.sleeping());
    }
    EXPECT_EQ(differences(snapshot(a), snapshot(b)), "");
}

TEST(CoreCheckpoint, ABadStreamIsRefusedAndChangesNothing) {
    Bench a;
    a.fill(1);
    cptest::MemoryStreams streams;
    CoreCheckpoint saver(a.core);
    ASSERT_TRUE(saver.save(&streams));
    const std::string good = streams.files.at("core");

    struct Case {
        const char* what;
        const char* pattern;
        const char* replacement;
    };
    // Late fields, so that much was already read when the stream turns out bad.
    const Case cases[] = {
        {"region number past the SAU", "\"sau_rnr\"\\s*:\\s*[0-9]+", "\"sau_rnr\" : 8"},
        {"exception number past the table", "\"ipsr\"\\s*:\\s*[0-9]+", "\"ipsr\" : 4000"},
        {"more interrupts than the core has", "\"num_irq\"\\s*:\\s*[0-9]+", "\"num_irq\" : 497"},
        {"PRIGROUP past 7", "\"prigroup\"\\s*:\\s*[0-9]+", "\"prigroup\" : 8"},
        {"an array cut short", "\"sau_rlar\"\\s*:\\s*\\[[^\\]]*\\]", "\"sau_rlar\" : [ 1, 2 ]"},
        {"a field missing", "\"wait_for_event\"", "\"wait_for_evnt\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bad = std::regex_replace(good, std::regex(c.pattern), c.replacement,
                                                   std::regex_constants::format_first_only);
        ASSERT_NE(bad, good);
        Bench b;
        b.fill(2);
        const Snapshot before = snapshot(b);
        streams.files["core"] = bad;
        CoreCheckpoint restorer(b.core);
        EXPECT_FALSE(restorer.restore(&streams));
        EXPECT_EQ(differences(before, snapshot(b)), "");
    }
    // The stream as saved is taken.
    Bench b;
    b.fill(2);
    streams.files["core"] = good;
    CoreCheckpoint restorer(b.core);
    EXPECT_TRUE(restorer.restore(&streams));
    EXPECT_EQ(differences(snapshot(a), snapshot(b)), "");
}

}  // namespace test_checkpoint
