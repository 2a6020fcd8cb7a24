// The four debug calls that a caller on another thread hands to the simulation thread. Each
// lives in the caller's frame; only the address is copied, buffers and texts are the
// caller's, which stay valid because the caller waits. The result starts as TargetBusy, so
// a runnable that the engine discards unrun reports a refusal, not an unwritten result.
#pragma once

#include <cstdint>

#include "framework/skiv/Runnable.h"
#include "host/SKIVTypes.h"

namespace tq {

class SKIVBase;

class SKIVMemReadRunnable : public Runnable {
  public:
    SKIVMemReadRunnable(SKIVBase* target, const ksnapi::SKIVAddrComplete_t& startAddress,
                        uint32_t unitsToRead, uint32_t unitSizeInBytes, uint8_t* data,
                        uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects)
        : target(target),
          startAddress(startAddress),
          unitsToRead(unitsToRead),
          unitSizeInBytes(unitSizeInBytes),
          data(data),
          actualNumOfUnitsRead(actualNumOfUnitsRead),
          doSideEffects(doSideEffects) {}
    void run() override;

    SKIVBase* target;
    ksnapi::SKIVAddrComplete_t startAddress;
    uint32_t unitsToRead;
    uint32_t unitSizeInBytes;
    uint8_t* data;
    uint32_t* actualNumOfUnitsRead;
    uint8_t doSideEffects;
    ksnapi::SKIVReturn_t result = ksnapi::SKIV_STATUS_TargetBusy;
};

class SKIVMemWriteRunnable : public Runnable {
  public:
    SKIVMemWriteRunnable(SKIVBase* target, const ksnapi::SKIVAddrComplete_t& startAddress,
                         uint32_t unitsToWrite, uint32_t unitSizeInBytes, const uint8_t* data,
                         uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects)
        : target(target),
          startAddress(startAddress),
          unitsToWrite(unitsToWrite),
          unitSizeInBytes(unitSizeInBytes),
          data(data),
          actualNumOfUnitsWritten(actualNumOfUnitsWritten),
          doSideEffects(doSideEffects) {}
    void run() override;

    SKIVBase* target;
    ksnapi::SKIVAddrComplete_t startAddress;
    uint32_t unitsToWrite;
    uint32_t unitSizeInBytes;
    const uint8_t* data;
    uint32_t* actualNumOfUnitsWritten;
    uint8_t doSideEffects;
    ksnapi::SKIVReturn_t result = ksnapi::SKIV_STATUS_TargetBusy;
};

class SKIVXfaceBypassRunnable : public Runnable {
  public:
    SKIVXfaceBypassRunnable(SKIVBase* target, uint32_t commandLength, const char* command,
                            uint32_t maxResponseLength, char* response)
        : target(target),
          commandLength(commandLength),
          command(command),
          maxResponseLength(maxResponseLength),
          response(response) {}
    void run() override;

    SKIVBase* target;
    uint32_t commandLength;
    const char* command;
    uint32_t maxResponseLength;
    char* response;
    ksnapi::SKIVReturn_t result = ksnapi::SKIV_STATUS_TargetBusy;
};

class SKIVExecLoadApplicationRunnable : public Runnable {
  public:
    SKIVExecLoadApplicationRunnable(SKIVBase* target, const char* filename, bool loadData,
                                    bool verbose, const char* parameters)
        : target(target),
          filename(filename),
          loadData(loadData),
          verbose(verbose),
          parameters(parameters) {}
    void run() override;

    SKIVBase* target;
    const char* filename;
    bool loadData;
    bool verbose;
    const char* parameters;
    ksnapi::SKIVReturn_t result = ksnapi::SKIV_STATUS_TargetBusy;
};

}  // namespace tq
