#include "tests/pv_bridge/BridgeBench.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "debug/orvi/adapter/BusBridgeStatisticsResources.h"
#include "framework/tq/component/SimulationSingleton.h"

namespace bridgebench {

// ---- device ----

DeviceModel::DeviceModel() : memory(kSize) {
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7 + 1);
    port.read.bindMember<&DeviceModel::read>(this);
    port.write.bindMember<&DeviceModel::write>(this);
    port.debugRead.bindMember<&DeviceModel::debugRead>(this);
    port.debugWrite.bindMember<&DeviceModel::debugWrite>(this);
}

pv::Tx_Result DeviceModel::access(bool isRead, uint64_t address, pv::TransactionRecord* r,
                                  const pv::TransactionAttributes* attributes) {
    const uint32_t index = calls() - 1;
    addresses.push_back(address);
    lastAttributes = *attributes;
    lastBeats = r->beats;
    const bool fail =
        std::find(failingCalls.begin(), failingCalls.end(), index) != failingCalls.end();
    if (!grant.empty() && !fail) {
        const Range g = grant.intersect(Range(kBase, kBase + kSize - 1));
        r->grantRange = g;
        r->readHostPointer = g.empty() ? nullptr : &memory[g.first - kBase];
        r->writeHostPointer = g.empty() || !grantWrite ? nullptr : &memory[g.first - kBase];
        r->readLatency = readLatency;
        r->writeLatency = writeLatency;
    }
    // One beat per call: the bridge walks the beats.
    const uint64_t w = r->width();
    if (r->beats != 0 && w != 0 && r->data && address >= kBase && address + w <= kBase + kSize) {
        uint8_t* m = &memory[address - kBase];
        if (isRead)
            std::memcpy(r->data, m, w);
        else
            std::memcpy(m, r->data, w);
    }
    return fail ? pv::Tx_Result::ABORT : pv::Tx_Result::OK;
}

pv::Tx_Result DeviceModel::read(pv::ReadTransaction t) {
    ++reads;
    return access(true, t.address, t.transaction, t.attributes);
}
pv::Tx_Result DeviceModel::write(pv::WriteTransaction t) {
    ++writes;
    return access(false, t.address, t.transaction, t.attributes);
}
pv::Tx_Result DeviceModel::debugRead(pv::ReadTransaction t) {
    ++debugReads;
    return access(true, t.address, t.transaction, t.attributes);
}
pv::Tx_Result DeviceModel::debugWrite(pv::WriteTransaction t) {
    ++debugWrites;
    return access(false, t.address, t.transaction, t.attributes);
}

// ---- requesters ----

template <class Access>
Requester<Access>::Requester(pv::Bus* target, pv::TransactionAttributes attributes, uint64_t page)
    : forward(target), channel(pv::Channel<Access>::create()) {
    channel->reset(attributes, &forward);
    channel->addMasterObserver(&log);
    if (page != ~uint64_t(0)) channel->restrictToPage(page);
}

template <class Access>
Requester<Access>::~Requester() {
    channel->removeMasterObserver(&log);
    channel->release();
}

template <class Access>
pv::Tx_Result Requester<Access>::access(uint64_t address, uint32_t beats, uint32_t width) {
    record.operation = operation;
    record.data = data;
    record.beats = beats;
    record.beatsDone = 0;
    record.beatResponses = responses;
    record.setWidthFromBytes(width);
    record.requestGrant(wantGrant, watchWrites);
    record.readGrantValid = 0;
    record.writeGrantValid = 0;
    record.latency = 0;
    channel->acquire();
    pv::DownstreamRequest<Access> request(channel->toTarget(address), &record, channel);
    pv::Tx_Result out = pv::Tx_Result::Undefined;
    channel->access(out, &request, false);
    channel->release();
    return out;
}

template struct Requester<pv::AccessRead>;
template struct Requester<pv::AccessWrite>;

// ---- events ----

Events::Events(tq::EventSourceBase& s) : source(&s) {
    cls = s.MakeEventClass((1u << s.GetFieldCount()) - 1);
    cls->AddCallback(&Events::callback, this);
}

Events::~Events() {
    if (cls) cls->RemoveCallback(&Events::callback, this);
}

void Events::callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record) {
    static_cast<Events*>(self)->records.emplace_back(record, record + c->GetRecordSize());
}

uint64_t Events::value(size_t event, const char* field) const {
    for (uint32_t i = 0; i < source->GetFieldCount(); ++i) {
        if (std::string(source->GetFieldAt(int32_t(i))->GetName()) != field) continue;
        uint64_t v = 0;
        const uint8_t* p = records.at(event).data() + cls->GetFieldOffset(int32_t(i));
        std::memcpy(&v, p, source->GetFieldAt(int32_t(i))->GetSize());
        return v;
    }
    ADD_FAILURE() << "no field " << field;
    return 0;
}

char Events::character(size_t event, const char* field) const {
    return static_cast<char>(value(event, field) & 0xFF);
}

// ---- bench ----

namespace {

std::unique_ptr<pv::PVBusBridge> makeBridge(FakeSimulation* simulation, const BridgeOptions& o) {
    // As the engine does at start-up: the bridges' instances get their statistics resources.
    orvi::r0master::installBusBridgeStatisticsResources();
    return std::make_unique<pv::PVBusBridge>(o.name, simulation, o.minRange, o.cacheName,
                                             o.containerType, o.countersFile, o.dumpFile);
}

}  // namespace

BridgeBench::BridgeBench(const BridgeOptions& options) : BridgeBench(nullptr, options) {}

BridgeBench::BridgeBench(FakeSimulation* shared, const BridgeOptions& options)
    : simulation(shared ? shared : &ownSimulation), bridge(makeBridge(simulation, options)) {
    bridge->device().connectTo(&device.port);
}

BridgeBench::~BridgeBench() { bridge.reset(); }

namespace {
// The folders handed out, removed with what the tests wrote in them when the test program ends.
struct FreshDirectories {
    std::vector<std::string> made;
    ~FreshDirectories() {
        std::error_code ignored;
        for (const std::string& dir : made) std::filesystem::remove_all(dir, ignored);
    }
};
}  // namespace

std::string freshDirectory(const std::string& name) {
    static int serial = 0;
    static FreshDirectories directories;
    std::string dir = ::testing::TempDir() + "/bridge-" + name + "-" + std::to_string(getpid()) +
                      "-" + std::to_string(++serial);
    if (::mkdir(dir.c_str(), 0700) == 0) directories.made.push_back(dir);
    return dir;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace bridgebench
