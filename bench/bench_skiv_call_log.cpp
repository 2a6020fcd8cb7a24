// The call log's record of a 4-byte memory read, written through the writer as the logging
// proxy writes it (begin with the call's closing and a flush; return time, items, end tag and
// the root's closing with a flush), against two flushed writes of the same bytes at the same
// offsets in the same run: the floor of a log that is whole on disk after every step. Blocks of
// records alternate between the two; the best block of each is compared.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "remote/skivlog/SKIVLoggerXmlGen.h"

namespace {

using Clock = std::chrono::steady_clock;
using SKIV2Logger::SKIV2LoggerXmlGenRun;
constexpr int kRecords = 2000;
constexpr int kRounds = 7;

struct MemRead {
    ksnapi::SKIVFullAddress_t address;
    uint8_t data[4] = {0xde, 0xad, 0xbe, 0xef};
    uint32_t done = 4;
};

void writeRecord(SKIV2LoggerXmlGenRun& w, const MemRead& r) {
    uint32_t n = w.beginCallRecord("SKIVMemRead");
    w.writeProvisionalClosing(false, "SKIVMemRead");
    std::string name = w.resumeCall(n, "SKIVMemRead");
    w.writeFullAddress("startAddress[in]", r.address);
    w.writeUnsigned("unitsToRead[in]", 4);
    w.writeUnsigned("unitSizeInBytes[in]", 1);
    w.writeByteArray("data[out][actualNumber]", r.data, r.done, true);
    w.writeOptionalUnsigned("actualNumOfUnitsRead[out]", &r.done);
    w.writeUnsigned("doSideEffects[in]", 0);
    w.writeStatus("return", 0);
    w.writeTag(name, false, true);
    w.writeProvisionalClosing(true, "");
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void BM_MemReadRecordVersusTwoWrites(benchmark::State& state) {
    char pattern[] = "/tmp/bench-skivlog-XXXXXX";
    if (!mkdtemp(pattern)) return state.SkipWithError("no directory");
    std::string dir = pattern;
    MemRead read;
    read.address.location.addr = 0x20000000;

    // The two writes of one record, as the writer issues them: the first at the root's closing,
    // the second at the call's closing.
    std::string first, second;
    uint64_t firstAt = 0, secondFromFirst = 0, growth = 0;
    {
        SKIV2LoggerXmlGenRun probe("probe", dir);
        probe.openLogFile();
        writeRecord(probe, read);  // a record in place, as in the steady state
        uint64_t r0 = probe.provisionalPosition();
        uint32_t n = probe.beginCallRecord("SKIVMemRead");
        probe.writeProvisionalClosing(false, "SKIVMemRead");
        uint64_t end1 = probe.filePosition(), prov1 = probe.provisionalPosition();
        first = readAll(probe.fileName()).substr(r0, end1 - r0);
        std::string name = probe.resumeCall(n, "SKIVMemRead");
        (void)name;
        // Finish the record as writeRecord does.
        probe.writeFullAddress("startAddress[in]", read.address);
        probe.writeUnsigned("unitsToRead[in]", 4);
        probe.writeUnsigned("unitSizeInBytes[in]", 1);
        probe.writeByteArray("data[out][actualNumber]", read.data, read.done, true);
        probe.writeOptionalUnsigned("actualNumOfUnitsRead[out]", &read.done);
        probe.writeUnsigned("doSideEffects[in]", 0);
        probe.writeStatus("return", 0);
        probe.writeTag("SKIVMemRead", false, true);
        probe.writeProvisionalClosing(true, "");
        uint64_t end2 = probe.filePosition();
        second = readAll(probe.fileName()).substr(prov1, end2 - prov1);
        firstAt = r0;
        secondFromFirst = prov1 - r0;
        growth = probe.provisionalPosition() - r0;
    }

    for (auto _ : state) {
        double logBest = 1e300, floorBest = 1e300;
        for (int round = 0; round < kRounds; ++round) {
            {
                SKIV2LoggerXmlGenRun w("SKIVlog-bench", dir);
                w.openLogFile();
                auto start = Clock::now();
                for (int i = 0; i < kRecords; ++i) writeRecord(w, read);
                std::chrono::duration<double, std::nano> d = Clock::now() - start;
                logBest = std::min(logBest, d.count() / kRecords);
                w.closeLogFile();
                // Gone like the floor's truncated file, so neither side leaves dirty pages
                // behind for the other's rounds.
                unlink(w.fileName().c_str());
            }
            {
                std::string path = dir + "/floor.xml";
                int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0) return state.SkipWithError("no floor file");
                uint64_t at = firstAt;
                auto start = Clock::now();
                for (int i = 0; i < kRecords; ++i) {
                    if (pwrite(fd, first.data(), first.size(), static_cast<off_t>(at)) < 0 ||
                        pwrite(fd, second.data(), second.size(),
                               static_cast<off_t>(at + secondFromFirst)) < 0)
                        return state.SkipWithError("write failed");
                    at += growth;
                }
                std::chrono::duration<double, std::nano> d = Clock::now() - start;
                floorBest = std::min(floorBest, d.count() / kRecords);
                close(fd);
            }
        }
        state.counters["log_us"] = logBest / 1000;
        state.counters["floor_us"] = floorBest / 1000;
        state.counters["ratio"] = logBest / floorBest;
        state.counters["bytes_per_record"] = static_cast<double>(growth);
        state.counters["bytes_written"] = static_cast<double>(first.size() + second.size());
    }
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("cleanup failed");
}

BENCHMARK(BM_MemReadRecordVersusTwoWrites)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
