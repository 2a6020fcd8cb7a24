/*
 * Builds the bench around one SSP component. Recorders bind their ports to member functions that
 * take what the component drives, and the rig creates the component, attaches it to the bus,
 * connects the peers and only then runs init and reset.
 */
#include "tests/platform_ssp/SspBench.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

namespace ssp_bench {

// Created on first use and never deleted, so it outlives every rig and its state carries over
// between tests.
tq::SimulationContext& simulation() {
    static clocktest::Simulation* const shared = new clocktest::Simulation();
    return *shared;
}

std::ostream& operator<<(std::ostream& os, const LineEvent& e) {
    return os << e.line << (e.state == State::Set ? " set" : " clear");
}

LineRecorder::LineRecorder(std::vector<LineEvent>& log, const char* line) : log_(log), line_(line) {
    port.setValue.bindMember<&LineRecorder::take>(this);
}

void LineRecorder::take(State state) { log_.push_back({line_, state}); }

ValueRecorder::ValueRecorder() { port.setValue.bindMember<&ValueRecorder::take>(this); }

DmaRecorder::DmaRecorder() { port.request.bindMember<&DmaRecorder::take>(this); }

SspRig::SspRig(bool connectPeers, const tq::Params& params) {
    ssp = std::make_unique<Component__SQ417_SSP_TQB2>("top.ssp", &simulation(), params);
    bus.attach(*ssp);
    if (connectPeers) {
        // Names and recorders are paired by index, so both arrays must keep the same order.
        LineRecorder* recorders[] = {&rxintr, &txintr, &rorintr, &rtintr, &intr};
        const char* names[] = {"rxintr", "txintr", "rorintr", "rtintr", "intr"};
        for (size_t i = 0; i < 5; ++i)
            EXPECT_TRUE(ssp->findPort(names[i])->connectTo(&recorders[i]->port)) << names[i];
        EXPECT_TRUE(ssp->findPort("txd")->connectTo(&txd.port));
        EXPECT_TRUE(ssp->findPort("rx_dma_port")->connectTo(&rxDma.port));
        EXPECT_TRUE(ssp->findPort("tx_dma_port")->connectTo(&txDma.port));
    }
    EXPECT_TRUE(rxd.connectTo(ssp->findPort("rxd")));
    ssp->init();
    ssp->reset(0);
}

std::string SspRig::printed(const std::function<void()>& f) {
    // Flushing first keeps earlier buffered text out of the capture.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace ssp_bench
