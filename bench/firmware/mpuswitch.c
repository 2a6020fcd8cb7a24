// The MPU benchmark's workload: two unprivileged tasks, switched every thousand instructions or
// so by a supervisor call, whose handler gives the MPU the next task's four regions (its
// buffer, its stack, its message area and a shared page) as an RTOS's context switch does:
// the region number, then RBAR and RLAR of the four through the alias registers. Built twice:
// aimed at the MPU, and (SWITCH_TO_SRAM) aimed at a block of RAM, the same stores otherwise
// (there the MPU keeps both tasks' pages open). The exit status is a checksum of both tasks'
// work.
#include <stdint.h>

#define SWITCHES 20001u  // odd: the MPU ends with task 1's regions
#define RW_ANY_XN 0x3u   // RBAR: AP read-write at any privilege, execute-never
#define RO_ANY 0x6u      // RBAR: AP read-only at any privilege
#define ENABLE 0x1u      // RLAR

#define MPU_CTRL (*(volatile uint32_t*)0xE000ED94u)
#define MPU_REGS ((volatile uint32_t*)0xE000ED98u)
#define VTOR (*(volatile uint32_t*)0xE000ED08u)

#ifdef SWITCH_TO_SRAM
static volatile uint32_t mpu_block[9];
#define MPU_BLOCK (mpu_block)
#else
#define MPU_BLOCK MPU_REGS
#endif

// Each region a page of its own: the loop measures the switches, not accesses that regions
// inside a page split (the board's layouts benchmark has those).
struct task {
    uint8_t buffer[4096] __attribute__((aligned(4096)));
    uint8_t stack[4096] __attribute__((aligned(4096)));
    uint8_t messages[4096] __attribute__((aligned(4096)));
};

static struct task tasks[2] __attribute__((aligned(4096)));
static uint8_t shared[4096] __attribute__((aligned(4096)));
static uint32_t rbar[2][4], rlar[2][4];
// In the shared page, which both tasks reach: the running task, and the request to end.
#define CURRENT (*(volatile uint32_t*)(shared + 4088))
#define FINISH (*(volatile uint32_t*)(shared + 4092))

static void set_region(volatile uint32_t* mpu, unsigned n, uint32_t base, uint32_t size,
                       uint32_t ap) {
    mpu[0] = n;
    mpu[1] = (base & ~31u) | ap;
    mpu[2] = ((base + size - 1) & ~31u) | ENABLE;
}

// The context switch, in the supervisor call's handler; at the end, the thread is privileged
// again instead.
static void svc_handler(void) {
    if (FINISH) {
        __asm__ volatile("movs r0, #0\n\tmsr control, r0\n\tisb" ::: "r0", "memory");
        return;
    }
    const unsigned next = CURRENT ^ 1u;
    volatile uint32_t* mpu = MPU_BLOCK;
    mpu[0] = 4;  // RNR: regions 4 to 7
    mpu[1] = rbar[next][0];
    mpu[2] = rlar[next][0];
    mpu[3] = rbar[next][1];
    mpu[4] = rlar[next][1];
    mpu[5] = rbar[next][2];
    mpu[6] = rlar[next][2];
    mpu[7] = rbar[next][3];
    mpu[8] = rlar[next][3];
    __asm__ volatile("dsb\n\tisb" ::: "memory");
    CURRENT = next;
}

static void (*const vectors[16])(void) __attribute__((aligned(512))) = {[11] = svc_handler};

// About a thousand instructions of the task's own work on its regions; its CRC is kept in its
// message area.
static void run(struct task* t, unsigned round) {
    uint32_t* crc = (uint32_t*)t->messages;
    uint32_t c = *crc;
    for (unsigned i = 0; i < 110; ++i) {
        c = (c >> 1) ^ (-(c & 1u) & 0xEDB88320u) ^ t->buffer[(i * 9u + round) & 4095u];
        t->buffer[(i * 7u) & 4095u] = (uint8_t)c;
        t->stack[(i * 5u) & 4095u] ^= (uint8_t)(c >> 8);
    }
    t->messages[4 + (round & 4091u)] = (uint8_t)c;
    shared[round & 4087u] ^= (uint8_t)(c >> 16);
    *crc = c;
}

extern char __stack_top[];

int main(void) {
    for (unsigned k = 0; k < 2; ++k) {
        struct task* t = &tasks[k];
        const uint32_t pages[4] = {(uint32_t)(uintptr_t)t->buffer, (uint32_t)(uintptr_t)t->stack,
                                   (uint32_t)(uintptr_t)t->messages, (uint32_t)(uintptr_t)shared};
        for (unsigned n = 0; n < 4; ++n) {
            rbar[k][n] = pages[n] | RW_ANY_XN;
            rlar[k][n] = ((pages[n] + 4095u) & ~31u) | ENABLE;
        }
        *(uint32_t*)t->messages = 0xFFFFFFFFu - k;
        for (unsigned i = 0; i < sizeof t->buffer; ++i) t->buffer[i] = (uint8_t)(i * 131u + k);
    }
    // What the tasks run from: the code (read-only, executable) and the thread's stack; then
    // task 0's regions, and the other task's pages as well where the switch does not reach
    // the MPU.
    volatile uint32_t* mpu = MPU_REGS;
    set_region(mpu, 0, 0, 0x1000, RO_ANY);
    set_region(mpu, 1, (uint32_t)(uintptr_t)__stack_top - 0x1000, 0x1000, RW_ANY_XN);
    for (unsigned n = 0; n < 4; ++n) {
        mpu[0] = 4 + n;
        mpu[1] = rbar[0][n];
        mpu[2] = rlar[0][n];
    }
#ifdef SWITCH_TO_SRAM
    set_region(mpu, 2, (uint32_t)(uintptr_t)&tasks[1], sizeof tasks[1], RW_ANY_XN);
#endif
    VTOR = (uint32_t)(uintptr_t)vectors;
    MPU_CTRL = 5;  // ENABLE | PRIVDEFENA
    __asm__ volatile("dsb\n\tisb" ::: "memory");
    CURRENT = 0;
    FINISH = 0;
    // Unprivileged from here on.
    __asm__ volatile("movs r0, #1\n\tmsr control, r0\n\tisb" ::: "r0", "memory");
    for (unsigned s = 0; s < SWITCHES; ++s) {
        run(&tasks[CURRENT], s);
        __asm__ volatile("svc #0" ::: "memory");
    }
    FINISH = 1;
    __asm__ volatile("svc #0" ::: "memory");
    return (int)(*(uint32_t*)tasks[0].messages ^ *(uint32_t*)tasks[1].messages ^ shared[7]);
}
