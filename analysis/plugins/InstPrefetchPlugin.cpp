#include "analysis/plugins/InstPrefetchPlugin.h"

namespace {

uint64_t alignTo(uint64_t address, uint32_t length) {
    return address & ~uint64_t(uint32_t(length - 1));
}

// a + step, false where the sum would wrap past the top of the address space.
bool advance(uint64_t& a, uint64_t step) {
    if (a > UINT64_MAX - step) return false;
    a += step;
    return true;
}

}  // namespace

void InstPrefetchHandler::FetchWindow(uint64_t start) {
    cache->PrefetchLine(start, context);
    uint64_t a = start;
    for (int32_t i = 0; i < depth; ++i) {
        if (!advance(a, uint64_t(lineLength))) return;
        if (!cache->IsLinePresent(a, context)) cache->PrefetchLine(a, context);
    }
}

void InstPrefetchHandler::WalkRun(uint64_t end) {
    const uint64_t skip = (uint64_t(depth) + 2) * uint64_t(lineLength);
    uint64_t a = last.next;
    while (a <= end) {
        if (cache->IsLinePresent(a, context)) {
            if (!advance(a, uint64_t(lineLength))) return;
        } else {
            FetchWindow(a);
            if (!advance(a, skip)) return;
        }
    }
}

void InstPrefetchHandler::LookAhead() {
    runGoesOn = true;
    if (!last.nextGiven) {
        uint64_t next = last.address;
        if (!advance(next, InstructionLength(last.isa))) {
            // Nothing follows the top of the address space: nothing to look at.
            runGoesOn = false;
            return;
        }
        last.next = next;
    }
    if (!cache->IsLinePresent(last.next, context)) FetchWindow(last.next);
}

void InstPrefetchHandler::OnInstruction(uint64_t address, int32_t isa, uint64_t next,
                                        int32_t nextIsa, uint8_t nextGiven, uint8_t flag,
                                        int32_t value) {
    // An unknown instruction set has no length to align or advance by.
    const uint32_t length = InstructionLength(isa);
    if (length == 0) return;
    const uint32_t nextLength = InstructionLength(nextIsa);
    if (nextGiven && nextLength == 0) return;

    // The walk reads the record before: this one goes into `last` after it.
    const uint64_t at = alignTo(address, length);
    if (runGoesOn) WalkRun(at);
    last.address = at;
    last.isa = isa;
    last.next = nextGiven ? alignTo(next, nextLength) : next;
    last.nextIsa = nextIsa;
    last.nextGiven = nextGiven;
    last.flag = flag;
    last.value = value;
    LookAhead();
}

InstPrefetchHandlerInterface* InstPrefetchPlugin::CreateHandler(InstPrefetchCacheInterface* cache,
                                                                int32_t depth, int32_t context,
                                                                int32_t lineLength) {
    if (!cache || lineLength <= 0 || depth < 0) return nullptr;
    return new InstPrefetchHandler(cache, depth, context, lineLength);
}
