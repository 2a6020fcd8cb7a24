// Inputs of the core platform program that must be refused or handled at once: a checkpoint
// whose memory region lies past the address space, an application that is a directory, and
// images whose segments ask for much zeroed memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace test_core_inputs {

const std::string kTop = "KDR_TQB2_QXEv8M_QKT";

struct ProgramRun {
    qntest::ProgramResult p;
    double seconds = 0;
    bool has(const std::string& text) const {
        return p.out.find(text) != std::string::npos || p.err.find(text) != std::string::npos;
    }
};

std::ostream& operator<<(std::ostream& os, const ProgramRun& r) {
    return os << "status " << r.p.exitStatus << " after " << r.seconds << " s\n--- out:\n"
              << r.p.out.substr(0, 3000) << "\n--- err:\n"
              << r.p.err.substr(0, 3000);
}

ProgramRun run(const std::vector<std::string>& args, int timeoutSeconds = 120) {
    const auto start = std::chrono::steady_clock::now();
    ProgramRun r;
    r.p = qntest::runProgram(qntest::buildDir() + "/core_platform", args,
                             {{"QN_VOV_DISABLE_BANNER", "1"}}, {}, timeoutSeconds);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

struct Directory {
    std::string path;
    Directory() {
        char name[] = "/tmp/core_inputs_XXXXXX";
        path = mkdtemp(name);
    }
    ~Directory() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string sub(const std::string& name) const {
        const std::string p = path + "/" + name;
        mkdir(p.c_str(), 0700);
        return p;
    }
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

void put16(std::string& f, size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); }
void put32(std::string& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }

// An executable of `count` segments that hold no file bytes, each `memsz` bytes of zeroes at
// physical address 0 (the RAM).
std::string zeroSegments(uint16_t count, uint32_t memsz) {
    std::string f(52 + size_t(count) * 32, '\0');
    std::memcpy(&f[0],
                "\x7f"
                "ELF",
                4);
    f[4] = 1;
    f[5] = 1;
    f[6] = 1;
    put16(f, 16, 2);
    put16(f, 18, 40);
    put32(f, 20, 1);
    put32(f, 24, 0x101);
    put32(f, 28, 52);
    put16(f, 40, 52);
    put16(f, 42, 32);
    put16(f, 44, count);
    for (size_t i = 0; i < count; ++i) {
        const size_t ph = 52 + i * 32;
        put32(f, ph, 1);
        put32(f, ph + 20, memsz);
    }
    return f;
}

TEST(CoreInputs, ACheckpointRegionPastTheAddressSpaceFailsTheRestore) {
    if (std::string(QN_CORE_PLATFORM_FIRMWARE_DIR).empty())
        GTEST_SKIP() << "no arm-none-eabi toolchain";
    const std::string ticker = std::string(QN_CORE_PLATFORM_FIRMWARE_DIR) + "/ticker.elf";
    Directory dir;
    const std::string saved = dir.sub("saved");
    const ProgramRun a = run({"-a", "cpu0=" + ticker, "--save", saved, "--simlimit", "0.01"});
    ASSERT_EQ(a.p.exitStatus, 0) << a;
    // The first region's base moved to where its 4096 bytes wrap: read as it stood, its
    // bytes were skipped and every later region restored from the bytes before its own.
    const std::string rootFile = saved + "/" + kTop + "-root";
    std::string root = readFile(rootFile);
    const size_t at = root.find("\"base\" : 0,");
    ASSERT_NE(at, std::string::npos) << root;
    root.replace(at, 11, "\"base\" : 18446744073709549568,");
    writeFile(rootFile, root);

    const ProgramRun b = run({"--restore", saved, "--simlimit", "0.01"});
    EXPECT_TRUE(b.has("Target " + kTop + " checkpoint did not restore correctly.")) << b;
}

TEST(CoreInputs, AnApplicationThatIsADirectoryIsSaidToBeOne) {
    Directory dir;
    const ProgramRun r = run({"-a", "cpu0=" + dir.path, "--simlimit", "0.001"});
    EXPECT_TRUE(r.has("\"" + dir.path + "\" is a directory")) << r;
    EXPECT_FALSE(r.has("too large")) << r;
}

TEST(CoreInputs, ZeroedSegmentsLoadAtOnceAndTooManyAreRefused) {
    Directory dir;
    // 300 MiB of zeroes into the 1 MiB RAM: 300 times the same memory, cleared in place.
    const std::string many = dir.path + "/many.elf";
    writeFile(many, zeroSegments(300, 0x100000));
    ProgramRun r = run({"-a", "cpu0=" + many, "--simlimit", "0.001"}, 60);
    EXPECT_FALSE(r.has("load application failed")) << r;
    EXPECT_LT(r.seconds, 20.0) << r;

    // More than the address space in all: refused before anything is written.
    const std::string tooMany = dir.path + "/too_many.elf";
    writeFile(tooMany, zeroSegments(4200, 0x100000));
    r = run({"-a", "cpu0=" + tooMany, "--simlimit", "0.001"}, 60);
    EXPECT_TRUE(
        r.has("segments of 0x106800000 bytes in all, more than the 4 GiB address space "
              "holds"))
        << r;
    EXPECT_LT(r.seconds, 20.0) << r;
}

}  // namespace test_core_inputs
