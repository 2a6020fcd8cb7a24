// What the compiler and the C library emit, checked against the architecture: unaligned
// accesses across a 4 KiB page end, stack-limit checks on every instruction that writes SP,
// and interworking branches to an even address. The bench picks the scenario; each prints a
// line per case and exits 0 when every case gave the architecture's answer.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "scenarios.h"
#include "sysregs.h"

#define PSPLIM_LIMIT 0x00070000u
#define MSPLIM_LIMIT 0x00060000u

static unsigned failures;

static void check(int ok, const char* what) {
    if (!ok) {
        ++failures;
        printf("FAIL %s\n", what);
    }
}

// ---- fault bookkeeping -----------------------------------------------------------------------

// A fault handler resumes at resume_at with the stacked registers as they were; it notes what
// it saw.
static volatile uint32_t resume_at;
static volatile uint32_t fault_cfsr, fault_pc, fault_xpsr, fault_sp, fault_count;

void on_exception(unsigned exc, uint32_t sp, uint32_t lr) {
    uint32_t* frame;
    if (lr & 4)
        __asm__ volatile("mrs %0, psp" : "=r"(frame));
    else
        frame = (uint32_t*)sp;
    if (exc == 11) {  // SVC: return into state 0 (T clear) at the stacked PC
        frame[7] &= ~(1u << 24);
        return;
    }
    if (exc != 6) {
        printf("unexpected exception %u cfsr %08lx\n", exc, (unsigned long)CFSR);
        _exit(90);
    }
    fault_cfsr = CFSR;
    CFSR = fault_cfsr;
    fault_pc = frame[6];
    fault_xpsr = frame[7];
    fault_sp = (uint32_t)frame + 32 + ((frame[7] >> 9 & 1) ? 4 : 0);
    ++fault_count;
    frame[6] = resume_at;
    frame[7] |= 1u << 24;
}

// ---- unaligned accesses across a page end ----------------------------------------------------

static uint8_t area[3 * 4096] __attribute__((aligned(4096)));

static uint32_t expect(const uint8_t* p, unsigned size, int sign) {
    uint32_t v = 0;
    for (unsigned k = 0; k < size; ++k) v |= (uint32_t)p[k] << (8 * k);
    if (sign && size == 2) v = (uint32_t)(int32_t)(int16_t)v;
    return v;
}

// Bytes around both page ends of the area, each a function of its place in the area.
static void fill(unsigned seed) {
    for (unsigned end = 4096; end < sizeof area; end += 4096)
        for (unsigned i = end - 128; i < end + 128; ++i) area[i] = (uint8_t)(i * 37u + seed);
}

static void unaligned(void) {
    uint8_t* const end = area + 4096;  // a page end
    char what[64];
    fill(11);
    for (int off = -4; off < 4; ++off) {
        uint8_t* p = end + off;
        uint32_t w, h, sh, wt;
        __asm__ volatile("ldr %0, [%1]" : "=r"(w) : "r"(p) : "memory");
        __asm__ volatile("ldrh %0, [%1]" : "=r"(h) : "r"(p) : "memory");
        __asm__ volatile("ldrsh %0, [%1]" : "=r"(sh) : "r"(p) : "memory");
        __asm__ volatile("ldrt %0, [%1]" : "=r"(wt) : "r"(p) : "memory");
        snprintf(what, sizeof what, "loads at page end %+d", off);
        check(w == expect(p, 4, 0) && h == expect(p, 2, 0) && sh == expect(p, 2, 1) &&
                  wt == expect(p, 4, 0),
              what);
    }
    for (int off = -4; off < 4; ++off) {
        for (unsigned form = 0; form < 3; ++form) {
            uint8_t* p = end + off;
            uint8_t before[16], want[16];
            memset(end - 8, 0xA5, 16);
            memcpy(before, end - 8, 16);
            memcpy(want, before, 16);
            const uint32_t v = 0x8C7B6A59u + (uint32_t)off;
            const unsigned size = form == 1 ? 2 : 4;
            for (unsigned k = 0; k < size; ++k) want[8 + off + k] = (uint8_t)(v >> (8 * k));
            if (form == 0) __asm__ volatile("str %0, [%1]" ::"r"(v), "r"(p) : "memory");
            if (form == 1) __asm__ volatile("strh %0, [%1]" ::"r"(v), "r"(p) : "memory");
            if (form == 2) __asm__ volatile("strt %0, [%1]" ::"r"(v), "r"(p) : "memory");
            snprintf(what, sizeof what, "store form %u at page end %+d", form, off);
            check(memcmp(end - 8, want, 16) == 0, what);
        }
    }
    // Copies between buffers misaligned to each other, one side across the page end.
    for (unsigned n = 1; n <= 64; ++n) {
        for (unsigned s = 0; s < 4; ++s) {
            for (unsigned d = 0; d < 4; ++d) {
                uint8_t* src = end - n / 2 + s;
                uint8_t* dst = area + 2 * 4096 - n / 2 + d + 1;  // the next page end
                fill(n + s * 4 + d);
                uint8_t copy[80];
                memcpy(copy, src, n);
                memcpy(dst, src, n);
                int same = 1;
                for (unsigned k = 0; k < n; ++k) same &= dst[k] == copy[k];
                same &= dst[-1] == (uint8_t)((dst - 1 - area) * 37u + n + s * 4 + d);
                same &= dst[n] == (uint8_t)((dst + n - area) * 37u + n + s * 4 + d);
                if (!same) {
                    snprintf(what, sizeof what, "memcpy %u bytes src+%u dst+%u", n, s, d);
                    check(0, what);
                }
            }
        }
    }
    // With UNALIGN_TRP the same load traps, taken at the load.
    SHCSR |= 7u << 16;
    CCR |= 1u << 3;
    uint32_t w = 0;
    fault_count = 0;
    __asm__ volatile("adr r3, 1f\n\tadds r3, #1\n\tstr r3, [%1]\n\tldr %0, [%2]\n1:\n"
                     : "+r"(w)
                     : "r"(&resume_at), "r"(end - 2)
                     : "r3", "memory");
    CCR &= ~(1u << 3);
    check(fault_count == 1 && fault_cfsr == (1u << 24), "UNALIGN_TRP traps");
    printf("unaligned %s\n", failures ? "failed" : "ok");
}

// ---- stack limits ----------------------------------------------------------------------------

static volatile uint32_t saved_sp, after_sp;

// Runs `insn` with SP = start, r1 = n and r2 = -n; notes the SP after it (or after the fault,
// which resumes at label 1 with SP as it was).
#define SP_CASE(name, insn)                                                        \
    static void __attribute__((noinline)) name(uint32_t start, uint32_t n) {       \
        __asm__ volatile(                                                          \
            "adr r3, 1f\n\tadds r3, #1\n\tstr r3, [%2]\n\t"                        \
            "mov r12, sp\n\tstr r12, [%3]\n\t"                                     \
            "mov r1, %1\n\tnegs r2, r1\n\tmov sp, %0\n\t" insn                     \
            "\n"                                                                   \
            "1:\n\tmov r12, sp\n\tstr r12, [%4]\n\tldr r12, [%3]\n\tmov sp, r12\n" \
            :                                                                      \
            : "r"(start), "r"(n), "r"(&resume_at), "r"(&saved_sp), "r"(&after_sp)  \
            : "r0", "r1", "r2", "r3", "r12", "memory");                            \
    }

SP_CASE(sub_imm16, "sub sp, sp, #480")
SP_CASE(sub_imm32, "sub.w sp, sp, #1024")
SP_CASE(subw_imm, "subw sp, sp, #1000")
SP_CASE(add_reg16, "add sp, r2")
SP_CASE(add_reg32, "add.w sp, sp, r2")
SP_CASE(sub_reg32, "sub.w sp, sp, r1")
SP_CASE(mov_reg16, "mov r0, sp\n\tsubs r0, r0, r1\n\tmov sp, r0")
SP_CASE(mov_reg32, "mov r0, sp\n\tsubs r0, r0, r1\n\tmov.w sp, r0")
SP_CASE(str_pre, "str r0, [sp, #-248]!")
SP_CASE(strb_pre, "strb r0, [sp, #-248]!")
SP_CASE(str_post, "str r0, [sp], #-248")
SP_CASE(ldr_pre, "ldr r0, [sp, #-248]!")
SP_CASE(ldr_post, "ldr r0, [sp], #-248")
SP_CASE(strd_pre, "strd r0, r1, [sp, #-1016]!")
SP_CASE(stmdb, "stmdb sp!, {r0-r12, lr}")

struct sp_case {
    const char* name;
    void (*fn)(uint32_t start, uint32_t n);
    uint32_t moved;  // how far the instruction lowers SP
    int psp_only;    // leaves the handler too little main stack below the start
};

static const struct sp_case sp_cases[] = {
    {"sub sp imm16", sub_imm16, 480, 0},
    {"sub sp imm32", sub_imm32, 1024, 0},
    {"subw sp", subw_imm, 1000, 0},
    {"add sp reg16", add_reg16, 1024, 0},
    {"add sp reg32", add_reg32, 1024, 0},
    {"sub sp reg32", sub_reg32, 1024, 0},
    {"mov sp reg16", mov_reg16, 1024, 0},
    {"mov sp reg32", mov_reg32, 1024, 0},
    {"str pre", str_pre, 248, 0},
    {"strb pre", strb_pre, 248, 0},
    {"str post", str_post, 248, 0},
    {"ldr pre", ldr_pre, 248, 0},
    {"ldr post", ldr_post, 248, 0},
    {"strd pre", strd_pre, 1016, 0},
    {"stmdb", stmdb, 56, 1},
};

// Each case with the new SP 8 above the limit, at it and 8 below it.
static void stack_cases(int psp, uint32_t limit) {
    char what[64];
    for (unsigned c = 0; c < sizeof sp_cases / sizeof sp_cases[0]; ++c) {
        const struct sp_case* k = &sp_cases[c];
        if (k->psp_only && !psp) continue;
        for (int step = 0; step < 3; ++step) {
            const int32_t above = 8 - 8 * step;  // new SP - limit
            const uint32_t start = limit + (uint32_t)above + k->moved;
            // What a store below the limit would overwrite stays as it was.
            volatile uint32_t* below = (volatile uint32_t*)(start - k->moved);
            *below = 0x5EA1ED00u + c;
            fault_count = 0;
            k->fn(start, k->moved);
            snprintf(what, sizeof what, "%s %s new sp limit%+ld", psp ? "psp" : "msp", k->name,
                     (long)above);
            if (above < 0)
                check(fault_count == 1 && fault_cfsr == (1u << 20) && after_sp == start &&
                          fault_sp == start && *below == 0x5EA1ED00u + c,
                      what);
            else
                check(fault_count == 0 && after_sp == start - k->moved, what);
        }
    }
}

static void stack_limits(void) {
    SHCSR |= 7u << 16;
    // Thread mode on the main stack.
    __asm__ volatile("msr msplim, %0" ::"r"(MSPLIM_LIMIT));
    stack_cases(0, MSPLIM_LIMIT);
    __asm__ volatile("msr msplim, %0" ::"r"(0));
    // Thread mode on the process stack, on the same memory; handlers on a main stack of their
    // own.
    __asm__ volatile(
        "mov r0, sp\n\tmsr psp, r0\n\tmrs r0, control\n\torr r0, r0, #2\n\tmsr control, r0\n\t"
        "isb\n\tmsr msp, %0\n\tmsr psplim, %1" ::"r"(0x000F8000u),
        "r"(PSPLIM_LIMIT)
        : "r0", "memory");
    stack_cases(1, PSPLIM_LIMIT);
    __asm__ volatile(
        "msr psplim, %0\n\tmrs r0, psp\n\tmsr msp, r0\n\tmrs r0, control\n\t"
        "bic r0, r0, #2\n\tmsr control, r0\n\tisb" ::"r"(0)
        : "r0", "memory");
    printf("stack limits %s\n", failures ? "failed" : "ok");
}

// ---- branches to an even address -------------------------------------------------------------

__attribute__((naked, noinline)) static void even_target(void) {
    __asm__ volatile("nop\n\tnop\n\tbx lr");
}

static volatile uint32_t even_word;

// Each form branches to even_target with bit 0 clear; the fault is taken there.
static void even_case(unsigned form) {
    const uint32_t target = (uint32_t)even_target & ~1u;
    even_word = target;
    __asm__ volatile(
        "adr r3, 1f\n\tadds r3, #1\n\tstr r3, [%1]\n\t"
        "mov r0, %0\n\t"
        "cmp %2, #0\n\tbeq 10f\n\tcmp %2, #1\n\tbeq 11f\n\tcmp %2, #2\n\tbeq 12f\n\t"
        "cmp %2, #3\n\tbeq 13f\n\tb 14f\n"
        "10:\tbx r0\n"
        "11:\tblx r0\n"
        "12:\tpush {r0}\n\tpop {pc}\n"
        "13:\tldr pc, [%3]\n"
        "14:\tadr r0, 2f\n\tsvc #0\n2:\tnop\n"
        "1:\n"
        :
        : "r"(target), "r"(&resume_at), "r"(form), "r"(&even_word)
        : "r0", "r3", "lr", "memory");
}

static void even_branches(void) {
    SHCSR |= 7u << 16;
    static const char* const names[] = {"bx", "blx", "pop pc", "ldr pc", "exception return"};
    const uint32_t target = (uint32_t)even_target & ~1u;
    for (unsigned form = 0; form < 5; ++form) {
        fault_count = 0;
        fault_pc = 0;
        even_case(form);
        // The branches fault at their target; the return at the SVC's return address.
        const char* at =
            fault_pc == target ? "target"
            : fault_pc && (*(const uint16_t*)(uintptr_t)(fault_pc - 2) & 0xFF00u) == 0xDF00u
                ? "after svc"
                : "other";
        printf("%s: faults %lu cfsr %08lx pc %s t %lu\n", names[form], (unsigned long)fault_count,
               (unsigned long)fault_cfsr, at, (unsigned long)(fault_xpsr >> 24 & 1));
        check(fault_count == 1 && fault_cfsr == (1u << 17) && (fault_xpsr & (1u << 24)) == 0 &&
                  !strcmp(at, form == 4 ? "after svc" : "target"),
              names[form]);
    }
    printf("even branches %s\n", failures ? "failed" : "ok");
}

int main(void) {
    switch (SCENARIO) {
        case kUnalignedAcrossPages:
            unaligned();
            break;
        case kStackLimits:
            stack_limits();
            break;
        case kEvenBranches:
            even_branches();
            break;
        default:
            printf("no scenario %lu\n", (unsigned long)SCENARIO);
            return 99;
    }
    return failures ? 1 : 0;
}
