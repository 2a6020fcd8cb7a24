// The MPU benchmark's workload: two tasks, switched every thousand instructions or so, each
// switch giving the MPU the next task's four regions (its buffer, its stack, a message area
// and a shared table) as an RTOS's context switch does: the region number, then RBAR and
// RLAR of the four through the alias registers. Built twice: aimed at the MPU, and
// (SWITCH_TO_SRAM) aimed at a block of RAM, the same stores otherwise. The exit status is a
// checksum of both tasks' work.
#include <stdint.h>

#define SWITCHES 20000u
#define RW_ANY_XN 0x3u  // RBAR: AP read-write at any privilege, execute-never
#define ENABLE 0x1u     // RLAR

#ifdef SWITCH_TO_SRAM
static volatile uint32_t mpu_block[9];
#define MPU_BLOCK (mpu_block)
#else
#define MPU_BLOCK ((volatile uint32_t*)0xE000ED98u)
#endif

struct task {
    uint8_t buffer[1024] __attribute__((aligned(32)));
    uint8_t stack[2048] __attribute__((aligned(32)));
    uint8_t messages[256] __attribute__((aligned(32)));
    uint32_t rbar[4], rlar[4];
    uint32_t crc;
};

static struct task tasks[2] __attribute__((aligned(4096)));
static uint8_t shared[512] __attribute__((aligned(32)));

static void region(struct task* t, unsigned n, const void* base, uint32_t size) {
    const uint32_t b = (uint32_t)(uintptr_t)base;
    t->rbar[n] = (b & ~31u) | RW_ANY_XN;
    t->rlar[n] = ((b + size - 1) & ~31u) | ENABLE;
}

static void switch_to(const struct task* t) {
    volatile uint32_t* mpu = MPU_BLOCK;
    mpu[0] = 4;  // RNR: regions 4 to 7
    mpu[1] = t->rbar[0];
    mpu[2] = t->rlar[0];
    mpu[3] = t->rbar[1];
    mpu[4] = t->rlar[1];
    mpu[5] = t->rbar[2];
    mpu[6] = t->rlar[2];
    mpu[7] = t->rbar[3];
    mpu[8] = t->rlar[3];
    __asm__ volatile("dsb\n\tisb" ::: "memory");
}

// About a thousand instructions of the task's own work on its regions.
static void run(struct task* t, unsigned round) {
    uint32_t c = t->crc;
    for (unsigned i = 0; i < 110; ++i) {
        c = (c >> 1) ^ (-(c & 1u) & 0xEDB88320u) ^ t->buffer[(i * 9u + round) & 1023u];
        t->buffer[(i * 7u) & 1023u] = (uint8_t)c;
        t->stack[(i * 5u) & 2047u] ^= (uint8_t)(c >> 8);
    }
    t->messages[round & 255u] = (uint8_t)c;
    shared[round & 511u] ^= (uint8_t)(c >> 16);
    t->crc = c;
}

int main(void) {
    for (unsigned k = 0; k < 2; ++k) {
        struct task* t = &tasks[k];
        region(t, 0, t->buffer, sizeof t->buffer);
        region(t, 1, t->stack, sizeof t->stack);
        region(t, 2, t->messages, sizeof t->messages);
        region(t, 3, shared, sizeof shared);
        t->crc = 0xFFFFFFFFu - k;
        for (unsigned i = 0; i < sizeof t->buffer; ++i) t->buffer[i] = (uint8_t)(i * 131u + k);
    }
    for (unsigned s = 0; s < SWITCHES; ++s) {
        struct task* t = &tasks[s & 1u];
        switch_to(t);
        run(t, s);
    }
    return (int)(tasks[0].crc ^ tasks[1].crc ^ shared[7]);
}
