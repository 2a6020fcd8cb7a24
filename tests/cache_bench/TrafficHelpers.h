// Helpers of the cache traffic tests: options for a cache with a recording memory behind it,
// attributes, single accesses from an upstream port and a consumer of trace records.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/cache/print/CacheVerbosity.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "tests/cache_bench/CacheBench.h"

namespace cachebench {

using TA = pv::TransactionAttributes;

inline constexpr uint32_t kWriteBack = 0xFF;  // write-back, read- and write-allocate, both levels
inline constexpr uint32_t kWriteThrough = 0xEE;  // write-through, allocating, both levels
inline constexpr uint32_t kNoAllocate = 0x33;    // write-back without allocation hints

inline const char* const kTransform =
    "ExtendedID[62:55]=MPAM_PMG, ExtendedID[54:39]=MPAM_PARTID, ExtendedID[38]=MPAM_NS";

inline Options traffic(uint32_t sets, uint32_t ways, uint32_t line = 64) {
    Options o;
    o.sets = sets;
    o.ways = ways;
    o.line_length = line;
    o.traffic_memory = true;
    return o;
}

inline TA with_flags(uint32_t flags, uint32_t master = 1) {
    TA a;
    a.flags = flags;
    a.masterId = master;
    return a;
}

// One access from upstream port `port` of `beats` beats of 2^log2 bytes.
inline pv::Tx_Result access(CacheBench& b, uint32_t port, bool read, uint64_t address, const TA& a,
                            uint8_t* data, int32_t log2, uint32_t beats,
                            uint8_t* responses = nullptr, uint32_t operation = ACE::Default,
                            uint64_t* latency = nullptr) {
    pv::RequestHead head;
    head.operation = operation;
    pv::RandomContextParams p;
    p.log2Width = log2;
    p.data = data;
    p.beats = beats;
    p.beatResponses = responses;
    pv::RandomContextTransactionGenerator& g = *b.upstream[port].random;
    const pv::Tx_Result r = read ? g.read(&a, &head, address, &p) : g.write(&a, &head, address, &p);
    if (latency) *latency = p.latency;
    return r;
}

// A write from upstream port `port` asking for a direct-access grant; the grant it got.
inline pv::DirectAccessInfo granted_write(CacheBench& b, uint64_t address, uint32_t value,
                                          uint32_t port = 0) {
    pv::DirectAccessInfo info;
    pv::RequestHead head;
    pv::RandomContextParams p;
    p.log2Width = 2;
    p.data = reinterpret_cast<uint8_t*>(&value);
    p.directAccessInfo = &info;
    TA a = with_flags(kWriteBack);
    EXPECT_EQ(b.upstream[port].random->write(&a, &head, address, &p), pv::Tx_Result::OK);
    return info;
}

inline pv::Tx_Result read32(CacheBench& b, uint64_t address, uint32_t& value,
                            uint32_t flags = kWriteBack) {
    uint8_t d[4] = {};
    const pv::Tx_Result r = access(b, 0, true, address, with_flags(flags), d, 2, 1);
    std::memcpy(&value, d, 4);
    return r;
}

inline pv::Tx_Result write32(CacheBench& b, uint64_t address, uint32_t value,
                             uint32_t flags = kWriteBack) {
    uint8_t d[4];
    std::memcpy(d, &value, 4);
    return access(b, 0, false, address, with_flags(flags), d, 2, 1);
}

// A trace consumer keeping every record of one source.
struct Records {
    std::vector<std::vector<uint8_t>> records;
    static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record) {
        static_cast<Records*>(self)->records.emplace_back(record, record + c->GetRecordSize());
    }
    template <class Source>
    void watch(Source& s, uint32_t fields) {
        s.ensureDescribed();
        s.MakeEventClass(fields)->AddCallback(&Records::callback, this);
    }
    // A little-endian field of record i at byte `at` (after the 2-byte header).
    uint64_t field(size_t i, size_t at, size_t n) const {
        uint64_t v = 0;
        for (size_t k = 0; k < n; ++k) v |= uint64_t(records[i][2 + at + k]) << (8 * k);
        return v;
    }
};

// What a shell command writes to its standard output.
inline std::string output_of(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        out.append(buffer.data(), n);
    return out;
}

// Runs the test `filter` of this program again in a child process, with the environment
// variable `marker` set and the cache verbosity at `level`; what the child wrote to standard
// error. A child that does not pass (its own failed checks go to its standard output) fails
// the calling test, and its output then ends in a line saying so.
inline std::string run_test_in_child(const char* marker, const char* filter, const char* level) {
    static constexpr const char* kChildFailed = "<the child test failed>";
    std::string out =
        output_of("(" + std::string(marker) + "=1 " + cache::kVerbosityVariable + "=" + level +
                  " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=" + filter +
                  " 2>&1 >/dev/null || echo '" + kChildFailed + "' >&2) 2>&1");
    if (out.find(kChildFailed) != std::string::npos)
        ADD_FAILURE() << filter << " failed in a child process at verbosity " << level;
    return out;
}

}  // namespace cachebench
