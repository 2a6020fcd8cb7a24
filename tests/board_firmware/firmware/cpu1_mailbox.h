// What the two processors' images share: a few words at a fixed place outside both images,
// at the end of the second processor's RAM (its link scripts leave the last 4 KiB free).
#pragma once

#include <stdint.h>

typedef struct {
    volatile uint32_t started;  // cpu1 has entered main
    volatile uint32_t ready;    // cpu1 has printed and waits for the doorbell
    volatile uint32_t rung;     // the line cpu1 took the doorbell on, plus one
} cpu1_mailbox_t;

#if BOARD_PLATFORM_TYPE == 2
#define CPU1_MAILBOX ((cpu1_mailbox_t*)0x382FF000u)
// The subsystem's CPU identity register: the number of the processor that reads it.
#define CPU_IDENTITY (*(volatile uint32_t*)0x5001F000u)
// mhu0's doorbell to cpu1: set and clear its interrupt bits.
#define MHU0_CPU1INTR_SET (*(volatile uint32_t*)0x50003014u)
#define MHU0_CPU1INTR_CLR (*(volatile uint32_t*)0x50003018u)
#define MHU0_CPU1_LINE 6u
#else
#define CPU1_MAILBOX ((cpu1_mailbox_t*)0x301FF000u)
#endif
