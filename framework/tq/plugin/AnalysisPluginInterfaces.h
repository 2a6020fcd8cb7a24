// The objects a processor model and the analysis plug-ins hand each other once a plug-in's
// factory has reached the model's component of the same name (tq::FactoryPluginInterface<I>):
// the cycles-per-instruction plug-in and its per-core handlers, the instruction and data
// prefetchers with theirs, and the per-core cache objects the model lends the prefetchers.
// Virtual operations are declared in the order the two sides agree on; neither side ever
// checks a type (the model may live in a library of its own).
//
// Every call runs on the simulation thread.
#pragma once

#include <cstdint>

#include "framework/tq/plugin/PluginInterfaces.h"

namespace tq {

// One core's CPI lookup.
class CpiPluginHandlerInterface {
  public:
    virtual ~CpiPluginHandlerInterface() = default;
    // Instruction-set codes: 0 A32, 1 Wendle, 2 Ruzo, 3 T2EE, 4 A64. A Wendle or T2EE opcode
    // holds a 32-bit instruction's first halfword in bits 31..16, a 16-bit one in bits 15..0.
    virtual double ComputeCpi(uint32_t opcode, int32_t codeType) = 0;
};

}  // namespace tq

class CPIPluginInterface {
  public:
    virtual ~CPIPluginInterface() = default;
    // Merges another description file into the tables; false when it did not load whole.
    virtual bool LoadCpiFile(const char* path) = 0;
    // A handler owned by the caller, given back through ReleaseHandler.
    virtual tq::CpiPluginHandlerInterface* CreateHandler(const char* instanceName,
                                                         const char* typeName) = 0;
    virtual void ReleaseHandler(tq::CpiPluginHandlerInterface* handler) = 0;
};

// A core's instruction-side cache as the prefetcher sees it.
class InstPrefetchCacheInterface {
  public:
    virtual ~InstPrefetchCacheInterface() = default;  // never called by a prefetcher
    virtual bool IsLinePresent(uint64_t address, int32_t context) = 0;
    // The result is not used.
    virtual bool PrefetchLine(uint64_t address, int32_t context) = 0;
};

class InstPrefetchHandlerInterface {
  public:
    // Ends the handler; it must not be used afterwards.
    virtual void Release() = 0;
    // One instruction and its successor: with `nextGiven` 0 the next one in sequence (`next`
    // and `nextIsa` are then not read), else `next` in instruction set `nextIsa`.
    virtual void OnInstruction(uint64_t address, int32_t isa, uint64_t next, int32_t nextIsa,
                               uint8_t nextGiven, uint8_t flag, int32_t value) = 0;
    virtual ~InstPrefetchHandlerInterface() = default;
};

class InstPrefetchPluginInterface {
  public:
    virtual ~InstPrefetchPluginInterface() = default;
    // `cache` is lent for the handler's life; `context` is handed back on every cache call.
    virtual InstPrefetchHandlerInterface* CreateHandler(InstPrefetchCacheInterface* cache,
                                                        int32_t depth, int32_t context,
                                                        int32_t lineLength) = 0;
};

// A core's data-side caches. Level 0xFFFF or an index below LevelCount.
class DataPrefetchCacheInterface {
  public:
    static constexpr uint32_t kAnyLevel = 0xFFFF;

    virtual uint32_t LevelCount() = 0;
    virtual bool IsLinePresent(uint64_t address, uint64_t context, uint32_t level) = 0;
    // The result is not used.
    virtual bool PrefetchLine(uint64_t address, uint64_t context, uint32_t level) = 0;

  protected:
    // The model's object: a prefetcher never ends it.
    ~DataPrefetchCacheInterface() = default;
};

class DataPrefetchHandlerInterface {
  public:
    virtual void Release() = 0;
    // Before the first OnAccess, and at every reset of the core.
    virtual void Reset() = 0;
    // One data access: its size in bytes and direction, the address, and the model's context.
    virtual void OnAccess(uint32_t size, bool isWrite, uint64_t address, uint64_t context) = 0;
    virtual ~DataPrefetchHandlerInterface() = default;
};

class DataPrefetchPluginInterface {
  public:
    virtual ~DataPrefetchPluginInterface() = default;
    virtual bool BindsToCore(uint32_t cluster, uint32_t subcluster, uint32_t core) = 0;
    virtual DataPrefetchHandlerInterface* CreateHandler(DataPrefetchCacheInterface* cache) = 0;
};
