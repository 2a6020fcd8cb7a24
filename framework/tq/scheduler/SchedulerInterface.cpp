// Default members of the scheduler interface: each member of a pair through the other.
#include "framework/tq/scheduler/SchedulerInterface.h"

namespace tq {
namespace v1_scheduler {

namespace {

uint64_t secondsToTicksHalfUp(double seconds, double secondsPerTick) {
    return static_cast<uint64_t>(seconds / secondsPerTick + 0.5);
}

// A source that ticks once per scheduler tick: the tick forms of the base class go through it.
class GlobalFrequencySource : public FrequencySource {
  public:
    explicit GlobalFrequencySource(SchedulerInterfaceForComponents* scheduler)
        : scheduler_(scheduler) {}
    const char* getName() const override { return "tq.GlobalFrequencySource"; }
    void addFrequencyObserver(FrequencyObserver*) override {}
    void removeFrequencyObserver(FrequencyObserver*) override {}
    double getFrequency() override {
        if (!known_) {
            frequency_ = 1.0 / scheduler_->getSecondsPerTick();
            known_ = true;
        }
        return frequency_;
    }
    void notifyFrequencyObservers() override {}

  private:
    SchedulerInterfaceForComponents* scheduler_;
    bool known_ = false;
    double frequency_ = 0.0;
};

}  // namespace

uint64_t cyclesOfSourceToTicks(uint64_t cycles, FrequencySource* source, double secondsPerTick) {
    if (!source) return 0;
    const double frequency = source->getFrequency();
    if (!(frequency > 0.0)) return 0;
    return static_cast<uint64_t>(static_cast<double>(cycles) / frequency / secondsPerTick + 0.5);
}

SchedulerInterfaceForComponents::~SchedulerInterfaceForComponents() { delete builtInSource_; }

FrequencySource* SchedulerInterfaceForComponents::builtInFrequencySource() {
    if (!builtInSource_) builtInSource_ = new GlobalFrequencySource(this);
    return builtInSource_;
}

void SchedulerInterfaceForComponents::wait(uint64_t cycles, FrequencySource* source) {
    wait(cyclesOfSourceToTicks(cycles, source, getSecondsPerTick()));
}
void SchedulerInterfaceForComponents::wait(uint64_t ticks) {
    wait(ticks, builtInFrequencySource());
}

void SchedulerInterfaceForComponents::setGlobalQuantum(uint64_t cycles, FrequencySource* source) {
    setGlobalQuantum(cyclesOfSourceToTicks(cycles, source, getSecondsPerTick()));
}
void SchedulerInterfaceForComponents::setGlobalQuantum(uint64_t ticks) {
    setGlobalQuantum(ticks, builtInFrequencySource());
}
double SchedulerInterfaceForComponents::getGlobalQuantumSeconds() {
    return static_cast<double>(getGlobalQuantum()) * getSecondsPerTick();
}
uint64_t SchedulerInterfaceForComponents::getGlobalQuantum(SchedulerThread*) {
    return secondsToTicksHalfUp(getGlobalQuantumSeconds(), getSecondsPerTick());
}

void SchedulerInterfaceForComponents::setMinSyncLatency(uint64_t cycles, FrequencySource* source) {
    setMinSyncLatency(cyclesOfSourceToTicks(cycles, source, getSecondsPerTick()));
}
void SchedulerInterfaceForComponents::setMinSyncLatency(uint64_t ticks) {
    setMinSyncLatency(ticks, builtInFrequencySource());
}
double SchedulerInterfaceForComponents::getMinSyncLatencySeconds() {
    return static_cast<double>(getMinSyncLatency()) * getSecondsPerTick();
}
uint64_t SchedulerInterfaceForComponents::getMinSyncLatency(SchedulerThread*) {
    return secondsToTicksHalfUp(getMinSyncLatencySeconds(), getSecondsPerTick());
}

void SchedulerInterfaceForComponents::reservedTicks(uint64_t cycles, FrequencySource* source) {
    reservedTicks(cyclesOfSourceToTicks(cycles, source, getSecondsPerTick()));
}
void SchedulerInterfaceForComponents::reservedTicks(uint64_t ticks) {
    reservedTicks(ticks, builtInFrequencySource());
}

double SchedulerInterfaceForComponents::getNextSyncPointSeconds() {
    return static_cast<double>(getNextSyncPoint()) * getSecondsPerTick();
}
uint64_t SchedulerInterfaceForComponents::getNextSyncPoint(SchedulerThread*) {
    return secondsToTicksHalfUp(getNextSyncPointSeconds(), getSecondsPerTick());
}
uint64_t SchedulerInterfaceForComponents::getSyncTimes(uint64_t* latency, uint64_t* nextSyncPoint) {
    const uint64_t l = getMinSyncLatency();
    const uint64_t n = getNextSyncPoint();
    if (latency) *latency = l;
    if (nextSyncPoint) *nextSyncPoint = n;
    return n;
}
double SchedulerInterfaceForComponents::getSyncTimesSeconds(double* latency,
                                                            double* nextSyncPoint) {
    const double l = getMinSyncLatencySeconds();
    const double n = getNextSyncPointSeconds();
    if (latency) *latency = l;
    if (nextSyncPoint) *nextSyncPoint = n;
    return n;
}

double SchedulerInterfaceForComponents::getCurrentTimeSeconds() {
    return static_cast<double>(getCurrentTime()) * getSecondsPerTick();
}
uint64_t SchedulerInterfaceForComponents::getCurrentTime(SchedulerThread*) {
    return secondsToTicksHalfUp(getCurrentTimeSeconds(), getSecondsPerTick());
}
double SchedulerInterfaceForComponents::getSecondsPerTick() { return 1e-12; }
void SchedulerInterfaceForComponents::setTimeResolution(double) {}

}  // namespace v1_scheduler
}  // namespace tq
