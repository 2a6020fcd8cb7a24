// A bus mapper whose controller refuses accesses, reached through a decoder window, on the shared
// bus bench:
//
//   master -> bench mapper -> decoder window [kWindow, +kSize) => [target, +kSize) -> guard -> ram
//
// A refusal that revokes the channel, or that the controller answers itself, keeps no route: each
// later access walks the interconnect again from the master, enters the window at its own address
// and is decided again. A window that moves addresses must not change that.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/slave/BusSlave.h"
#include "tests/bus_bench/BusBench.h"

namespace test_refusal_behind_window {

using pv::Tx_Result;

constexpr uint64_t kWindow = 0x40000000;
constexpr uint64_t kSize = 0x10000;
constexpr uint64_t kRamSize = 0x100000;
constexpr uint32_t kAbort = 0xFFFFFFFFu;
constexpr uint32_t kIgnore = 0xFFFFFFFEu;

enum class Refusal { AbortAndRevoke, IgnoreAndRevoke, RespondAbort, RespondOk };

const char* refusalName(Refusal r) {
    switch (r) {
        case Refusal::AbortAndRevoke:
            return "abort+revokeChannel";
        case Refusal::IgnoreAndRevoke:
            return "ignore+revokeChannel";
        case Refusal::RespondAbort:
            return "respond(ABORT)";
        case Refusal::RespondOk:
            return "respond(OK)";
    }
    return "?";
}

// The bus bench with one more decoder window onto a guarded memory.
struct GuardedWindow {
    explicit GuardedWindow(uint64_t target) : target(target) {
        auto* factory = pv::PVBusModifier_GetFactory();
        guard.reset(static_cast<busbench::Modifier*>(
            factory->instantiate("top.guard", &bench.context, {})));
        factory->release();
        ram = std::make_unique<pv::BusSlave>("top.guarded", &bench.context, kRamSize, 3);
        ram->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        guard->controlPort().remap.bindMember<&GuardedWindow::remap>(this);
        tq::Port* window =
            bench.decoder->mapRange(kWindow, kWindow + kSize - 1, target, target + kSize - 1);
        EXPECT_TRUE(window && window->connectTo(&guard->slavePort(0)));
        EXPECT_TRUE(guard->masterPort(0).connectTo(&ram->pvbus_s()));
        guard->resetPort().setValue(tq::Signal::Set);
        guard->resetPort().setValue(tq::Signal::Clear);
    }
    ~GuardedWindow() {
        // Upstream first, as the bench does: the master's channels go before the hops.
        bench.master.reset();
        guard.reset();
    }

    uint32_t remap(pv::RemapRequest& request) {
        seen.push_back(request.getAddress());
        if (!refusing) return 0;
        switch (refusal) {
            case Refusal::AbortAndRevoke:
                request.revokeChannel = 1;
                return kAbort;
            case Refusal::IgnoreAndRevoke:
                request.revokeChannel = 1;
                return kIgnore;
            case Refusal::RespondAbort:
                request.respond(Tx_Result::ABORT);
                return kAbort;
            case Refusal::RespondOk:
                if (const pv::RemapTransactionView* view = request.takeTransaction()) {
                    pv::TransactionRecord* t = view->transaction;
                    if (request.isReadRequest() && t->data)
                        for (uint32_t i = 0; i < t->beats * t->width(); ++i) t->data[i] = 0;
                    t->beatsDone = t->beats;
                }
                request.respond(Tx_Result::OK);
                return kIgnore;
        }
        return kAbort;
    }

    bool refusedAnswersOk() const {
        return refusal == Refusal::IgnoreAndRevoke || refusal == Refusal::RespondOk;
    }

    busbench::BusBench bench;
    const uint64_t target;
    std::unique_ptr<busbench::Modifier> guard;
    std::unique_ptr<pv::BusSlave> ram;
    Refusal refusal = Refusal::AbortAndRevoke;
    bool refusing = true;
    std::vector<uint64_t> seen;  // the addresses the guard's controller was asked about
};

TEST(RefusalBehindWindow, EveryRefusedAccessIsDecidedAgainAtItsOwnAddress) {
    const Refusal refusals[] = {Refusal::AbortAndRevoke, Refusal::IgnoreAndRevoke,
                                Refusal::RespondAbort, Refusal::RespondOk};
    for (const uint64_t target : {kWindow, uint64_t(0x8000)}) {
        for (const Refusal refusal : refusals) {
            SCOPED_TRACE(testing::Message()
                         << refusalName(refusal) << ", window onto 0x" << std::hex << target);
            GuardedWindow w(target);
            w.refusal = refusal;
            pv::TransactionGenerator* g = w.bench.generator;
            // Reads and writes, the same page and the next word, as a program's loop would.
            const uint64_t offsets[] = {0x120, 0x120, 0x124, 0x120};
            uint32_t value = 0xDEADBEEF;
            for (const uint64_t offset : offsets) {
                value = 0xDEADBEEF;
                EXPECT_EQ(g->read32(kWindow + offset, &value), w.refusedAnswersOk());
                if (w.refusedAnswersOk()) {
                    EXPECT_EQ(value, 0u);
                }
                EXPECT_EQ(g->write32(kWindow + offset, 0x1234), w.refusedAnswersOk());
            }
            std::vector<uint64_t> expected;
            for (const uint64_t offset : offsets) {
                expected.push_back(target + offset);
                expected.push_back(target + offset);
            }
            EXPECT_EQ(w.seen, expected);

            // Once the controller lets the accesses through they reach the guarded memory; the
            // refused writes reached nothing, neither there nor at the translated address in
            // front of the window (the bench's ram0).
            w.refusing = false;
            w.seen.clear();
            EXPECT_TRUE(g->write32(kWindow + 0x200, 0xC0FFEE));
            EXPECT_TRUE(g->read32(kWindow + 0x200, &value));
            EXPECT_EQ(value, 0xC0FFEEu);
            EXPECT_EQ(w.seen, (std::vector<uint64_t>{target + 0x200, target + 0x200}));
            EXPECT_TRUE(g->read32(kWindow + 0x120, &value));
            EXPECT_NE(value, 0x1234u);
            if (target < busbench::BusBench::kRamSize) {
                EXPECT_NE(w.bench.read32(target + 0x120), 0x1234u);
            }
        }
    }
}

}  // namespace test_refusal_behind_window
