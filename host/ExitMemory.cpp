#include "host/ExitMemory.h"

#include <atomic>

namespace qnhost {

namespace {
std::atomic<bool> reuseEnded{false};
}

void endMemoryReuse() { reuseEnded.store(true, std::memory_order_relaxed); }

bool memoryReuseEnded() { return reuseEnded.load(std::memory_order_relaxed); }

}  // namespace qnhost
