// The core on a real bus with a second master beside it (as a DMA controller writes: plain
// transactions through a generator): a write by that master to a page the core runs code from
// drops the page's decoded instructions before the core's next pass; writes to pages the core
// never ran from leave its watches alone; the core's own stores next to its code keep them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "coremodel/BusMemoryPort.h"
#include "coremodel/ThumbCore.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "tests/coremodel/FlatBench.h"

namespace test_code_watch {

using coremodel::FaultKind;
using coremodel::RunStatus;

constexpr uint32_t kRamSize = 1u << 20;

pv::BusMaster* newMaster(const char* name) {
    pv::BusMasterFactory* factory = pv::BusMaster_GetFactory();
    auto* m = static_cast<pv::BusMaster*>(factory->instantiate(name, nullptr, {}));
    factory->release();
    return m;
}

// The core's master and a second one on a decoder in front of 1 MiB of RAM at 0.
struct TwoMasters {
    pv::BusDecoder decoder{"watch.decoder"};
    std::unique_ptr<pv::BusMaster> coreMaster{newMaster("watch.core")};
    std::unique_ptr<pv::BusMaster> otherMaster{newMaster("watch.other")};
    std::unique_ptr<pv::BusSlave> ram =
        std::make_unique<pv::BusSlave>("watch.ram", nullptr, kRamSize, 3);
    std::unique_ptr<coremodel::GeneratorDataPath> data;
    std::unique_ptr<coremodel::BusMemoryPort> port;
    std::unique_ptr<coremodel::ThumbCore> core;
    pv::TransactionGenerator* other = nullptr;

    TwoMasters() {
        ram->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        decoder.mapRange(0, kRamSize - 1, 0, kRamSize - 1)->connectTo(&ram->pvbus_s());
        coreMaster->pvbus_m().connectTo(&decoder.slavePort());
        otherMaster->pvbus_m().connectTo(&decoder.slavePort());
        data = std::make_unique<coremodel::GeneratorDataPath>(*coreMaster, 0);
        port = std::make_unique<coremodel::BusMemoryPort>(*coreMaster, *data, 0);
        data->setObserver(port.get());
        core = std::make_unique<coremodel::ThumbCore>(*port);
        port->setCore(core.get());
        other = otherMaster->createTransactionGenerator();
    }
    ~TwoMasters() {
        port->setCore(nullptr);
        core.reset();
        port.reset();
        data.reset();
        otherMaster.reset();
        coreMaster.reset();
    }
    bool code(const std::string& source, uint32_t at) {
        std::string error;
        auto bytes = coremodeltest::assemble(".syntax unified\n.thumb\n.text\n" + source, error);
        EXPECT_FALSE(bytes.empty()) << error;
        return !bytes.empty() && port->debugWrite(at, bytes.data(), bytes.size());
    }
};

#define REQUIRE_TOOLCHAIN() \
    if (!coremodeltest::haveToolchain()) GTEST_SKIP() << "no arm-none-eabi toolchain"

// At 0x1000 a loop calls value() at 0x2000 ("return 1") until it answers 2, storing a count
// beside itself at 0x1800 on every pass.
const char* const kLoop =
    "movw r4, #0x1800\n"
    "movs r5, #0\n"
    "1: adds r5, #1\n"
    "str r5, [r4]\n"
    "movw r0, #0x2001\n"
    "blx r0\n"
    "cmp r0, #2\n"
    "bne 1b\n"
    "bkpt #1\n";

TEST(CoreCodeWatch, AWriteByAnotherMasterTakesEffectAtTheNextPass) {
    REQUIRE_TOOLCHAIN();
    TwoMasters t;
    ASSERT_TRUE(t.code(kLoop, 0x1000));
    ASSERT_TRUE(t.code("movs r0, #1\nbx lr\n", 0x2000));
    t.core->setReg(13, 0x80000);
    t.core->setReg(15, 0x1000);
    ASSERT_EQ(t.core->run(5000), RunStatus::LimitReached) << t.core->faultText();
    // Both code pages are watched; the loop's own stores beside its code kept that so.
    EXPECT_EQ(t.port->watchedPages(), 2u);
    const unsigned writesBefore = t.port->codeWrites();
    uint32_t passes = 0;
    ASSERT_TRUE(t.other->read32(0x1800, &passes));
    EXPECT_GT(passes, 100u);

    // Data the core never ran from: no watch hears of it.
    for (uint32_t a = 0x8000; a < 0x9000; a += 4) ASSERT_TRUE(t.other->write32(a, a));
    EXPECT_EQ(t.port->codeWrites(), writesBefore);
    EXPECT_EQ(t.port->watchedPages(), 2u);

    ASSERT_TRUE(t.other->write16(0x2000, 0x2002));  // movs r0, #2
    EXPECT_EQ(t.port->codeWrites(), writesBefore + 1);
    EXPECT_EQ(t.core->run(50), RunStatus::Fault);
    EXPECT_EQ(t.core->faultKind(), FaultKind::Breakpoint);
    EXPECT_EQ(t.core->reg(0), 2u);
    EXPECT_EQ(t.port->watchedPages(), 2u) << "the page is watched again once it runs";
}

}  // namespace test_code_watch
