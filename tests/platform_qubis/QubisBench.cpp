/*
 * Builds one register block through its exported factory and gives tests two ways into it: its
 * ports, and its debug interface. The constructor sets component, and the probing, driving and
 * debug calls all work through that pointer, so they need a block that was really made. Reaching a
 * debug register by name takes two steps: positionOf turns the name into a number, which debugRead
 * or debugWrite then uses. Failed checks here are recorded without ending the test.
 */
#include "tests/platform_qubis/QubisBench.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/scaffold/GeneratedComponentFactory.h"
#include "framework/skiv/SKIVBase.h"

namespace qubis_bench {

using KDR_TQB2_QXEv8M_QKT_NMS::GeneratedComponent;

Block::Block(const std::string& type, const tq::Params& params) {
    tq::ComponentFactory* factory = KDR_TQB2_QXEv8M_QKT_NMS::findExportedFactory(type);
    EXPECT_NE(factory, nullptr) << type;
    if (!factory) return;
    tq::ComponentBase* made = factory->instantiate("top." + type, &bus.bench.context, params);
    factory->release();
    component.reset(dynamic_cast<GeneratedComponent*>(made));
    EXPECT_NE(component, nullptr) << type;
    if (component) bus.attach(*component, "pvbus_s");
}

void Block::probe(const std::string& name, SignalProbe& p) {
    tq::Port* out = component->findPort(name);
    EXPECT_TRUE(out && p.port.connectTo(out)) << name;
}

void Block::probe(const std::string& name, ValueProbe& p) {
    tq::Port* out = component->findPort(name);
    EXPECT_TRUE(out && p.port.connectTo(out)) << name;
}

void Block::drive(const std::string& name, KDR_TQB2_QXEv8M_QKT_NMS::Signal_EA& driver) {
    tq::Port* in = component->findPort(name);
    EXPECT_TRUE(in && driver.connectTo(in)) << name;
}

tq::SKIVBase& Block::debugInterface() {
    // Configuring with empty parameters happens only while no interface exists, so later calls
    // return the same one.
    if (!component->debugInterface()) component->configure(tq::Params());
    return *component->debugInterface();
}

uint64_t Block::debugRead(uint32_t position) {
    ksnapi::SKIVReg_t r;
    r.regNumber = position;
    uint32_t count = 0;
    EXPECT_EQ(debugInterface().SKIVRegRead(1, &r, &count, true), ksnapi::SKIV_STATUS_OK);
    // The first eight bytes of the register buffer are taken in host byte order, matching
    // debugWrite.
    uint64_t value = 0;
    std::memcpy(&value, r.bytes, sizeof value);
    return value;
}

void Block::debugWrite(uint32_t position, uint64_t value) {
    ksnapi::SKIVReg_t r;
    r.regNumber = position;
    std::memcpy(r.bytes, &value, sizeof value);
    uint32_t count = 0;
    EXPECT_EQ(debugInterface().SKIVRegWrite(1, &r, &count, true), ksnapi::SKIV_STATUS_OK);
}

uint32_t Block::positionOf(const std::string& name) {
    const auto& infos = debugInterface().registerInfos();
    for (const ksnapi::SKIVRegInfo_t& info : infos)
        if (name == info.name) return info.regNumber;
    ADD_FAILURE() << "no debug register " << name;
    // Reached only after the failure is recorded; this 0 does not mean the register was found at
    // position 0.
    return 0;
}

tq::Params paramsOf(std::initializer_list<std::pair<const char*, const char*>> values) {
    tq::Params p;
    for (const auto& [key, value] : values) p[key] = value;
    return p;
}

}  // namespace qubis_bench
