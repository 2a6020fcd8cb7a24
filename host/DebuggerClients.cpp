#include "host/DebuggerClients.h"

#include <atomic>

namespace {

std::atomic<bool>& arrived() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace

void DebuggerClients::noteArrived() { arrived().store(true); }

bool DebuggerClients::anyArrived() { return arrived().load(); }
