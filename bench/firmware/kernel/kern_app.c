// The kernel bench's tasks: a producer and a consumer by a queue, semaphores given by the
// consumer and by a device's interrupt, a worker sharing the producer's priority (switched at
// each tick and at its yields), and an idle task. The run ends after ITEMS items; then every
// count is checked and printed, and the exit status is 0 only when each check held.
//
// Each item carries a tag the service gives (kern_service.c: in the image, or the Secure
// side's with KERN_NONSECURE), which the consumer asks again and compares.
//
// What it checks: every item arrived, in order, with the tag it was sent with; the service
// was called twice per item; every give
// of each semaphore was taken or is still counted; the device's interrupt came about every
// fourth tick; the tasks were switched at least twice per item; with KERN_MPU each task finds
// itself unprivileged outside the kernel's calls and the worker's reads of the producer's
// stack are refused by the MPU (MemManage, counted and skipped).
#include <unistd.h>

#include "../probe_fault.h"
#include "kern.h"

// The service (kern_service.c): in this image, or the Secure image's (KERN_NONSECURE).
uint32_t service_tag(uint32_t seq, uint32_t value);
uint32_t service_calls(void);

#ifndef ITEMS
#define ITEMS 60000u
#endif
#define TICK_CYCLES 10000u
#define STACK_WORDS 512u
#define PROBE_EVERY 256u
#ifdef KERN_MPU
#define KERN_PRIVILEGED_TASKS 0
#else
#define KERN_PRIVILEGED_TASKS 1
#endif

struct item {
    uint32_t seq, value, check;
};

static uint32_t item_value(uint32_t seq) {
    uint32_t x = seq * 0x9E3779B1u;
    return x ^ (x >> 15) ^ (seq << 7);
}

// What the tasks touch themselves (with KERN_MPU the one page they all may write).
struct shared {
    volatile uint32_t received, out_of_order, sum, expected_sum;
    volatile uint32_t gives, takes, device_takes, device_timeouts;
    volatile uint32_t worker_rounds, worker_crc, idle_rounds;
    volatile uint32_t privileged_seen, probes;
    uint8_t data[256];
};
static struct shared app __attribute__((section(".shared"), aligned(4096)));

static struct kern_task tasks[5];
static uint32_t stacks[5][STACK_WORDS] __attribute__((aligned(32)));
static struct item queue_storage[8];
static struct kern_queue items;
static struct kern_sem done, device;
static volatile uint32_t device_gives, probe_faults;

static void check_unprivileged(void) {
#ifdef KERN_MPU
    uint32_t control;
    __asm__ volatile("mrs %0, control" : "=r"(control));
    if (!(control & 1u)) ++app.privileged_seen;
#endif
}

static void producer(void* arg) {
    (void)arg;
    for (uint32_t seq = 0;; ++seq) {
        struct item it = {seq, item_value(seq), 0};
        it.check = service_tag(it.seq, it.value);
        k_send(&items, &it, 0);
        check_unprivileged();
    }
}

void finish(void) __attribute__((noreturn));

static void consumer(void* arg) {
    (void)arg;
    for (;;) {
        struct item it;
        k_receive(&items, &it, 0);
        check_unprivileged();
        if (it.seq != app.received || it.check != service_tag(it.seq, it.value)) ++app.out_of_order;
        app.sum += it.value;
        if ((++app.received & 7u) == 0 && k_give(&done)) ++app.gives;
        if (app.received == ITEMS) finish();
    }
}

static void monitor(void* arg) {
    (void)arg;
    for (;;) {
        if (k_take(&done, 0)) ++app.takes;
        check_unprivileged();
    }
}

static void device_task(void* arg) {
    (void)arg;
    for (;;) {
        if (k_take(&device, 9))
            ++app.device_takes;
        else
            ++app.device_timeouts;
        check_unprivileged();
    }
}

static void worker(void* arg) {
    const uint32_t* other_stack = arg;
    for (uint32_t round = 1;; ++round) {
        uint32_t c = app.worker_crc;
        for (unsigned i = 0; i < 32; ++i) {
            c = (c >> 1) ^ (-(c & 1u) & 0xEDB88320u) ^ app.data[(i * 7u + round) & 255u];
            app.data[(i * 5u) & 255u] = (uint8_t)c;
        }
        app.worker_crc = c;
        app.worker_rounds = round;
#ifdef KERN_MPU
        if (round % PROBE_EVERY == 0) {
            register const uint32_t* p __asm__("r1") = other_stack;
            __asm__ volatile("ldr r0, [r1]" ::"r"(p) : "r0", "memory");
            ++app.probes;
        }
#else
        (void)other_stack;
#endif
        check_unprivileged();
        if ((round & 3u) == 0) k_yield();
    }
}

static void idle(void* arg) {
    (void)arg;
    for (;;) ++app.idle_rounds;
}

void device_handler(void) {
    int woke = 0;
    if (sem_give_isr(&device, &woke)) ++device_gives;
    if (woke) port_pend_switch();
}

extern void pendsv_handler(void);
extern void svc_handler(void);
extern void systick_handler(void);
extern void k_raise(void);

// A refused read of the worker's probe: counted, and the (16-bit) load skipped.
__asm__(
    "    .syntax unified\n"
    "    .thumb\n" PROBE_FAULT_HANDLER);
void memmanage_handler(void);

// The run's output, by hand: the C library's first output writes into its own read-only
// data, which the MPU refuses.
#define OUT REG32(0x40000000u)
static void put(const char* s) {
    while (*s) OUT = (uint32_t)*s++;
}

static void put_hex(uint32_t v) {
    for (int i = 28; i >= 0; i -= 4) OUT = (uint32_t) "0123456789abcdef"[(v >> i) & 15];
    OUT = ' ';
}

static void put_count(const char* name, uint32_t v) {
    char digits[11];
    unsigned n = 0;
    do digits[n++] = (char)('0' + v % 10);
    while (v /= 10);
    put(" ");
    put(name);
    put(" ");
    while (n) OUT = (uint32_t)digits[--n];
}

// Any other fault ends the run: its number, the fault status and the PC stacked.
static void other_fault(void) {
    uint32_t ipsr, psp, msp;
    __asm__ volatile("mrs %0, ipsr\n\tmrs %1, psp\n\tmrs %2, msp"
                     : "=r"(ipsr), "=r"(psp), "=r"(msp));
    put_hex(ipsr);
    put_hex(CFSR);
    put_hex(REG32(0xE000ED2Cu));
    put_hex(((uint32_t*)psp)[6]);
    put("\n");
    _exit((int)(0x80000000u | 0x40000000u | ipsr));
}

extern char __stack_top[];
static void (*const vectors[17])(void) __attribute__((aligned(512))) = {
    [2] = other_fault,     [3] = other_fault,      [4] = memmanage_handler,
    [5] = other_fault,     [6] = other_fault,      [11] = svc_handler,
    [14] = pendsv_handler, [15] = systick_handler, [16] = device_handler};

void finish(void) {
    k_raise();
    __asm__ volatile("cpsid i" ::: "memory");
    uint32_t expected = 0;
    for (uint32_t seq = 0; seq < ITEMS; ++seq) expected += item_value(seq);
    uint32_t failed = 0;
    if (app.received != ITEMS || app.out_of_order || app.sum != expected) failed |= 1u << 0;
    if (app.takes + done.count != app.gives || app.gives != ITEMS / 8) failed |= 1u << 1;
    if (app.device_takes + device.count != device_gives) failed |= 1u << 2;
    if (device_gives + 1 < kern_ticks / 4 || kern_ticks < 10) failed |= 1u << 3;
    if (kern_switches < 2 * ITEMS) failed |= 1u << 4;
    if (service_calls() < 2 * ITEMS || service_calls() > 2 * ITEMS + 10) failed |= 1u << 7;
    if (app.worker_rounds < 4 || app.privileged_seen) failed |= 1u << 5;
#ifdef KERN_MPU
    if (app.probes == 0 || probe_faults != app.probes) failed |= 1u << 6;
#endif
    put("kernel:");
    put_count("items", app.received);
    put_count("switches", kern_switches);
    put_count("ticks", kern_ticks);
    put_count("device", device_gives);
    put_count("timeouts", app.device_timeouts);
    put_count("worker", app.worker_rounds);
    put_count("probes", probe_faults);
    put(failed ? " checks FAILED\n" : " checks held\n");
    _exit(failed ? (int)(0x80000000u | failed) : 0);
}

#ifdef KERN_MPU
static void set_region(unsigned n, uint32_t first, uint32_t end, uint32_t ap) {
    MPU_RNR = n;
    MPU_RBAR = (first & ~31u) | ap;
    MPU_RLAR = ((end - 1) & ~31u) | 1u;
}

#endif

extern char __text_end[];
#define RO_ANY 0x6u
#define RW_ANY_XN 0x3u

int main(void) {
    VTOR = (uint32_t)(uintptr_t)vectors;
    SHCSR |= 1u << 16;  // MemManage
    NVIC_IPR0 = KERN_DEVICE_PRIO;
    NVIC_ISER0 = 1u;
    for (unsigned n = 0; n < sizeof app.data; ++n) app.data[n] = (uint8_t)(n * 37u);
    sched_init();
    queue_init(&items, queue_storage, sizeof(struct item), 8);
    sem_init(&done, 0, 1000);
    sem_init(&device, 0, 1000);
    void (*const entries[5])(void*) = {idle, producer, worker, consumer, monitor};
    const uint32_t prios[5] = {0, 1, 1, 2, 3};
    for (unsigned k = 0; k < 5; ++k)
        sched_add(&tasks[k], entries[k], k == 2 ? (void*)stacks[1] : 0, stacks[k], STACK_WORDS,
                  prios[k], KERN_PRIVILEGED_TASKS);
    static struct kern_task device_tcb;
    static uint32_t device_stack[STACK_WORDS] __attribute__((aligned(32)));
    sched_add(&device_tcb, device_task, 0, device_stack, STACK_WORDS, 3, KERN_PRIVILEGED_TASKS);
#ifdef KERN_MPU
    struct kern_task* all[6] = {&tasks[0], &tasks[1], &tasks[2], &tasks[3], &tasks[4], &device_tcb};
    for (unsigned k = 0; k < 6; ++k) {
        const uint32_t stack = (uint32_t)(uintptr_t)(all[k]->sp + 17) - STACK_WORDS * 4;
        all[k]->regions[0] = stack | RW_ANY_XN;
        all[k]->regions[1] = ((stack + STACK_WORDS * 4 - 1) & ~31u) | 1u;
        for (unsigned n = 2; n < 8; ++n) all[k]->regions[n] = 0;
    }
    MPU_MAIR0 = 0xFFu;
    set_region(0, 0, (uint32_t)(uintptr_t)__text_end, RO_ANY);
    set_region(1, (uint32_t)(uintptr_t)&app, (uint32_t)(uintptr_t)&app + sizeof app, RW_ANY_XN);
    MPU_CTRL = 5u;  // ENABLE | PRIVDEFENA
    __asm__ volatile("dsb\n\tisb" ::: "memory");
#endif
    port_start_timer(TICK_CYCLES);
    sched_start();
}
