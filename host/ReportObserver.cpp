#include "host/ReportObserver.h"

#include <atomic>

namespace qnreports {

namespace {
std::atomic<Observer> g_observer{nullptr};
}

Observer setObserver(Observer observer) { return g_observer.exchange(observer); }

void observe(int level, const std::string& text) {
    if (level > Warning) return;
    if (Observer observer = g_observer.load(std::memory_order_acquire)) observer(level, text);
}

}  // namespace qnreports
