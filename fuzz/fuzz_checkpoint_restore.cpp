// The checkpoint restore path from the stream files up: the engine's restore over a small saved
// platform (the bus bench's two memories and its exclusive monitor), whose stream files are
// replaced by what the input makes of them. Each file is left as saved, cut short, patched,
// replaced by raw bytes or removed. Whatever the files hold, the restore either succeeds or
// fails with a report; and a platform that restored saves again.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <systemc>
#include <vector>

#include "framework/pv/slave/PVBusSlaveMemoryCP.h"
#include "framework/skiv/SKIVAllUnsupported.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/EngineCheckpoints.h"
#include "tests/bus_bench/BusBench.h"

namespace {

// The owner of a memory's checkpoint: answers its names and its checkpoint.
class RamTarget : public ksnapi::SKIVAllUnsupported {
  public:
    RamTarget(const char* instance, pv::BusSlave& slave) : instance_(instance) {
        checkpoint = std::make_unique<pv::PVBusSlaveMemoryCP>(this, port, slave.size());
        if (!port.connectTo(&slave.control())) std::abort();
    }
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t* revisionOut) override {
        if (revisionOut) *revisionOut = 0;
        if (std::strcmp(name, "CheckpointInterface0") == 0) return checkpoint.get();
        if (std::strcmp(name, "ksnapi.SKIV2") == 0) return this;
        return nullptr;
    }
    ksnapi::SKIVReturn_t SKIVGetTargetInfo(ksnapi::SKIVTargetInfo_t* info) override {
        std::snprintf(info->targetName, sizeof info->targetName, "RAMDevice");
        std::snprintf(info->instanceName, sizeof info->instanceName, "%s", instance_);
        return ksnapi::SKIV_STATUS_OK;
    }
    pv::BusSlaveControl port;
    std::unique_ptr<pv::PVBusSlaveMemoryCP> checkpoint;

  private:
    const char* instance_;
};

struct Platform : vov::EngineCheckpointsHost {
    busbench::BusBench bench{[] {
        busbench::BusBench::Options options;
        options.exclusiveMonitor = true;
        return options;
    }()};
    RamTarget ram0{"bench.ram0", *bench.ram0}, ram1{"bench.ram1", *bench.ram1};
    std::vector<std::unique_ptr<ksnapi::SKIVTargetInfo_t>> infos;
    std::vector<ksnapi::CAInterface*> targets;

    Platform() {
        add("bench.ram0", &ram0);
        add("bench.ram1", &ram1);
        add("bench.monitor", bench.monitor->debugObject());
    }
    void add(const char* instance, ksnapi::CAInterface* target) {
        auto info = std::make_unique<ksnapi::SKIVTargetInfo_t>();
        std::memset(info.get(), 0, sizeof *info);
        info->id = static_cast<uint32_t>(targets.size());
        std::snprintf(info->instanceName, sizeof info->instanceName, "%s", instance);
        infos.push_back(std::move(info));
        targets.push_back(target);
    }
    std::vector<const ksnapi::SKIVTargetInfo_t*> targetRecords() override {
        std::vector<const ksnapi::SKIVTargetInfo_t*> records;
        for (const auto& info : infos) records.push_back(info.get());
        return records;
    }
    ksnapi::CAInterface* GetTarget(uint32_t id) override {
        return id < targets.size() ? targets[id] : nullptr;
    }
    ksnapi::CAInterface* simulationInterface() override { return nullptr; }
    std::map<std::string, std::string> parameterValues() override {
        return {{"bench.ram0.size", "0x100000"}, {"bench.monitor.number_of_monitors", "8"}};
    }
};

Platform* platform = nullptr;
unsigned errors = 0;  // error reports so far

void countReport(const sc_core::sc_report& report, const sc_core::sc_actions&) {
    if (report.get_severity() >= sc_core::SC_ERROR) ++errors;
}
std::string saved, again;                                // the folders of the saves
std::vector<std::pair<std::string, std::string>> files;  // name, saved content

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string makeFolder(const char* pattern) {
    std::string name = pattern;
    if (mkdtemp(name.data()) == nullptr) std::abort();
    return name;
}

// Reads the input front to back; past its end every read answers 0.
struct Input {
    const uint8_t* at;
    size_t left;
    uint32_t take(int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes && left > 0; ++i, --left) value |= uint32_t(*at++) << (8 * i);
        return value;
    }
    std::string bytes(size_t n) {
        n = n < left ? n : left;
        std::string out(reinterpret_cast<const char*>(at), n);
        at += n;
        left -= n;
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Reports are the expected outcome of most inputs: counted, not printed.
    vov_set_report_handler(vov::vov_report_handler_instance());
    sc_core::sc_report_handler::set_handler(&countReport);
    platform = new Platform;
    // Something in both memories and a monitor that holds an address, so that every stream
    // has content.
    for (uint64_t a = 0x1000; a < 0x1040; a += 4)
        platform->bench.write32(a, uint32_t(a * 2654435761u));
    platform->bench.write32(busbench::BusBench::kRam1Base + 0x800, 0xC0FFEE);
    saved = makeFolder("/dev/shm/qn_fuzz_checkpoint_XXXXXX");
    again = makeFolder("/dev/shm/qn_fuzz_checkpoint_again_XXXXXX");
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(saved, ignored);
        std::filesystem::remove_all(again, ignored);
    });
    vov::EngineCheckpoints checkpoints(*platform);
    checkpoints.setSaveDirectory(saved);
    if (!checkpoints.saveCheckpoint()) std::abort();
    for (const char* name :
         {"bench.ram0-root", "bench.ram0-data", "bench.ram1-root", "bench.ram1-data",
          "bench.monitor-root", "SIMULATIONENGINE-parameters"})
        files.emplace_back(name, readFile(saved + "/" + name));
    for (const auto& file : files)
        if (file.second.empty() && file.first.find("-data") == std::string::npos) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    for (const auto& [name, content] : files) {
        const std::string path = saved + "/" + name;
        switch (in.take(1) % 5) {
            case 0:  // as saved
                writeFile(path, content);
                break;
            case 1:  // cut short
                writeFile(path, content.substr(0, in.take(2) % (content.size() + 1)));
                break;
            case 2: {  // patched
                std::string patched = content;
                const size_t at = patched.empty() ? 0 : in.take(2) % patched.size();
                const std::string bytes = in.bytes(in.take(1) % 16);
                patched.replace(at, bytes.size(), bytes);
                writeFile(path, patched);
                break;
            }
            case 3:  // raw bytes
                writeFile(path, in.bytes(in.take(2)));
                break;
            default:  // removed
                unlink(path.c_str());
                break;
        }
    }
    vov::EngineCheckpoints checkpoints(*platform);
    checkpoints.setRestoreDirectory(saved);
    const unsigned before = errors;
    const bool restored = checkpoints.restoreCheckpoint();
    // A failed restore says so.
    if (!restored && errors == before) std::abort();
    if (restored) {
        // A restored platform saves again, whatever it was given.
        checkpoints.setSaveDirectory(again);
        if (!checkpoints.saveCheckpoint()) std::abort();
    }
    return 0;
}
