// cpu0 releases cpu1 through CPUWAIT and times, on its own clock (the system timer on the
// processor clock), how long it spins before cpu1's image says it has entered main. cpu1's
// start-up (its reset, the copy of its data, the C library's set-up) takes some hundred
// cycles; cpu0 runs nothing else meanwhile, so that a release that let cpu0 run on for the
// rest of its quantum before cpu1 started shows as a wait of that length.
#include <stdio.h>

#include "board.h"
#include "cpu1_mailbox.h"

#define CPUWAIT (*(volatile uint32_t*)0x5800700Cu)
#define SYST_MAX 0xFFFFFFu

int main(void) {
    cpu1_mailbox_t* mailbox = CPU1_MAILBOX;
    mailbox->started = mailbox->ready = mailbox->rung = 0;
    BOARD_SYST_RVR = SYST_MAX;
    BOARD_SYST_CVR = 0;
    BOARD_SYST_CSR = BOARD_SYST_ENABLE | BOARD_SYST_CORECLK;
    const uint32_t before = BOARD_SYST_CVR;
    CPUWAIT = 0;
    while (!mailbox->started) {
    }
    // The timer counts down.
    const uint32_t waited = (before - BOARD_SYST_CVR) & SYST_MAX;
    BOARD_SYST_CSR = 0;
    while (!mailbox->ready) {
    }
    printf("cpu0: cpu1 entered main %lu cycles after its release\n", (unsigned long)waited);
    return 0;
}
