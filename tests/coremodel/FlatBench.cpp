/*
 * Runs Thumb code on a simulated core over flat RAM with a few device registers, and collects what
 * the run produced. Code comes in two ways: prebuilt ELF images loaded by name, or source text
 * assembled in a temporary directory and copied straight into RAM. A guest store to the exit
 * register ends a run, since write() records the status and then calls onExit, which the benches
 * bind to the core's requestStop. Writes to the interrupt-line register reach the core at once or
 * queue up with a due cycle, and the queue moves only when the run loop calls deliverDueLines(),
 * as runSystemFirmware() does between slices.
 */
#include "tests/coremodel/FlatBench.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "coremodel/ElfLoader.h"
#include "tests/support/RunProgram.h"

namespace coremodeltest {

using coremodel::AccessStatus;

// Folds the alias onto RAM, then compares the room left with the size, so that no address plus
// size can wrap. For example 0x100FFFFE with size 4 becomes 0xFFFFE, where 2 bytes are left, and
// the result is null.
uint8_t* FlatMemory::ramAt(uint32_t address, unsigned size) {
    uint32_t a = address;
    if (a >= kAlias && a - kAlias < kRamSize) a -= kAlias;
    if (a >= kRamSize || kRamSize - a < size) return nullptr;
    return ram.data() + a;
}

AccessStatus FlatMemory::fetch16(uint32_t address, uint16_t& value, uint32_t) {
    ++fetches;
    uint8_t* p = ramAt(address, 2);
    if (!p) return AccessStatus::Error;
    value = uint16_t(p[0] | p[1] << 8);
    return AccessStatus::Ok;
}

AccessStatus FlatMemory::read(uint32_t address, unsigned size, uint32_t& value,
                              uint32_t attributes) {
    // Logged before the address is looked up, so a refused access stays in the list too, with
    // value 0; a successful RAM read fills in its value below.
    accesses.push_back({false, address, size, 0, attributes});
    if (address >= kDevice && address < kDevice + 16) {
        value = 0;
        return AccessStatus::Ok;
    }
    uint8_t* p = ramAt(address, size);
    if (!p) return AccessStatus::Error;
    // The copy fills just `size` bytes, so the upper bytes of a byte or halfword read must be
    // cleared first.
    value = 0;
    std::memcpy(&value, p, size);
    accesses.back().value = value;
    return AccessStatus::Ok;
}

AccessStatus FlatMemory::write(uint32_t address, unsigned size, uint32_t value,
                               uint32_t attributes) {
    accesses.push_back({true, address, size, value, attributes});
    if (address == kDevice) {
        char ch = char(value & 0xFF);
        output += ch;
        if (echo) std::fputc(ch, stdout);
        return AccessStatus::Ok;
    }
    // The exit register takes word stores; a narrower store here falls through to the RAM lookup
    // and ends as a bus error.
    if (address == kDevice + 4 && size == 4) {
        char line[32];
        std::snprintf(line, sizeof line, "exit %d\n", int32_t(value));
        output += line;
        if (echo) {
            std::fputs(line, stdout);
            std::fflush(stdout);
        }
        // Set before the callback, so that whatever onExit does can already see the status.
        exitStatus = int32_t(value);
        if (onExit) onExit();
        return AccessStatus::Ok;
    }
    if (address == kLineDelay) {
        lineDelay = value;
        return AccessStatus::Ok;
    }
    if (address == kLines) {
        // The due cycle is fixed at the time of the write: at cycle 1000 with a delay of 50 it is
        // 1050, and a later change of the delay leaves it alone.
        if (lineDelay && core)
            lineChanges.push_back({core->cycleCount() + lineDelay, value});
        else
            applyLines(value);
        return AccessStatus::Ok;
    }
    // Tested after the device registers, so it refuses exclusive stores to other addresses; RAM
    // keeps its old content, though the access is in the log.
    if ((attributes & coremodel::kAttrExclusive) && refuseExclusiveStores)
        return AccessStatus::ExclusiveAbort;
    uint8_t* p = ramAt(address, size);
    if (!p) return AccessStatus::Error;
    std::memcpy(p, &value, size);
    return AccessStatus::Ok;
}

// Requests are recorded even when the page is refused. A page must lie wholly in RAM, and one
// asked for through the alias gets the same host bytes.
uint8_t* FlatMemory::hostPage(uint32_t pageAddress, bool, uint32_t attributes) {
    hostPageRequests.push_back({pageAddress, attributes});
    if (!hostPages) return nullptr;
    return ramAt(pageAddress, coremodel::kPageSize);
}

void FlatMemory::applyLines(uint32_t value) {
    if (!core) return;
    bool asserted = value >> 31;
    if (value & 0x100)
        core->setNmi(asserted);
    else
        core->setIrqLine(value & 0x7F, asserted);
}

// Changes that are due are applied in the order written, and the rest are kept in that order.
// Without a core nothing is ever due and all of them stay queued.
uint64_t FlatMemory::deliverDueLines() {
    uint64_t next = ~uint64_t(0);
    std::vector<LineChange> later;
    for (const LineChange& c : lineChanges) {
        if (core && c.due <= core->cycleCount()) {
            applyLines(c.value);
        } else {
            later.push_back(c);
            next = std::min(next, c.due);
        }
    }
    lineChanges.swap(later);
    return next;
}

// The remainder also maps alias addresses, as 0x10000000 is a multiple of the RAM size. Access
// goes straight to RAM, so neither this nor setWord() adds to the access log.
uint32_t FlatMemory::word(uint32_t address) const {
    uint32_t v;
    std::memcpy(&v, ram.data() + (address % kRamSize), 4);
    return v;
}

void FlatMemory::setWord(uint32_t address, uint32_t value) {
    std::memcpy(ram.data() + (address % kRamSize), &value, 4);
}

bool haveToolchain() { return std::strlen(QN_COREMODEL_FIRMWARE_DIR) > 0; }

std::string firmwarePath(const std::string& name) {
    return std::string(QN_COREMODEL_FIRMWARE_DIR) + "/" + name + ".elf";
}

ImageBench::ImageBench(bool byFullHandlers) {
    if (byFullHandlers) core.setCpiHandler(&fullHandlers);
    // The callback holds this bench's address, so a copy of the bench would stop the core of the
    // one it was copied from.
    memory.onExit = [this] { core.requestStop(); };
}

bool ImageBench::load(const std::string& name) {
    coremodel::ElfLoadResult load = coremodel::loadElfFile(firmwarePath(name), memory);
    EXPECT_TRUE(load.ok) << load.error;
    if (!load.ok) return false;
    core.setReg(15, load.entry);
    return true;
}

// memory.core stays null here, so interrupt-line writes have no effect. After a load error the
// status is still the default LimitReached, and `error` tells the two apart.
FirmwareResult runFirmware(const std::string& name, uint64_t maxInstructions) {
    FirmwareResult result;
    FlatMemory memory;
    coremodel::ThumbCore core(memory);
    memory.onExit = [&core] { core.requestStop(); };
    coremodel::ElfLoadResult load = coremodel::loadElfFile(firmwarePath(name), memory);
    if (!load.ok) {
        result.error = load.error;
        return result;
    }
    core.setReg(15, load.entry);
    result.status = core.run(maxInstructions);
    result.output = memory.output;
    result.exitStatus = memory.exitStatus;
    result.instructions = core.instructionCount();
    if (result.status == coremodel::RunStatus::Fault) result.error = core.faultText();
    return result;
}

SystemResult runSystemFirmware(const std::string& name, const SystemRun& run) {
    using coremodel::RunStatus;
    SystemResult result;
    FlatMemory memory;
    AbortPort abort;
    coremodel::ThumbCore core(memory);
    memory.core = &core;
    memory.onExit = [&core] { core.requestStop(); };
    coremodel::ElfLoadResult load = coremodel::loadElfFile(firmwarePath(name), memory);
    if (!load.ok) {
        result.error = load.error;
        return result;
    }
    // Written after the load, so the image cannot overwrite it, and before the reset, so the
    // firmware finds it from its first instruction.
    memory.setWord(0x80000, run.scenario);
    core.configure(run.config);
    if (run.abortingPrivatePort) core.setPrivatePort(&abort);
    core.reset();
    RunStatus status = RunStatus::LimitReached;
    while (core.cycleCount() < run.maxCycles && core.instructionCount() < run.maxInstructions) {
        uint64_t next = memory.deliverDueLines();
        uint64_t slice = run.maxInstructions - core.instructionCount();
        // The cycles up to the next line change serve as an instruction count, so the slice ends
        // early and the change can be delivered: at cycle 1000, a change due at 1050 limits the
        // slice to 50.
        if (next != ~uint64_t(0)) slice = std::min(slice, next - core.cycleCount());
        status = core.run(slice);
        if (status == RunStatus::ResetRequested && run.resetOnRequest) {
            ++result.resets;
            core.reset();
            continue;
        }
        if (status == RunStatus::Sleeping) {
            ++result.sleeps;
            // Time passes to the next line change or SysTick wrap; nothing to wake: the end.
            uint64_t wake = std::min(memory.deliverDueLines(), core.nextTimerEvent());
            if (wake == ~uint64_t(0)) break;
            // The cap keeps a long sleep from carrying the run past its cycle limit, and the test
            // below keeps the unsigned difference from wrapping when the wake time has already
            // been reached.
            wake = std::min(wake, run.maxCycles);
            core.advanceSleep(wake > core.cycleCount() ? wake - core.cycleCount() : 0);
            continue;
        }
        // LimitReached only means that the slice is used up, so the loop goes on; another status
        // ends the run and is reported.
        if (status != RunStatus::LimitReached) break;
    }
    result.status = status;
    result.output = memory.output;
    result.exitStatus = memory.exitStatus;
    result.instructions = core.instructionCount();
    result.cycles = core.cycleCount();
    result.lockup = core.lockedUp();
    result.pc = core.reg(15);
    if (status == RunStatus::Fault) result.error = core.faultText();
    return result;
}

std::vector<uint8_t> assemble(const std::string& source, std::string& error) {
    // mkdtemp() fills in the X's in place, so this must be a writable array; each call gets its
    // own directory and concurrent tests don't collide.
    char dir[] = "/tmp/qn_coremodel_asXXXXXX";
    if (!mkdtemp(dir)) {
        error = "mkdtemp failed";
        return {};
    }
    std::string base = dir;
    {
        // The inner block closes the stream, so the whole source is on disk before the assembler
        // starts.
        std::ofstream s(base + "/t.s");
        s << source;
    }
    std::vector<uint8_t> bytes;
    auto as = qntest::runProgram(QN_ARM_AS, {"-march=armv8-m.main+dsp", "-mfpu=fpv5-sp-d16",
                                             "-mthumb", "-o", base + "/t.o", base + "/t.s"});
    if (as.exitStatus != 0) {
        error = as.err;
    } else {
        auto cp = qntest::runProgram(
            QN_ARM_OBJCOPY, {"-O", "binary", "-j", ".text", base + "/t.o", base + "/t.bin"});
        if (cp.exitStatus != 0) {
            error = cp.err;
        } else {
            std::ifstream in(base + "/t.bin", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // rmdir() needs an empty directory, so the files go first; one that was never made, as after
    // an assembler error, is passed over.
    for (const char* f : {"/t.s", "/t.o", "/t.bin"}) std::remove((base + f).c_str());
    rmdir(dir);
    return bytes;
}

std::vector<uint8_t> assembleThumb(const std::string& source) {
    std::string error;
    auto bytes = assemble(".syntax unified\n.thumb\n.text\n" + source + "\n", error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

// `at` is an offset into the RAM array, not a bus address. The copy bypasses the core, which is
// why CodeBench::code() can drop decoded instructions afterwards.
size_t placeCode(FlatMemory& memory, const std::string& source, uint32_t at) {
    auto bytes = assembleThumb(source);
    if (!bytes.empty()) std::memcpy(memory.ram.data() + at, bytes.data(), bytes.size());
    return bytes.size();
}

CodeBench::CodeBench() {
    memory.core = &core;
    core.setPrivatePort(&abort);
}

bool CodeBench::code(const std::string& source, uint32_t at) {
    const size_t placed = placeCode(memory, source, at);
    if (placed && invalidatesCode) core.invalidateDecoded(at, uint32_t(placed));
    return placed != 0;
}

bool CodeBench::handler(unsigned exc, const std::string& source, uint32_t at) {
    // Bit 0 of a vector marks Thumb state. With vtor at 0x8000, exception 3 and a handler at
    // 0x9000, the word at 0x800C becomes 0x9001.
    memory.setWord(vtor + 4 * exc, at | 1);
    return code(source, at);
}

uint32_t debugSys(coremodel::ThumbCore& core, uint32_t address, coremodel::SystemView view) {
    uint32_t v = 0;
    EXPECT_TRUE(core.debugReadSystem(address, v, view)) << std::hex << address;
    return v;
}

void debugSetSys(coremodel::ThumbCore& core, uint32_t address, uint32_t value,
                 coremodel::SystemView view) {
    EXPECT_TRUE(core.debugWriteSystem(address, value, view)) << std::hex << address;
}

// BKPT is a 16-bit instruction and the fault leaves the PC on it, so adding 2 lets the next call
// carry on with the code behind it.
coremodel::RunStatus CodeBench::toBreakpoint(uint64_t limit) {
    coremodel::RunStatus s = core.run(limit);
    if (s == coremodel::RunStatus::Fault && core.faultKind() == coremodel::FaultKind::Breakpoint)
        core.setReg(15, core.reg(15) + 2);
    return s;
}

::testing::AssertionResult runsAlike(coremodel::ThumbCore& fast, coremodel::ThumbCore& full,
                                     uint64_t n, coremodel::RunStatus& status) {
    // Both cores run their slice before anything is compared, and the first difference found is
    // the one reported; r15 is among the registers, so a differing PC shows up as well.
    status = fast.run(n);
    const coremodel::RunStatus other = full.run(n);
    if (status != other)
        return ::testing::AssertionFailure()
               << "ended " << int(status) << " against " << int(other);
    if (fast.instructionCount() != full.instructionCount())
        return ::testing::AssertionFailure()
               << "count " << fast.instructionCount() << " against " << full.instructionCount();
    if (fast.xpsr() != full.xpsr())
        return ::testing::AssertionFailure()
               << std::hex << "xPSR " << fast.xpsr() << " against " << full.xpsr();
    for (unsigned r = 0; r < 16; ++r)
        if (fast.reg(r) != full.reg(r))
            return ::testing::AssertionFailure()
                   << std::hex << "r" << std::dec << r << " " << std::hex << fast.reg(r)
                   << " against " << full.reg(r);
    return ::testing::AssertionSuccess();
}

}  // namespace coremodeltest
