#include "tests/platform_securectrl/SecureCtrlBench.h"

#include <gtest/gtest.h>

#include <cstring>

namespace securectrl_bench {

namespace {
const char* const kBusPorts[4] = {"pvbus_secure_tqb2", "pvbus_nonsecure_tqb2", "pvbus_secure_qubis",
                                  "pvbus_nonsecure_qubis"};
const char* const kSignalOutputs[] = {
    "dbgen_out",      "niden_out",   "spiden_out",  "spniden_out", "nsdefslv_out", "cpuwait_out[0]",
    "cpuwait_out[1]", "dma0_secure", "dma1_secure", "dma2_secure", "dma3_secure",  "SecureErrorIRQ",
    "mpc_out",        "ppc_out",     "msc_out",     "brg_out",
};
}  // namespace

SignalProbe::SignalProbe(std::string name, std::vector<Sent>* log)
    : name_(std::move(name)), log_(log) {
    port.setValue.bindMember<&SignalProbe::take>(this);
}

ValueProbe::ValueProbe() {
    port.setValue.bindMember<&ValueProbe::take>(this);
    port.getValue.bindMember<&ValueProbe::last>(this);
}

IdauRecorder::IdauRecorder() {
    port.read.bindMember<&IdauRecorder::read>(this);
    port.write.bindMember<&IdauRecorder::write>(this);
    port.debugRead.bindMember<&IdauRecorder::read>(this);
    port.debugWrite.bindMember<&IdauRecorder::write>(this);
}

pv::Tx_Result IdauRecorder::write(pv::WriteTransaction t) {
    ++beats;
    const uint64_t end = t.address + t.width();
    if (bytes_.size() < end) bytes_.resize(end, 0);
    std::memcpy(bytes_.data() + t.address, t.data(), t.width());
    if (end % 32 == 0) {
        // A whole descriptor is in: keep it and start the next one.
        std::vector<uint8_t> done(bytes_.end() - 32, bytes_.end());
        RegionUpdate u;
        std::memcpy(&u, done.data(), 32);
        completed_.push_back(u);
        bytes_.clear();
    }
    return pv::Tx_Result::OK;
}

std::vector<RegionUpdate> IdauRecorder::updates() const { return completed_; }

Rig::Rig(const tq::Params& params, bool initAndReset) {
    ctrl =
        std::make_unique<Component__TQB2_SecureCtrl>("top.secure_control", &bench.context, params);
    for (uint32_t b = 0; b < 4; ++b) {
        tq::Port* window =
            bench.decoder->mapRange(kBase[b], kBase[b] + kMapped - 1, 0, kMapped - 1);
        tq::Port* port = ctrl->findPort(kBusPorts[b]);
        EXPECT_TRUE(window && port && window->connectTo(port)) << kBusPorts[b];
    }
    for (const char* name : kSignalOutputs) {
        signals.push_back(std::make_unique<SignalProbe>(name, &sent));
        EXPECT_TRUE(ctrl->findPort(name)->connectTo(&signals.back()->port)) << name;
    }
    for (std::string name : {"apbnsppc0", "apbnsppc1", "apbpppc0", "apbpppc1", "security_resp"})
        valueNames_.push_back(name);
    for (std::string array : {"ahbnsppcexp", "apbnsppcexp", "ahbpppcexp", "apbpppcexp"})
        for (int n = 0; n < 4; ++n) valueNames_.push_back(array + "[" + std::to_string(n) + "]");
    for (const std::string& name : valueNames_) {
        values.push_back(std::make_unique<ValueProbe>());
        EXPECT_TRUE(ctrl->findPort(name)->connectTo(&values.back()->port)) << name;
    }
    for (uint32_t n = 0; n < 32; ++n) {
        const std::string i = "[" + std::to_string(n) + "]";
        EXPECT_TRUE(mpc[n].connectTo(ctrl->findPort("mpc_in" + i)));
        EXPECT_TRUE(ppc[n].connectTo(ctrl->findPort("ppc_in" + i)));
        EXPECT_TRUE(msc[n].connectTo(ctrl->findPort("msc_in" + i)));
        EXPECT_TRUE(brg[n].connectTo(ctrl->findPort("brg_in" + i)));
    }
    idauSlave = std::make_unique<pv::BusSlave>("top.idau", &bench.context, 0x100, 3);
    EXPECT_TRUE(ctrl->findPort("idau")->connectTo(&idauSlave->pvbus_s()));
    EXPECT_TRUE(idauSlave->device().connectTo(&idau.port));
    if (initAndReset) {
        ctrl->init();
        ctrl->reset(0);
        sent.clear();
    }
}

Rig::~Rig() { ctrl->terminate(); }

ValueProbe* Rig::value(const std::string& name) {
    for (size_t i = 0; i < valueNames_.size(); ++i)
        if (valueNames_[i] == name) return values[i].get();
    ADD_FAILURE() << "no probe on " << name;
    return values.front().get();
}

bool Rig::read(uint32_t block, uint32_t offset, int32_t log2Width, uint64_t& value, As as) {
    bench.generator->setPrivileged(as.privileged);
    bench.generator->setNonSecure(as.nonSecure);
    return bench.readValue(kBase[block] + offset, log2Width, value, as.debug);
}

bool Rig::write(uint32_t block, uint32_t offset, int32_t log2Width, uint64_t value, As as) {
    bench.generator->setPrivileged(as.privileged);
    bench.generator->setNonSecure(as.nonSecure);
    return bench.writeValue(kBase[block] + offset, log2Width, value, as.debug);
}

uint32_t Rig::read32(uint32_t block, uint32_t offset) {
    uint64_t v = 0;
    EXPECT_TRUE(read(block, offset, 2, v))
        << "read of block " << block << " at 0x" << std::hex << offset;
    return static_cast<uint32_t>(v);
}

void Rig::write32(uint32_t block, uint32_t offset, uint32_t value) {
    EXPECT_TRUE(write(block, offset, 2, value))
        << "write of block " << block << " at 0x" << std::hex << offset;
}

namespace {
KDR_TQB2_QXEv8M_QKT_NMS::StateSignal_EA* groupPorts(Rig& rig, const std::string& group) {
    if (group == "mpc") return rig.mpc;
    if (group == "ppc") return rig.ppc;
    if (group == "msc") return rig.msc;
    return rig.brg;
}
}  // namespace

void Rig::drive(const std::string& group, uint32_t n, State s) {
    groupPorts(*this, group)[n].setValue(s);
}

tq::Signal::State Rig::query(const std::string& group, uint32_t n) {
    return groupPorts(*this, group)[n].getValue();
}

std::vector<Sent> Rig::takeSent() {
    std::vector<Sent> out;
    out.swap(sent);
    return out;
}

FilterRig::FilterRig(const tq::Params& params) : Rig(params, false) {
    pv::BusMasterFactory* factory = pv::BusMaster_GetFactory();
    cpu.reset(static_cast<pv::BusMaster*>(factory->instantiate("top.cpu", &bench.context, {})));
    factory->release();
    EXPECT_TRUE(cpu->pvbus_m().connectTo(ctrl->findPort("mem_gating_filter_in")));
    EXPECT_TRUE(ctrl->findPort("mem_gating_filter_out")->connectTo(&memory));
    cpuGenerator = cpu->control().createTransactionGenerator();
    ctrl->init();
    ctrl->reset(0);
    sent.clear();
}

FilterRig::~FilterRig() {
    // The master's channels go before the hops they run through.
    cpu.reset();
}

FilterRig::Result FilterRig::access(uint64_t address, bool isRead, As as) {
    cpuGenerator->setPrivileged(as.privileged);
    cpuGenerator->setNonSecure(as.nonSecure);
    const size_t before = memory.seen.size();
    uint32_t value = 0xEEEEEEEEu;
    const bool ok = isRead ? cpuGenerator->read(address, 2, &value, as.debug, nullptr)
                           : cpuGenerator->write(address, 2, &value, as.debug, nullptr);
    if (!ok) return Aborted;
    if (memory.seen.size() > before) return Passed;
    if (isRead) {
        EXPECT_EQ(value, 0u) << "refused read at 0x" << std::hex << address;
    }
    return ReadAsZero;
}

int FilterRig::takePulses() {
    int pulses = 0;
    std::vector<Sent> out = takeSent();
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].first != "SecureErrorIRQ") continue;
        // A pulse is 0 then 1, back to back.
        EXPECT_EQ(out[i].second, tq::Signal::Set);
        EXPECT_TRUE(i + 1 < out.size() && out[i + 1].first == "SecureErrorIRQ" &&
                    out[i + 1].second == tq::Signal::Clear);
        ++pulses;
        ++i;
    }
    return pulses;
}

}  // namespace securectrl_bench
