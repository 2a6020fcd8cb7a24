// The Secure image of the two-state test: it makes the Non-secure image's memory and the test
// device Non-secure, shows TT of a page before and after the attribution unit is told to
// make it Secure, opens the entry veneers as non-secure callable, points VTOR_NS and MSP_NS
// at the Non-secure image and enters it with BLXNS. Its one entry, s_called, prints. A
// SecureFault prints SFSR and SFAR and ends the run. Built WITH_FP, it also has an entry that
// calls back into Non-secure code with Secure values live in floating-point registers.
#include "secure_side.h"

#define OUT REG(0x40000000u)
#define SFSR REG(0xE000EDE4u)
#define SFAR REG(0xE000EDE8u)
#define ATTRIBUTION_WRITE REG(0x40000014u)  // the top makes that page Secure (region 9)

static void put(const char* s) {
    while (*s) OUT = (uint32_t)*s++;
}

static void putHex(uint32_t v) {
    put("0x");
    for (int i = 28; i >= 0; i -= 4) OUT = (uint32_t) "0123456789abcdef"[(v >> i) & 15];
}

void __attribute__((cmse_nonsecure_entry)) s_called(void) { put("s: called\n"); }

#ifdef WITH_FP
typedef void __attribute__((cmse_nonsecure_call)) ns_callback(void);

// Holds sixteen secrets in S16-S31 (callee-saved: live across the call) while it calls back
// into Non-secure code; says whether they came back. Returns a value computed from them (in
// a core register: the same for either floating-point calling convention).
uint32_t __attribute__((cmse_nonsecure_entry)) s_fp_secret(void (*callback)(void)) {
#define SECRET(n) register float s##n __asm__("s" #n)
    SECRET(16);
    SECRET(17);
    SECRET(18);
    SECRET(19);
    SECRET(20);
    SECRET(21);
    SECRET(22);
    SECRET(23);
    SECRET(24);
    SECRET(25);
    SECRET(26);
    SECRET(27);
    SECRET(28);
    SECRET(29);
    SECRET(30);
    SECRET(31);
#undef SECRET
    __asm__ volatile(
        "movw r0, #0x5EC0\n\tlsls r0, r0, #16\n\t"
        "vmov s16, r0\n\tadds r0, #1\n\tvmov s17, r0\n\tadds r0, #1\n\tvmov s18, r0\n\t"
        "adds r0, #1\n\tvmov s19, r0\n\tadds r0, #1\n\tvmov s20, r0\n\tadds r0, #1\n\t"
        "vmov s21, r0\n\tadds r0, #1\n\tvmov s22, r0\n\tadds r0, #1\n\tvmov s23, r0\n\t"
        "adds r0, #1\n\tvmov s24, r0\n\tadds r0, #1\n\tvmov s25, r0\n\tadds r0, #1\n\t"
        "vmov s26, r0\n\tadds r0, #1\n\tvmov s27, r0\n\tadds r0, #1\n\tvmov s28, r0\n\t"
        "adds r0, #1\n\tvmov s29, r0\n\tadds r0, #1\n\tvmov s30, r0\n\tadds r0, #1\n\t"
        "vmov s31, r0"
        : "=t"(s16), "=t"(s17), "=t"(s18), "=t"(s19), "=t"(s20), "=t"(s21), "=t"(s22), "=t"(s23),
          "=t"(s24), "=t"(s25), "=t"(s26), "=t"(s27), "=t"(s28), "=t"(s29), "=t"(s30), "=t"(s31)
        :
        : "r0");
    ns_callback* cb = (ns_callback*)cmse_nsfptr_create(callback);
    cb();
    uint32_t kept = 0;
    uint32_t bits[16];
    __asm__ volatile("vstm %[b], {s16-s31}"
                     :
                     : [b] "r"(bits), "t"(s16), "t"(s17), "t"(s18), "t"(s19), "t"(s20), "t"(s21),
                       "t"(s22), "t"(s23), "t"(s24), "t"(s25), "t"(s26), "t"(s27), "t"(s28),
                       "t"(s29), "t"(s30), "t"(s31)
                     : "memory");
    for (uint32_t k = 0; k < 16; ++k) kept += bits[k] == (0x5EC00000u + k);
    put(kept == 16 ? "s: fp secrets kept\n" : "s: fp secrets lost\n");
    return (uint32_t)(s16 + s31 != 0.0f);
}
#endif

static uint32_t tt(uint32_t address) {
    uint32_t v;
    __asm__ volatile("tt %0, %1" : "=r"(v) : "r"(address));
    return v;
}

__attribute__((noreturn)) void s_reset(void) {
    open_non_secure();
    SHCSR |= 1u << 19;  // SECUREFAULTENA
#ifdef WITH_FP
    fp_for_both_states();
#ifdef FP_EAGER
    REG(0xE000EF34u) &= ~(1u << 30);  // FPCCR.LSPEN: VLSTM saves and clears at once
#endif
#endif
    // A region the attribution unit is given at run time counts from the next lookup: a page
    // of the unit's Non-secure region 2, Non-secure for the SAU too, turns Secure.
    region(3, 0x20000000u, 0x20000FFFu, 0);
    put("s: tt ");
    putHex(tt(0x20000000u));
    ATTRIBUTION_WRITE = 0x20000000u;
    put(" then ");
    putHex(tt(0x20000000u));
    put("\n");
    enter_non_secure();
    put("s: Non-secure image returned\n");
    EXIT = 2;
    for (;;) {
    }
}

static void s_securefault(void) {
    // Taken from Non-secure Thread mode: the frame is on MSP_NS.
    const uint32_t* frame;
    __asm__ volatile("mrs %0, msp_ns" : "=r"(frame));
    put("s: SecureFault SFSR ");
    putHex(SFSR);
    put(" SFAR ");
    putHex(SFAR);
    put(" at ");
    putHex(frame[6]);
    put("\n");
    EXIT = 0;
    for (;;) {
    }
}

static void s_hardfault(void) {
    put("s: HardFault\n");
    EXIT = 1;
    for (;;) {
    }
}

__attribute__((section(".vectors"), used)) static void* const vectors[16] = {__stack_top,
                                                                             V(s_reset),
                                                                             V(s_hardfault),
                                                                             V(s_hardfault),
                                                                             V(s_hardfault),
                                                                             V(s_hardfault),
                                                                             V(s_hardfault),
                                                                             V(s_securefault),
                                                                             0,
                                                                             0,
                                                                             0,
                                                                             V(s_hardfault),
                                                                             0,
                                                                             0,
                                                                             V(s_hardfault),
                                                                             V(s_hardfault)};
