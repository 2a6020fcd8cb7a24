/* The scenarios of exceptions.c: the bench writes one of these numbers for the firmware to run.
   Shared by the firmware and the tests that pick them. */
#pragma once

enum ExceptionScenario {
    kSysTick = 1,
    kIrq5,
    kTailChain,
    kHeldLine,
    kNmi,
    kDivZero,
    kUndefined,
    kBusFault,
    kBusFaultDisabled,
    kLockup,
    kSysReset,
    kSleep,
    kSvcPendSv,
    kNumIrq64,
    kPreempt,
    kBasepri,
    kProcessStack,
    kDelayedLine,
};

/* The scenarios of faults.c. */
enum FaultScenario {
    kUnalignedAcrossPages = 1,
    kStackLimits,
    kEvenBranches,
};
