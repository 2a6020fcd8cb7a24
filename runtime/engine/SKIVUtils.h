// Engine-side helpers around one target's debug interface: the program breakpoint and program
// counter of the start-up command line, a memory write, a string-register read, the test for
// thread-aware breakpoints and a readable text for the last failure. And the look-up of a named
// interface of a named component through a component registry.
//
// No operation throws; each failure answers false (or a fixed text) and writes a trace.
#pragma once

#include <cstdint>
#include <string>

#include "host/SKIV.h"
#include "host/SKIVTypes.h"

namespace vov {

class SKIVUtils {
  public:
    SKIVUtils();
    explicit SKIVUtils(ksnapi::CAInterface* if_);

    // Takes the object's "ksnapi.SKIV2" and reads its features.
    void assign(ksnapi::CAInterface* if_);

    bool bptSet(uint64_t addr_, bool condThreadID_, uint32_t threadID_);
    bool setPC(uint64_t addr_);
    bool writeMemory(uint32_t memSpaceId, uint64_t address, uint32_t unitsToWrite,
                     uint32_t unitSizeInBytes, const uint8_t* data);
    bool regStringRead(uint32_t regno_, std::string& text);
    bool hasThreadAwareBpt();
    std::string getError();

    ksnapi::SKIV* getTarget() const { return target; }
    const ksnapi::SKIVTargetFeatures_t& getFeatures() const { return features; }
    ksnapi::SKIVReturn_t getLastStatus() const { return lastStatus; }

  private:
    ksnapi::SKIV* target = nullptr;
    ksnapi::SKIVTargetFeatures_t features;
    ksnapi::SKIVReturn_t lastStatus = ksnapi::SKIV_STATUS_OK;
};

// The interface `ifName` (at least `minRev`) of the component `componentName` found through
// the "tq.ComponentRegistry" of `componentRegistryInterface`; null with a constant failure
// text through `errorText` when given.
ksnapi::CAInterface* obtainComponentInterface(ksnapi::CAInterface* componentRegistryInterface,
                                              const char* componentName, const char* ifName,
                                              uint32_t minRev, uint32_t* actualRev = nullptr,
                                              const char** errorText = nullptr);

}  // namespace vov
