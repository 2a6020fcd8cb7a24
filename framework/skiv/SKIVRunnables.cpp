#include "framework/skiv/SKIVRunnables.h"

#include "framework/skiv/SKIVBase.h"

namespace tq {

void SKIVMemReadRunnable::run() {
    result = target->handleMemRead(startAddress, unitsToRead, unitSizeInBytes, data,
                                   actualNumOfUnitsRead, doSideEffects);
}

void SKIVMemWriteRunnable::run() {
    result = target->handleMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data,
                                    actualNumOfUnitsWritten, doSideEffects);
}

void SKIVXfaceBypassRunnable::run() {
    result = target->handleXfaceBypassCommand(commandLength, command, maxResponseLength, response);
}

void SKIVExecLoadApplicationRunnable::run() {
    result = target->handleLoadApplication(filename, loadData, verbose, parameters);
}

}  // namespace tq
