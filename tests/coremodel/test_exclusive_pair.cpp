// Two cores, interleaved in slices, add 1 to one counter with LDREX/STREX. A stand-in
// global monitor (one reservation per master, cleared by any other write of the address)
// answers their exclusive stores; without it updates are lost.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "tests/coremodel/FlatBench.h"

namespace test_exclusive_pair {

using coremodel::AccessStatus;
using coremodel::RunStatus;

class Shared {
  public:
    explicit Shared(bool monitor) : monitor_(monitor) {}
    coremodeltest::FlatMemory ram;

    AccessStatus read(unsigned master, uint32_t a, unsigned size, uint32_t& v, uint32_t attr) {
        if (attr & coremodel::kAttrExclusive) reservation_[master] = a;
        return ram.read(a, size, v, attr);
    }
    AccessStatus write(unsigned master, uint32_t a, unsigned size, uint32_t v, uint32_t attr) {
        if (monitor_ && (attr & coremodel::kAttrExclusive)) {
            auto it = reservation_.find(master);
            if (it == reservation_.end() || it->second != a) return AccessStatus::ExclusiveAbort;
        }
        for (auto it = reservation_.begin(); it != reservation_.end();)
            it = it->second == a ? reservation_.erase(it) : std::next(it);
        return ram.write(a, size, v, attr);
    }

  private:
    bool monitor_;
    std::map<unsigned, uint32_t> reservation_;
};

// One master's view: every data access goes to the shared memory, tagged with the master.
class Port : public coremodel::MemoryPort {
  public:
    Port(Shared& s, unsigned master) : s_(s), master_(master) {}
    AccessStatus fetch16(uint32_t a, uint16_t& v, uint32_t attr) override {
        return s_.ram.fetch16(a, v, attr);
    }
    AccessStatus read(uint32_t a, unsigned size, uint32_t& v, uint32_t attr) override {
        return s_.read(master_, a, size, v, attr);
    }
    AccessStatus write(uint32_t a, unsigned size, uint32_t v, uint32_t attr) override {
        return s_.write(master_, a, size, v, attr);
    }

  private:
    Shared& s_;
    unsigned master_;
};

constexpr uint32_t kCounter = 0x20000;

uint32_t countTogether(bool monitor, const std::vector<uint8_t>& code) {
    Shared shared(monitor);
    std::memcpy(shared.ram.ram.data() + 0x1000, code.data(), code.size());
    Port p0(shared, 0), p1(shared, 1);
    coremodel::ThumbCore c0(p0), c1(p1);
    for (auto* c : {&c0, &c1}) {
        c->setReg(1, kCounter);
        c->setReg(4, 100000);
        c->setReg(15, 0x1000);
    }
    bool done0 = false, done1 = false;
    while (!done0 || !done1) {
        // Co-prime slices, so the cores meet at every point of the loop.
        if (!done0) done0 = c0.run(7) == RunStatus::Fault;
        if (!done1) done1 = c1.run(5) == RunStatus::Fault;
    }
    EXPECT_EQ(c0.faultKind(), coremodel::FaultKind::Breakpoint) << c0.faultText();
    EXPECT_EQ(c1.faultKind(), coremodel::FaultKind::Breakpoint) << c1.faultText();
    return shared.ram.word(kCounter);
}

TEST(CoreExclusivePair, TwoCoresCountToTwoHundredThousandThroughTheMonitor) {
    if (!coremodeltest::haveToolchain()) GTEST_SKIP() << "no arm-none-eabi toolchain";
    std::string error;
    auto code = coremodeltest::assemble(
        ".syntax unified\n.thumb\n.text\n"
        "1: ldrex r2, [r1]\nadds r2, #1\nstrex r3, r2, [r1]\ncmp r3, #0\nbne 1b\n"
        "subs r4, #1\nbne 1b\nbkpt #0\n",
        error);
    ASSERT_FALSE(code.empty()) << error;
    EXPECT_EQ(countTogether(true, code), 200000u);
    // The local monitors alone let both stores of a race through.
    EXPECT_LT(countTogether(false, code), 200000u);
}

}  // namespace test_exclusive_pair
