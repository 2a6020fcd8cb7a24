#include "runtime/engine/EngineLimits.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/EnvironmentVariables.h"
#include "host/HostPortability.h"
#include "host/SKIV.h"
#include "runtime/engine/EngineTraces.h"
#include "runtime/engine/SKIVInterfaces.h"

namespace vov {

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

void appendFormat(std::string& out, const char* format, ...) VOV_PRINTF_FORMAT(2, 3);
void appendFormat(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::string text(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(n));
        out += text;
    }
    va_end(again);
}

// Microseconds from `from` to `to` as seconds; a clock that went back counts as no time.
double secondsBetween(uint64_t from, uint64_t to) {
    return to > from ? double(to - from) / 1e6 : 0.0;
}

}  // namespace

EngineLimitsHost::HostTimes EngineLimitsHost::hostTimes() {
    HostTimes times;
    CpuTimesMicros cpu;
    if (processCpuTimesMicros(cpu) == 0) {
        times.userMicros = cpu.user;
        times.systemMicros = cpu.kernel;
    }
    wallClockMicros(times.wallMicros);
    return times;
}

EngineLimits::EngineLimits(EngineLimitsHost& host) : m_host(host) {}

EngineLimits::~EngineLimits() {
    endStopTimeoutThread();
    // Quietly: the engine's end normally joined the limit thread already.
    if (m_limitThread.joinable()) {
        m_limitEndEvent.set();
        m_limitThread.join();
    }
}

// ---- Limit thread ----

void EngineLimits::initCpuTimeLimits() {
    ENGINE_TRACE("initCpuTimeLimits()");
    if (m_limitThread.joinable()) return;  // once per run
    // The steps are asked here, on the simulation thread before the run starts: asked from the
    // limit thread they could arrive after the first core had already run part of a quantum.
    if (m_cycleLimit != 0) runCycleLimit();
    m_limitThread = std::thread([this] { m_host.runThread(); });
}

void EngineLimits::endCpuTimeLimits() {
    ENGINE_TRACE("endCpuTimeLimits()");
    noteStop();  // a run the cycle limit ended without a stop request passing the engine
    if (!m_limitThread.joinable()) return;
    m_limitEndEvent.set();
    m_limitThread.join();
    m_limitThread = std::thread();
}

uint64_t EngineLimits::waitMilliseconds(double cpuTimeLimit, double runTimeLimit) {
    // Compared before the conversion: a limit of many years must not overflow it.
    double ms = -1.0;
    if (cpuTimeLimit >= 0) ms = cpuTimeLimit * 1000.0;
    if (runTimeLimit >= 0 && (ms < 0 || runTimeLimit * 1000.0 < ms)) ms = runTimeLimit * 1000.0;
    if (ms < 0) return 0;
    if (ms >= double(kLongestWaitMs)) return kLongestWaitMs;
    return uint64_t(ms);
}

void EngineLimits::runThread() {
    ENGINE_TRACE("runThread(): CPU time=%g, Run time=%g", m_cpuTimeLimit, m_runTimeLimit);
    const bool cpuSet = m_cpuTimeLimit >= 0;
    const bool runSet = m_runTimeLimit >= 0;
    if (!cpuSet && !runSet) {
        m_limitEndEvent.wait();
        return;
    }
    const char* reason = nullptr;
    while (!reason) {
        const uint64_t ms =
            waitMilliseconds(cpuSet ? m_cpuTimeLimit : -1.0, runSet ? m_runTimeLimit : -1.0);
        const EngineLimitsHost::HostTimes before = m_host.hostTimes();
        if (!m_limitEndEvent.wait(unsigned(ms))) return;  // the run ended first
        const EngineLimitsHost::HostTimes after = m_host.hostTimes();
        if (cpuSet)
            m_cpuTimeLimit -= secondsBetween(before.userMicros, after.userMicros) +
                              secondsBetween(before.systemMicros, after.systemMicros);
        if (runSet) m_runTimeLimit -= secondsBetween(before.wallMicros, after.wallMicros);
        if (cpuSet && m_cpuTimeLimit <= 0)
            reason = kCpuExceeded;
        else if (runSet && m_runTimeLimit <= 0)
            reason = kRunExceeded;
    }
    if (!m_stopReported.exchange(true))
        vov_get_report_handler()->info(kStopType, kEngineSource, __LINE__, "%s", reason);
    m_host.postStop();
}

ksnapi::SKIV* EngineLimits::firstCore() {
    const std::vector<EngineLimitsHost::SoftwareTarget> cores = m_host.softwareTargets();
    if (cores.empty()) return nullptr;
    return obtainSKIV(m_host.skivByInstance(cores.front().instanceName));
}

// A core that counts no cycles runs one instruction a cycle: its instructions count instead.
bool EngineLimits::firstCoreCycles(uint64_t& cycles) {
    ksnapi::SKIV* skiv = firstCore();
    if (!skiv) return false;
    return skiv->SKIVGetCycleCount(&cycles, false) == ksnapi::SKIV_STATUS_OK ||
           skiv->SKIVGetInstructionCount(&cycles) == ksnapi::SKIV_STATUS_OK;
}

void EngineLimits::runCycleLimit() {
    ksnapi::SKIV* skiv = firstCore();
    if (!skiv) return;
    m_cycleStartKnown = firstCoreCycles(m_cycleStart);
    auto step = [this, skiv](uint32_t cycles) {
        if (skiv->SKIVExecSingleStep(cycles, true, false) == ksnapi::SKIV_STATUS_OK) {
            m_cyclesAsked += cycles;
            return true;
        }
        std::fputs(kStepFailed, stderr);
        std::fflush(stderr);
        return false;
    };
    // One call per whole step. A count of more than kMostWholeSteps of them is stepped as that
    // many and its rest: the calls for cycles no run reaches would hold up its start for hours.
    const uint64_t whole = std::min<uint64_t>(m_cycleLimit / kCycleStep, kMostWholeSteps);
    for (uint64_t i = 0; i < whole; ++i)
        if (!step(kCycleStep)) break;
    // A limit that is a multiple of the step size has no rest to step.
    const uint32_t rest = uint32_t(m_cycleLimit % kCycleStep);
    if (rest != 0) step(rest);
}

void EngineLimits::noteStop() {
    if (m_cyclesAsked == 0 || !m_cycleStartKnown || m_stopReported.load()) return;
    uint64_t now = 0;
    if (!firstCoreCycles(now) || now < m_cycleStart || now - m_cycleStart < m_cyclesAsked) return;
    if (m_stopReported.exchange(true)) return;
    vov_get_report_handler()->info(kStopType, kEngineSource, __LINE__, "%s", kCycleReached);
}

// ---- Stop timer ----

void EngineLimits::initializeStopTimeoutThread() {
    if (m_stopTimeoutThreadStarted.load()) return;  // one thread, however many targets register
    std::string text = kStopTimeoutDefault;
    QNEnvironmentVariables::try_get_env(kStopTimeoutVariable, text);
    // Text that is no number reads as 0 and so falls under the minimum.
    double seconds = std::strtod(text.c_str(), nullptr);
    if (!(seconds >= 1.0)) {
        ENGINE_TRACE(
            "initializeStopTimeoutThread():VQ_VOV_STOP_TIMEOUT_SEC=%s ignored.Minimum timeout=1",
            text.c_str());
        seconds = 1.0;
    }
    const double ms = seconds * 1000.0;
    m_stopTimeoutMs = ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
    m_stopTimeoutThreadStarted.store(true);
    m_stopTimeoutThread = std::thread([this] { threadStopTimeout(); });
}

void EngineLimits::threadStopTimeout() {
    ENGINE_TRACE("threadStopTimeout()");
    // The start mark is cleared once a timer has run, not before each wait: a start that comes
    // before this thread first waits keeps its mark, so a second start is still refused.
    while (m_stopTimeoutThreadStarted.load()) {
        m_stopTimerStartEvent.wait();
        m_stopTimerStartEvent.reset();
        if (!m_stopTimeoutThreadStarted.load()) break;
        ENGINE_TRACE("threadStopTimeout(): TimedWait for reset_event");
        if (m_stopTimerResetEvent.wait(m_stopTimeoutMs)) {
            std::string text = kStopTimeoutText;
            for (const std::string& name : m_host.controlTargetsNotAtDebugPoint())
                text += name + ";";
            vov_get_report_handler()->warning(kStopTimeoutType, kEngineSource, __LINE__, "%s",
                                              text.c_str());
            m_host.postControllerStop();
        } else {
            m_stopTimerResetEvent.reset();
            ENGINE_TRACE("threadStopTimeout(): reset_event received; cleared");
        }
        m_stopTimerStarted.store(false);
    }
    ENGINE_TRACE("Quiting threadStopTimeout.");
}

void EngineLimits::endStopTimeoutThread() {
    if (m_stopTimeoutThreadStarted.exchange(false)) m_stopTimerStartEvent.set();
    if (m_stopTimeoutThread.joinable()) m_stopTimeoutThread.join();
}

void EngineLimits::startStopTimer() {
    // Marked first: the timeout thread clears the mark when it is ready for the next start.
    if (m_stopTimerStarted.exchange(true)) return;
    ENGINE_TRACE("startStopTimer():clear reset_event; set start_event");
    m_stopTimerResetEvent.reset();
    m_stopTimerStartEvent.set();
}

int EngineLimits::resetStopTimer() {
    ENGINE_TRACE("resetStopTimer():set reset_event");
    return m_stopTimerResetEvent.set();
}

// ---- Statistics ----

void EngineLimits::initStatistics() {
    ENGINE_TRACE("initStatistics(): m_statEnabled=%s", boolText(m_statEnabled));
    if (!m_statEnabled) return;
    m_statStart = m_host.hostTimes();
    m_statHasSubsystems = m_host.hasSubsystems();
    m_statStartCounts.clear();
}

void EngineLimits::markStatisticsRunStart() {
    if (m_statEnabled) readInstructionCounts(m_statStartCounts);
    if (m_cyclesAsked != 0) m_cycleStartKnown = firstCoreCycles(m_cycleStart);
}

void EngineLimits::readInstructionCounts(std::map<std::string, uint64_t>& counts) {
    counts.clear();
    for (const EngineLimitsHost::SoftwareTarget& core : m_host.softwareTargets()) {
        ksnapi::SKIV* skiv = obtainSKIV(m_host.getTarget(core.id));
        uint64_t count = 0;
        if (skiv && skiv->SKIVGetInstructionCount(&count) == ksnapi::SKIV_STATUS_OK)
            counts[core.instanceName] = count;
    }
}

void EngineLimits::collectStatistics() {
    ENGINE_TRACE("collectStatistics(): m_statEnabled=%s", boolText(m_statEnabled));
    if (!m_statEnabled) return;
    m_statEnd = m_host.hostTimes();
    readInstructionCounts(m_statInstructionCounts);
}

void EngineLimits::printStatistics() {
    ENGINE_TRACE("printStatistics(): m_statEnabled=%s", boolText(m_statEnabled));
    if (!m_statEnabled) return;
    m_statEnabled = false;
    const std::string text =
        formatStatistics(m_host.componentName(), m_host.simulatedSeconds(), m_statStart, m_statEnd,
                         m_statHasSubsystems, m_statInstructionCounts, m_statStartCounts);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string EngineLimits::formatStatistics(const std::string& componentName,
                                           double simulatedSeconds,
                                           const EngineLimitsHost::HostTimes& start,
                                           const EngineLimitsHost::HostTimes& end,
                                           bool hasSubsystems,
                                           const std::map<std::string, uint64_t>& instructionCounts,
                                           const std::map<std::string, uint64_t>& startCounts) {
    const double user = secondsBetween(start.userMicros, end.userMicros);
    const double system = secondsBetween(start.systemMicros, end.systemMicros);
    const double wall = secondsBetween(start.wallMicros, end.wallMicros);
    std::string out = "\n--- " + componentName + " statistics: ";
    out.append(componentName.size() < 62 ? 62 - componentName.size() : 0, '-');
    out += '\n';
    appendFormat(out, "%-40s: %.6fs\n", "Simulated time", simulatedSeconds);
    appendFormat(out, "%-40s: %.6fs\n", "User time", user);
    appendFormat(out, "%-40s: %.6fs\n", "System time", system);
    appendFormat(out, "%-40s: %.6fs\n", "Wall time", wall);
    if (hasSubsystems)
        appendFormat(out, "%-40s: %.2f\n", "Performance index",
                     wall > 0 ? simulatedSeconds / wall : 0.0);
    const double cpu = user + system;
    for (const auto& core : instructionCounts) {
        // Only this run's instructions took this run's time (a restored count did not).
        const auto from = startCounts.find(core.first);
        const uint64_t run = from != startCounts.end() && from->second <= core.second
                                 ? core.second - from->second
                                 : core.second;
        // Without CPU time there is no rate to tell: it shows as 0 rather than as infinite.
        const double rate = cpu > 0 ? double(run) / cpu : 0.0;
        const unsigned long long count = core.second;
        if (hasSubsystems || rate >= 1000000.0)
            appendFormat(out, "%-40s: %6.2f MIPS (%12llu Inst)\n", core.first.c_str(),
                         rate / 1000000.0, count);
        else
            appendFormat(out, "%-40s: %6.2f KIPS (%12llu Inst)\n", core.first.c_str(),
                         rate / 1000.0, count);
    }
    out.append(79, '-');
    out += '\n';
    return out;
}

}  // namespace vov
