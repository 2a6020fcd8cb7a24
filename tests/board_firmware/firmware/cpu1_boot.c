// cpu0's side of the two-processor runs: it sees that cpu1 stays held, then starts it (at
// platform type 2 from the vector table it gives it, once cpu1's core power unit is told to
// power it) and waits until cpu1 has printed; at type 2 it rings mhu0's doorbell and waits
// until cpu1 has taken it.
#include <stdio.h>

#include "board.h"
#include "cpu1_mailbox.h"

#if BOARD_PLATFORM_TYPE == 2
#define CPUWAIT (*(volatile uint32_t*)0x50021118u)
#define INITSVTOR1 (*(volatile uint32_t*)0x50021114u)
// The power policy of cpu1's core power unit: 6 is on.
#define CPU1_CORE_PPU_PWPR (*(volatile uint32_t*)0x50025000u)
#define PPU_POLICY_ON 6u
#else
#define CPUWAIT (*(volatile uint32_t*)0x5800700Cu)
#endif
#define CPU1_IMAGE 0x10100000u

int main(void) {
    cpu1_mailbox_t* mailbox = CPU1_MAILBOX;
    mailbox->started = mailbox->ready = mailbox->rung = 0;
#ifdef CPU_IDENTITY
    printf("cpu0: CPU_IDENTITY %lu\n", (unsigned long)CPU_IDENTITY);
#endif
    // Long enough for cpu1 to reach main many times over, were it running.
    for (volatile int i = 0; i < 20000; ++i) {
    }
    printf(mailbox->started ? "cpu0: cpu1 ran before its release\n" : "cpu0: cpu1 is held\n");
#ifdef INITSVTOR1
    CPU1_CORE_PPU_PWPR = PPU_POLICY_ON;
    INITSVTOR1 = CPU1_IMAGE;
#endif
    CPUWAIT = 0;
    printf("cpu0: cpu1 released\n");
    while (!mailbox->ready) {
    }
#ifdef MHU0_CPU1INTR_SET
    MHU0_CPU1INTR_SET = 1;
    while (!mailbox->rung) {
    }
    printf("cpu0: cpu1 took the doorbell on line %lu\n", (unsigned long)mailbox->rung - 1);
#endif
    printf("cpu0: done\n");
    return 0;
}
