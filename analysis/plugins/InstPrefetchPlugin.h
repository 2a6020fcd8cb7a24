// The instruction prefetch plug-in: a next-line prefetcher per core. Each report walks the
// straight-line run since the previous one, fetching the missing lines it meets, then looks one
// window ahead of the successor.
#pragma once

#include <cstdint>

#include "framework/tq/plugin/AnalysisPluginInterfaces.h"

// One reported instruction; `flag` and `value` are kept as reported and not used.
struct FlowRecord {
    uint64_t address = 0;
    int32_t isa = 0;
    uint64_t next = 0;
    int32_t nextIsa = 0;
    uint8_t nextGiven = 0;
    uint8_t flag = 0;
    int32_t value = 0;
};

class InstPrefetchHandler : public virtual InstPrefetchHandlerInterface {
  public:
    // `lineLength` > 0 and `depth` >= 0 (the plug-in refuses others).
    InstPrefetchHandler(InstPrefetchCacheInterface* cache, int32_t depth, int32_t context,
                        int32_t lineLength)
        : cache(cache), depth(depth), context(context), lineLength(lineLength) {}

    void Release() override { delete this; }
    void OnInstruction(uint64_t address, int32_t isa, uint64_t next, int32_t nextIsa,
                       uint8_t nextGiven, uint8_t flag, int32_t value) override;

    // Bytes per instruction of an instruction-set code; 0 for a code outside 0..5.
    static uint32_t InstructionLength(int32_t isa) {
        static constexpr uint32_t kLengths[] = {4, 2, 1, 2, 4, 2};
        return isa >= 0 && isa < 6 ? kLengths[isa] : 0;
    }

    const FlowRecord& lastRecord() const { return last; }

  private:
    void FetchWindow(uint64_t start);
    void WalkRun(uint64_t end);
    void LookAhead();

    FlowRecord last;
    InstPrefetchCacheInterface* cache;  // the model's, not owned
    int32_t depth;
    int32_t context;
    int32_t lineLength;
    // Whether the successor in `last` is where a straight-line run goes on. Not before the
    // first report (a walk from its zero successor would visit every line below the first
    // address), nor after the last instruction of the address space (its successor would wrap
    // to 0).
    bool runGoesOn = false;
};

class InstPrefetchPlugin : public virtual InstPrefetchPluginInterface {
  public:
    // Null for a line length of 0 or less or a negative depth: walks would not advance.
    InstPrefetchHandlerInterface* CreateHandler(InstPrefetchCacheInterface* cache, int32_t depth,
                                                int32_t context, int32_t lineLength) override;

    // The built-in factory's maker.
    static InstPrefetchPluginInterface* make() { return new InstPrefetchPlugin; }
};
