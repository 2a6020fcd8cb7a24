// The test core: state, execution on the SystemC kernel, its $control behaviours and its
// debug interface.
// The execution thread is spawned at run time.
#define SC_INCLUDE_DYNAMIC_PROCESSES

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <systemc>

#include "host/SKIVTypes.h"
#include "runtime/VovConfig.h"
#include "tests/test_platform/TestPlatform.h"

namespace testplatform {

namespace {

using ksnapi::SKIV_PARAM_BOOL;
using ksnapi::SKIV_PARAM_INT;
using ksnapi::SKIV_PARAM_STRING;

// The rows stand in the order of the CoreParameter ids. After the description come the run-time
// flag, minimum, maximum, numeric default and text default. The 1 to 1000 and 1 to 64 limits and
// the defaults are written again in the constructor, applyInitParameters, setIntParam and the
// member initialisers, so a change here must be made there too.
const ksnapi::SKIVParameterInfo_t kCoreParameters[kCoreParameterCount] = {
    {kPeriodNs, "period_ns", SKIV_PARAM_INT, "Length of one instruction in nanoseconds", 0, 1, 1000,
     10, ""},
    {kStartHalted, "start_halted", SKIV_PARAM_BOOL, "Start without executing", 0, 0, 1, 0, ""},
    {kTag, "tag", SKIV_PARAM_STRING, "Free text fixed at construction", 0, 0, 0, 0, "core"},
    {kPcStep, "pc_step", SKIV_PARAM_INT, "Bytes the PC advances per instruction", 1, 1, 64, 4, ""},
    {kHalted, "halted", SKIV_PARAM_BOOL, "Execute nothing while set", 1, 0, 1, 0, ""},
    {kLabel, "label", SKIV_PARAM_STRING, "Free text; one starting with '!' is refused", 1, 0, 0, 0,
     "idle"},
};

const char* const kSpaceNames[kSpaceCount] = {"program", "data", "1"};
// Indexed by space id, like kSpaceNames. The constructor sizes m_memory from it and
// buildDebugInterface sizes the debugger's blocks from it, so both agree on the last valid
// address.
const uint64_t kSpaceSizes[kSpaceCount] = {kProgramMemorySize, kDataMemorySize, kSmallMemorySize};
const uint32_t kOneMau[32] = {1, 2, 4, 8};

// An absent entry and a text that parseBool reports as an error both give the fallback, so a
// misspelt value acts like a missing one.
bool readBool(const tq::Params& params, const char* name, bool fallback) {
    auto entry = params[name];
    if (!entry.exists()) return fallback;
    int error = 0;
    const bool value = vov::parseBool(entry.str().c_str(), &error);
    return error ? fallback : value;
}

// Out-of-range values are moved to the nearer limit, not refused: with limits 1 and 1000, a
// period_ns of 5000 becomes 1000 and 0 becomes 1. The fallback itself is returned unclamped.
int64_t readInt(const tq::Params& params, const char* name, int64_t fallback, int64_t minimum,
                int64_t maximum) {
    long long value = 0;
    if (!params[name].get(value)) return fallback;
    if (value < minimum) return minimum;
    if (value > maximum) return maximum;
    return value;
}

// The cast to unsigned char matters because isspace is undefined for negative char values. A text
// of blanks only ends with b equal to e and gives an empty string.
std::string trim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// Base 0 lets the prefix choose the radix: "0x100" is 256, "100" is 100 and "010" is 8. The caller
// must look at the result before using out, which is also written on some failures.
bool parseAddress(const std::string& text, uint64_t& out) {
    // strtoull would take "-1" as 2^64 - 1 and cut a longer number down to 2^64 - 1.
    if (text.empty() || text.find('-') != std::string::npos) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // make a good number fail.
    errno = 0;
    out = std::strtoull(text.c_str(), &end, 0);
    // Requiring the end of the text refuses trailing characters such as "0x10z". It also refuses
    // text without digits, where end stays at the first character.
    return end && *end == '\0' && errno != ERANGE;
}

// Two lowercase digits per byte, high half first: the bytes 0x0a 0xff become "0aff".
std::string toHex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

// The reverse of toHex, taking either letter case. The caller sizes bytes beforehand, since that
// size decides the accepted text length: 0x100 bytes need exactly 512 digits.
bool fromHex(const std::string& text, std::vector<uint8_t>& bytes) {
    if (text.size() != bytes.size() * 2) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

}  // namespace

const ksnapi::SKIVParameterInfo_t* coreParameterInfos() { return kCoreParameters; }

std::vector<std::string>& controlLog() {
    // A function-local static is built at the first call, so it does not depend on the
    // initialisation order of other globals.
    static std::vector<std::string> log;
    return log;
}

// --- The debug interface ---

TestCoreSkiv::TestCoreSkiv(TestCore& core, const std::string& instanceName,
                           tq::ComponentBase* engine)
    : tq::SKIVBase(instanceName, engine), m_core(core) {}

// The third flag is ignored. A null name is an illegal argument, while a load without data or with
// extra parameters is refused as unsupported. Failures inside the core become a general error,
// with the reason passed to reportError.
tq::SKIVReturn_t TestCoreSkiv::handleLoadApplication(const char* filename, bool loadData, bool,
                                                     const char* parameters) {
    if (!filename) return ksnapi::SKIV_STATUS_IllegalArgument;
    if (!loadData || parameters) return ksnapi::SKIV_STATUS_ArgNotSupported;
    std::string error;
    if (!m_core.loadApplication(filename, error)) {
        reportError("%s", error.c_str());
        return ksnapi::SKIV_STATUS_GeneralError;
    }
    return ksnapi::SKIV_STATUS_OK;
}

tq::SKIVReturn_t TestCoreSkiv::handleMemWrite(tq::SKIVAddrComplete_t startAddress,
                                              uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                              const uint8_t* data,
                                              uint32_t* actualNumOfUnitsWritten,
                                              uint8_t doSideEffects) {
    {
        // The lock covers only the append and is released before the base does the write. The
        // entry is made first, so a write that the base then refuses is listed as well.
        std::lock_guard<std::mutex> lock(m_writesLock);
        m_writes.push_back(
            {startAddress.location.spaceId, startAddress.location.addr, unitsToWrite});
    }
    return tq::SKIVBase::handleMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data,
                                        actualNumOfUnitsWritten, doSideEffects);
}

std::vector<TestCoreSkiv::MemWrite> TestCoreSkiv::memoryWrites() const {
    // The copy is made under the lock, so the caller can walk it while other threads add writes.
    std::lock_guard<std::mutex> lock(m_writesLock);
    return m_writes;
}

// The same field calls serve saving and restoring. The core's lock is held throughout, so no
// instruction can run between two fields and the PC, count and memory belong to one moment. The
// init-time parameters are not among the fields.
void TestCoreCheckpoint::serializeStreams(cp::StreamInterface*, bool restoring) {
    cp::SerializationInterface& v = openCheckpointStream("core");
    std::lock_guard<std::recursive_mutex> lock(m_core.m_lock);
    v.field("pc", m_core.m_pc);
    v.field("instructions", m_core.m_count);
    v.field("pc_step", m_core.m_pcStep);
    v.field("halted", m_core.m_halted);
    v.field("label", m_core.m_label);
    for (uint32_t s = 0; s < kSpaceCount; ++s) {
        // When saving, the text holds the whole space in hex. When restoring it starts empty and
        // is filled by the field call below.
        std::string hex = restoring ? std::string() : toHex(m_core.m_memory[s]);
        // The third space is called "1" in the debugger but stored as "memory_small"; the others
        // become "memory_program" and "memory_data".
        const std::string field = std::string("memory_") + (s == 2 ? "small" : kSpaceNames[s]);
        v.field(field.c_str(), hex);
        // fromHex checks the length against the present size of the vector, which the constructor
        // has set. A restored image therefore has to match this core's space sizes.
        if (restoring && !fromHex(hex, m_core.m_memory[s]))
            v.report(("memory of the wrong size or form: " + field).c_str());
    }
}

// --- The core ---

struct TestCore::Life {
    // May be followed only while alive is true; after the core's destructor it points at a dead
    // object.
    TestCore* core;
    bool alive = true;
};

TestCore::TestCore(const std::string& name, tq::SimulationContext* context,
                   const tq::Params& params, tq::ComponentBase* engine)
    : tq::Component(name, context),
      m_life(std::make_shared<Life>(Life{this})),
      m_skiv(*this, getHierarchicalName(), engine),
      m_checkpoint(*this, &m_skiv) {
    // Storage comes first and is zero-filled. The size of these vectors stays fixed afterwards,
    // and the bounds checks in readMem, writeMem and fromHex rely on it.
    for (uint32_t s = 0; s < kSpaceCount; ++s) m_memory[s].assign(kSpaceSizes[s], 0);
    applyInitParameters(params);
    // Either parameter halts the core at the start. m_startHalted has to be read by
    // applyInitParameters before this line; a later configure changes m_startHalted but leaves
    // m_halted alone.
    m_halted = m_startHalted || readBool(params, "halted", false);
    m_pcStep = readInt(params, "pc_step", 4, 1, 64);
    if (params["label"].exists()) m_label = params["label"].str();
    buildDebugInterface();

    tq::TQControlProtocol& control = getControlPort();
    control.configure.bindMember<&TestCore::onConfigure>(this);
    control.init.bindMember<&TestCore::onInit>(this);
    control.interconnect.bindMember<&TestCore::onInterconnect>(this);
    control.reset.bindMember<&TestCore::onReset>(this);
    control.interrupt.bindMember<&TestCore::onInterrupt>(this);
    control.disconnect.bindMember<&TestCore::onDisconnect>(this);
    control.terminate.bindMember<&TestCore::onTerminate>(this);
    control.idle.bindMember<&TestCore::onIdle>(this);
    bindPopulateSKIVMap();
    registerSKIVTarget("", &m_skiv);
    // Comes last because the spawned process uses the period, the state and the debug interface
    // set up above.
    startThread();
}

TestCore::~TestCore() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The execution thread shares Life and may be asleep in its wait now. When it wakes it finds
    // alive false and returns without touching the core.
    m_life->alive = false;
}

// Used by the constructor and again by onConfigure. Without an entry, period_ns becomes 10 and
// start_halted false, while the tag keeps its present text.
void TestCore::applyInitParameters(const tq::Params& params) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_periodNs = static_cast<uint64_t>(readInt(params, "period_ns", 10, 1, 1000));
    m_startHalted = readBool(params, "start_halted", false);
    if (params["tag"].exists()) m_tag = params["tag"].str();
}

void TestCore::buildDebugInterface() {
    // The loop index serves as space id, as block tag and as index into m_memory, so the three
    // must keep the same order. The highest address is the size less one: 0xffff for the program
    // space.
    for (uint32_t s = 0; s < kSpaceCount; ++s) {
        m_skiv.AddMemorySpace(kSpaceNames[s], std::string(kSpaceNames[s]) + " memory", s, 8,
                              kSpaceSizes[s] - 1, s == 0, 0, 0, 0, 0);
        tq::SKIVBase::MemoryBlock* block =
            m_skiv.AddMemoryBlock(s, kSpaceNames[s], "", 0, 0, kSpaceSizes[s], 1,
                                  ksnapi::SKIV_MEM_ReadWrite, kOneMau, this, s, 0, 0);
        // The access functions are static; the this stored beside them comes back as their self
        // argument.
        block->readBytes = {this, &TestCore::readMem};
        block->writeBytes = {this, &TestCore::writeMem};
    }

    tq::SKIVBase::RegisterEntry registers[2];
    registers[0].name = "PC";
    registers[0].groups = "Core";
    registers[0].registerId = kPcRegister;
    registers[0].bitsWide = 64;
    registers[0].description = "Program counter";
    registers[1].name = "INSTRUCTIONS";
    registers[1].groups = "Core";
    registers[1].registerId = kCountRegister;
    registers[1].bitsWide = 64;
    registers[1].description = "Instructions executed since the last reset";
    // The debugger sees the count as read-only, and writeReg refuses it on its own as well.
    registers[1].attribute = ksnapi::SKIV_REG_READ_ONLY;
    // The table's bindings come from the access table (an entry's own would be replaced).
    tq::SKIVBase::RegisterAccess access[2];
    // Both registers share one pair of functions, which tell them apart by register id. Entry i of
    // the access table belongs to entry i of the register table.
    for (int i = 0; i < 2; ++i) {
        registers[i].hasAccessTable = true;
        access[i].readRegisterFunc = {this, &TestCore::readReg};
        access[i].writeRegisterFunc = {this, &TestCore::writeReg};
    }

    tq::SKIVBase::ParameterHandler handlers[kCoreParameterCount];
    for (uint32_t i = 0; i < kCoreParameterCount; ++i) {
        handlers[i].id = kCoreParameters[i].id;
        // Strings need their own accessors. The boolean parameters go through the integer ones as
        // 0 or 1.
        if (kCoreParameters[i].dataType == SKIV_PARAM_STRING) {
            handlers[i].getString = {this, &TestCore::getStringParam};
            handlers[i].setString = {this, &TestCore::setStringParam};
        } else {
            handlers[i].getInt = {this, &TestCore::getIntParam};
            handlers[i].setInt = {this, &TestCore::setIntParam};
        }
    }
    m_skiv.setupSKIVTables(registers, 2, access, 2, handlers, kCoreParameterCount, kCoreParameters,
                           kCoreParameterCount);

    ksnapi::SKIVTargetFeatures_t& features = m_skiv.targetFeatures();
    features.nPCRegNum = kPcRegister;
    features.nrBreakpointsAvailable = 16;
    // One bit per breakpoint type, at the position given by the type's number. The two set here
    // are the types executeOne acts on.
    features.handledBreakpoints = static_cast<uint16_t>((1u << ksnapi::SKIV_BPT_PROGRAM) |
                                                        (1u << ksnapi::SKIV_BPT_INST_STEP));
    ksnapi::copySKIVText(features.targetName, "TestCore");

    m_skiv.getSKIVPort().GetInstructionCount.bindFunction(this, &TestCore::getInstructionCount);
    m_skiv.getInterfaceRegistry().RegisterInterface(
        cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(), &m_checkpoint);
}

void TestCore::startThread() {
    // The lambda captures this shared pointer by value instead of the core's this, so Life stays
    // valid for the thread even after the core is gone.
    std::shared_ptr<Life> life = m_life;
    sc_core::sc_spawn_options options;
    sc_core::sc_spawn(
        [life]() {
            for (;;) {
                uint64_t period;
                {
                    if (!life->alive) return;
                    // Read anew in each round, so a period changed by configure counts from the
                    // next wait. With 10 ns the first instruction runs 10 ns after the process
                    // starts, the next at 20 ns.
                    period = life->core->periodNs();
                }
                sc_core::wait(sc_core::sc_time(static_cast<double>(period), sc_core::SC_NS));
                // Other processes run during the wait and one may have destroyed the core, so the
                // check is repeated before the core is used.
                if (!life->alive) return;
                life->core->executeOne();
            }
        },
        sc_core::sc_gen_unique_name("test_core"), &options);
}

// Runs one instruction, then decides whether the simulation has to stop: a finished step by
// cycles, an instruction step or a program breakpoint can each ask for it, and one stop request
// answers them together.
void TestCore::executeOne() {
    uint64_t pc;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // A halted core still uses up its periods, but nothing is counted, no step advances and no
        // breakpoint is examined.
        if (m_halted || m_terminated) return;
        m_pc += static_cast<uint64_t>(m_pcStep);
        ++m_count;
        // This is the PC after the step. With pc_step 4, a breakpoint at 0x104 hits once the
        // instruction at 0x100 is done, before the one at 0x104 runs.
        pc = m_pc;
    }
    bool stop = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Zero means that no step is under way, so it must not be decremented. A count of 3 goes
        // to 2, 1 and 0 and asks for the stop on the third instruction.
        if (m_cyclesToStep != 0) stop = --m_cyclesToStep == 0;
    }
    // The core's lock is no longer held from here on, so the calls into the debug interface run
    // without it. An instruction step goes first; when it hits, the program breakpoints are not
    // looked through.
    const uint32_t step = m_skiv.stepBreakpointId();
    if (step != tq::SKIVBase::kNone) {
        m_skiv.breakpointHit(step);
        stop = true;
    } else {
        for (const tq::SKIVBase::Breakpoint& b : m_skiv.breakpointList(0)) {
            if (b.request.type == ksnapi::SKIV_BPT_PROGRAM && b.request.enabled &&
                b.request.address.location.spaceId == 0 && b.request.address.location.addr == pc) {
                m_skiv.breakpointHit(b.id);
                stop = true;
                // Only the first enabled breakpoint at this address is reported as hit.
                break;
            }
        }
    }
    // Without a bound stop behaviour, as can be the case for a core built with a null engine, the
    // hit is still reported but no stop is requested.
    if (stop && !m_skiv.getSimExecPort().stop.isUnbound()) m_skiv.stopSimulation();
}

tq::SKIVReturn_t TestCoreSkiv::SKIVExecSingleStep(uint32_t count, bool stepCycle, bool stepOver) {
    // Only plain steps by cycles are handled here. This call just sets the counter; executeOne
    // counts it down and requests the stop.
    if (!stepCycle || stepOver) return tq::SKIVBase::SKIVExecSingleStep(count, stepCycle, stepOver);
    struct StepCycles : tq::Runnable {
        explicit StepCycles(TestCore& core, uint32_t count) : core(core), count(count) {}
        void run() override {
            std::lock_guard<std::recursive_mutex> lock(core.m_lock);
            // Replaces what is left of an earlier step instead of adding to it.
            core.m_cyclesToStep = count;
        }
        TestCore& core;
        uint32_t count;
    } step(m_core, count);
    // Zero cycles succeed at once and leave a step already under way unchanged.
    if (count == 0) return ksnapi::SKIV_STATUS_OK;
    if (!proxyingWanted()) {
        step.run();
        return ksnapi::SKIV_STATUS_OK;
    }
    return runOnSimulationThread(step, ksnapi::SKIV_STATUS_OK);
}

// Works in two phases: the whole file is parsed into chunks first, and only then are memory and PC
// changed under the lock. A bad line anywhere therefore leaves the core as it was.
bool TestCore::loadApplication(const std::string& file, std::string& error) {
    struct stat st {};
    // On Linux an ifstream can open a directory and fails only on reading, which would end in the
    // misleading "no content" message.
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "'" + file + "' is a directory";
        return false;
    }
    std::ifstream in(file);
    if (!in) {
        error = "cannot open application file '" + file + "'";
        return false;
    }
    struct Chunk {
        uint64_t address;
        std::vector<uint8_t> bytes;
    };
    std::vector<Chunk> chunks;
    bool haveEntry = false;
    uint64_t entry = 0;
    std::string line;
    unsigned number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Without a '#', find gives npos and substr keeps the whole line.
        const std::string text = trim(line.substr(0, line.find('#')));
        if (text.empty()) continue;
        // Always returns false, so a check can set the message and leave in one statement. It
        // reads the line number by reference at the time of the call.
        auto fail = [&](const std::string& why) {
            error = "'" + file + "' line " + std::to_string(number) + ": " + why;
            return false;
        };
        // The blank after the word is part of the match. If several entry lines occur, the last
        // one wins.
        if (text.compare(0, 6, "entry ") == 0) {
            if (!parseAddress(trim(text.substr(6)), entry)) return fail("bad entry address");
            if (entry >= kProgramMemorySize) return fail("entry outside program memory");
            haveEntry = true;
            continue;
        }
        const size_t colon = text.find(':');
        if (colon == std::string::npos) return fail("expected 'address: bytes'");
        Chunk chunk;
        if (!parseAddress(trim(text.substr(0, colon)), chunk.address)) return fail("bad address");
        std::istringstream bytes(text.substr(colon + 1));
        std::string byte;
        while (bytes >> byte) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(byte.c_str(), &end, 16);
            // The length test refuses forms such as "0x0a" and "001", which strtoul would accept.
            // The value test catches "-1", which strtoul wraps to a huge number.
            if (!end || *end != '\0' || value > 0xFF || byte.size() > 2)
                return fail("bad byte '" + byte + "'");
            chunk.bytes.push_back(static_cast<uint8_t>(value));
        }
        // The address is tested first so that the subtraction cannot wrap. At 0xfffe two bytes fit
        // and a third is refused.
        if (chunk.address >= kProgramMemorySize ||
            chunk.bytes.size() > kProgramMemorySize - chunk.address)
            return fail("outside program memory");
        // A line with an address and no bytes is kept too: it writes nothing but counts as content
        // and can set the PC.
        chunks.push_back(std::move(chunk));
    }
    // An entry line alone is enough; it moves the PC and leaves memory unchanged.
    if (chunks.empty() && !haveEntry) {
        error = "'" + file + "': no content";
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Chunks are copied in file order, so a later line overwrites an earlier one where they
    // overlap. Bytes the file does not mention keep their old contents.
    for (const Chunk& c : chunks)
        std::copy(c.bytes.begin(), c.bytes.end(), m_memory[0].begin() + c.address);
    // The check above ensures a first chunk when there is no entry. It is the first in the file,
    // not the lowest: lines for 0x200 and then 0x100 start at 0x200.
    m_pc = haveEntry ? entry : chunks.front().address;
    return true;
}

// --- State ---

uint64_t TestCore::pc() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_pc;
}
void TestCore::setPc(uint64_t pc) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_pc = pc;
}
uint64_t TestCore::instructionCount() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_count;
}
uint64_t TestCore::periodNs() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_periodNs;
}
bool TestCore::halted() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_halted;
}
int64_t TestCore::pcStep() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_pcStep;
}
std::string TestCore::label() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_label;
}
std::string TestCore::tag() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_tag;
}
std::vector<uint8_t> TestCore::memory(uint32_t space) const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Returns a copy of the space, or an empty vector for an id that does not exist.
    return space < kSpaceCount ? m_memory[space] : std::vector<uint8_t>();
}
unsigned TestCore::idleCalls() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_idleCalls;
}
unsigned TestCore::resets() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_resets;
}
bool TestCore::terminated() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_terminated;
}

// --- $control ---

void TestCore::log(const std::string& what) {
    controlLog().push_back(getHierarchicalName() + " " + what);
}

void TestCore::onConfigure(const tq::Params& params) {
    // The parent hands its whole bag on: the core's entries are those under its own name.
    log("configure");
    // Only period_ns, start_halted and tag are taken from here; the run-time parameters are read
    // at construction and later set through the debug interface.
    applyInitParameters(params.getChildParams(getName()));
}
void TestCore::onInit() { log("init"); }
void TestCore::onInterconnect() { log("interconnect"); }
// Clears the PC and the count only. Memory, halted state, label and a step under way survive, and
// the level is just logged.
void TestCore::onReset(int level) {
    log("reset " + std::to_string(level));
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_pc = 0;
    m_count = 0;
    ++m_resets;
}
void TestCore::onInterrupt() { log("interrupt"); }
void TestCore::onDisconnect() { log("disconnect"); }
void TestCore::onTerminate() {
    log("terminate");
    uint64_t count, pc;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // From now on executeOne does nothing; a reset does not clear this flag. Count and PC are
        // copied under the same lock so that the message shows one consistent state and is sent
        // unlocked.
        m_terminated = true;
        count = m_count;
        pc = m_pc;
    }
    // What a run did, for those who watch the program's output.
    messagef(Info, "%s: %llu instructions, PC=0x%llx", getHierarchicalName().c_str(),
             static_cast<unsigned long long>(count), static_cast<unsigned long long>(pc));
}
void TestCore::onIdle() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ++m_idleCalls;
}

// --- Debug-interface bindings ---

tq::AccessFuncResult TestCore::readReg(void* self, uint32_t id, uint64_t* words, bool) {
    auto* core = static_cast<TestCore*>(self);
    std::lock_guard<std::recursive_mutex> lock(core->m_lock);
    // An id other than the PC's reads the count, which fits the two registers in the table. Both
    // are 64 bits wide and fill one word.
    words[0] = id == kPcRegister ? core->m_pc : core->m_count;
    return 0;
}

tq::AccessFuncResult TestCore::writeReg(void* self, uint32_t id, uint64_t* words, bool) {
    auto* core = static_cast<TestCore*>(self);
    if (id != kPcRegister) return ksnapi::SKIV_STATUS_PermissionDenied;
    std::lock_guard<std::recursive_mutex> lock(core->m_lock);
    core->m_pc = words[0];
    return 0;
}

// The tag is the index into m_memory given to AddMemoryBlock, and unitSize is the number of bytes
// to copy. Offset is compared first so that the subtraction cannot wrap: in the 0x100-byte space,
// 4 bytes at 0xfe are refused because only 2 remain.
tq::SKIVReturn_t TestCore::readMem(void* self, uint64_t tag, uint32_t offset, uint64_t,
                                   uint8_t* data, uint32_t unitSize, bool) {
    auto* core = static_cast<TestCore*>(self);
    std::lock_guard<std::recursive_mutex> lock(core->m_lock);
    const std::vector<uint8_t>& memory = core->m_memory[tag];
    if (offset > memory.size() || unitSize > memory.size() - offset)
        return ksnapi::SKIV_STATUS_IllegalArgument;
    std::memcpy(data, memory.data() + offset, unitSize);
    return ksnapi::SKIV_STATUS_OK;
}

tq::SKIVReturn_t TestCore::writeMem(void* self, uint64_t tag, uint32_t offset, uint64_t,
                                    const uint8_t* data, uint32_t unitSize, bool) {
    auto* core = static_cast<TestCore*>(self);
    std::lock_guard<std::recursive_mutex> lock(core->m_lock);
    std::vector<uint8_t>& memory = core->m_memory[tag];
    // A write that would reach past the end is refused whole, with no byte changed.
    if (offset > memory.size() || unitSize > memory.size() - offset)
        return ksnapi::SKIV_STATUS_IllegalArgument;
    std::memcpy(memory.data() + offset, data, unitSize);
    return ksnapi::SKIV_STATUS_OK;
}

tq::AccessFuncResult TestCore::getIntParam(void* self, uint32_t id, int64_t* value) {
    auto* core = static_cast<TestCore*>(self);
    std::lock_guard<std::recursive_mutex> lock(core->m_lock);
    switch (id) {
        case kPeriodNs:
            *value = static_cast<int64_t>(core->m_periodNs);
            return 0;
        case kStartHalted:
            *value = core->m_startHalted;
            return 0;
        case kPcStep:
            *value = core->m_pcStep;
            return 0;
        case kHalted:
            *value = core->m_halted;
            return 0;
        default:
            return ksnapi::SKIV_STATUS_IllegalArgument;
    }
}

tq::AccessFuncResult TestCore::setIntParam(void* self, uint32_t id, int64_t* value) {
    auto* core = static_cast<TestCore*>(self);
    std::lock_guard<std::recursive_mutex> lock(core->m_lock);
    switch (id) {
        case kPcStep:
            // Refuses a value out of range, whereas the constructor clamps the same parameter.
            if (*value < 1 || *value > 64) return ksnapi::SKIV_STATUS_IllegalArgument;
            core->m_pcStep = *value;
            return 0;
        case kHalted:
            // Nonzero halts the core. The thread sees it at its next executeOne, so an instruction
            // in progress is not undone.
            core->m_halted = *value != 0;
            return 0;
        default:
            return ksnapi::SKIV_STATUS_PermissionDenied;  // init-time
    }
}

tq::AccessFuncResult TestCore::getStringParam(void* self, uint32_t id, std::string& value) {
    auto* core = static_cast<TestCore*>(self);
    std::lock_guard<std::recursive_mutex> lock(core->m_lock);
    if (id == kTag)
        value = core->m_tag;
    else if (id == kLabel)
        value = core->m_label;
    else
        return ksnapi::SKIV_STATUS_IllegalArgument;
    return 0;
}

tq::AccessFuncResult TestCore::setStringParam(void* self, uint32_t id, std::string& value) {
    auto* core = static_cast<TestCore*>(self);
    if (id != kLabel) return ksnapi::SKIV_STATUS_PermissionDenied;
    // The refusal is reported before the core's lock is taken, and the old label stays. An empty
    // label is accepted.
    if (!value.empty() && value[0] == '!') {
        core->m_skiv.reportError("label '%s' refused", value.c_str());
        return ksnapi::SKIV_STATUS_IllegalArgument;
    }
    std::lock_guard<std::recursive_mutex> lock(core->m_lock);
    core->m_label = value;
    return 0;
}

tq::SKIVReturn_t TestCore::getInstructionCount(void* self, uint64_t& count) {
    count = static_cast<TestCore*>(self)->instructionCount();
    return ksnapi::SKIV_STATUS_OK;
}

}  // namespace testplatform
