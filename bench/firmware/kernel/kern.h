// A small preemptive kernel, as an RTOS's kernel code runs: ready and delayed lists, queues and
// counting semaphores on them, critical sections by BASEPRI, a context switch by PendSV,
// SysTick for time. Each part is a file of its own and its code starts on a page of its own,
// so that calls between them go from page to page as they do in a real kernel's image.
// Built three ways: privileged tasks (the plain port); KERN_MPU: unprivileged tasks whose MPU
// regions the switch rewrites, calling the kernel through wrappers that raise and drop the
// privilege by SVC and CONTROL; KERN_NONSECURE: the plain port in Non-secure state, the
// service its tasks call for each item (kern_service.c) in a Secure image (kern_secure.c).
#pragma once

#include <stdint.h>

// A file's first function, aligned to a page: the file's code starts on a page of its own.
// (Kept from the linker's collection by a table in a section the link script keeps.)
#define KERN_PAGE_START(name)                                                              \
    __attribute__((aligned(4096), noinline)) void name##_page_start(void) {}               \
    __attribute__((section(".rodata.kern_pages"), used)) void (*const name##_page)(void) = \
        name##_page_start;

#define REG32(a) (*(volatile uint32_t*)(a))
#define ICSR REG32(0xE000ED04u)
#define VTOR REG32(0xE000ED08u)
#define SHPR3 REG32(0xE000ED20u)
#define SHCSR REG32(0xE000ED24u)
#define CFSR REG32(0xE000ED28u)
#define SYST_CSR REG32(0xE000E010u)
#define SYST_RVR REG32(0xE000E014u)
#define SYST_CVR REG32(0xE000E018u)
#define NVIC_ISER0 REG32(0xE000E100u)
#define NVIC_ISPR0 REG32(0xE000E200u)
#define NVIC_IPR0 REG32(0xE000E400u)
#define MPU_CTRL REG32(0xE000ED94u)
#define MPU_RNR REG32(0xE000ED98u)
#define MPU_RBAR REG32(0xE000ED9Cu)
#define MPU_RLAR REG32(0xE000EDA0u)
#define MPU_MAIR0 REG32(0xE000EDC0u)

#define KERN_BASEPRI 0x20u      // masks every interrupt the kernel knows of
#define KERN_LOWEST_PRIO 0xE0u  // SysTick and PendSV
#define KERN_DEVICE_PRIO 0x40u  // the device interrupt (IRQ 0): masked by BASEPRI too
#define KERN_PRIORITIES 4u

// ---- lists (kern_list.c) -------------------------------------------------------------------
struct kern_list;
struct kern_item {
    struct kern_item* next;
    struct kern_item* prev;
    uint32_t value;  // the sort key: a wake tick, or the priority inverted
    void* owner;
    struct kern_list* container;
};
struct kern_list {
    uint32_t count;
    struct kern_item* index;  // walked by list_next_owner for round robin
    struct kern_item end;     // the marker, value ~0: every item sorts before it
};
void list_init(struct kern_list* l);
void list_item_init(struct kern_item* i, void* owner);
void list_insert_end(struct kern_list* l, struct kern_item* i);
void list_insert_sorted(struct kern_list* l, struct kern_item* i);
uint32_t list_remove(struct kern_item* i);
void* list_next_owner(struct kern_list* l);
static inline void* list_head_owner(const struct kern_list* l) { return l->end.next->owner; }
static inline uint32_t list_head_value(const struct kern_list* l) { return l->end.next->value; }

// ---- the scheduler (kern_sched.c) ----------------------------------------------------------
struct kern_task {
    uint32_t* sp;            // first: the switch's offset 0
    uint32_t regions[8];     // KERN_MPU: RBAR/RLAR of regions 4 to 7, written at each switch
    uint32_t control;        // CONTROL in Thread mode (nPRIV)
    struct kern_item state;  // in a ready list or the delayed list
    struct kern_item event;  // in a queue's or semaphore's waiters
    uint32_t prio;
    uint32_t switched_in;
    uint32_t woke_by_timeout;
};
extern struct kern_task* volatile kern_current;
extern volatile uint32_t kern_ticks, kern_switches;
void sched_init(void);
void sched_add(struct kern_task* t, void (*entry)(void*), void* arg, uint32_t* stack,
               uint32_t words, uint32_t prio, int privileged);
void sched_start(void) __attribute__((noreturn));
void sched_delay(uint32_t ticks);
void sched_yield(void);
// From the tick interrupt: true when a switch is due.
int sched_tick(void);
// From PendSV, BASEPRI raised: the task to run next becomes kern_current.
void sched_switch(void);
// In a critical section: the current task waits on `waiters` (sorted by priority) for at most
// `timeout` ticks (0: for ever); the switch happens when the section ends.
void sched_wait(struct kern_list* waiters, uint32_t timeout);
// In a critical section: the first waiter is made ready; true when it outranks the current task.
int sched_wake(struct kern_list* waiters);

// ---- the port (kern_port.c) ----------------------------------------------------------------
void crit_enter(void);
void crit_exit(void);
uint32_t crit_enter_isr(void);
void crit_exit_isr(uint32_t saved);
void port_pend_switch(void);
void port_start_first(void) __attribute__((noreturn));
void port_init_frame(struct kern_task* t, void (*entry)(void*), void* arg, uint32_t* top);
void port_start_timer(uint32_t cycles);

// ---- queues and semaphores (kern_queue.c) --------------------------------------------------
struct kern_queue {
    uint8_t* storage;
    uint32_t item_size, length, used, head, tail;
    struct kern_list senders, receivers;
};
void queue_init(struct kern_queue* q, void* storage, uint32_t item_size, uint32_t length);
// 1: done; 0: the timeout ran out (timeout 0: wait for ever).
int queue_send(struct kern_queue* q, const void* item, uint32_t timeout);
int queue_receive(struct kern_queue* q, void* item, uint32_t timeout);
int queue_send_isr(struct kern_queue* q, const void* item, int* woke);
struct kern_sem {
    uint32_t count, max;
    struct kern_list waiters;
};
void sem_init(struct kern_sem* s, uint32_t initial, uint32_t max);
int sem_take(struct kern_sem* s, uint32_t timeout);
int sem_give(struct kern_sem* s);
int sem_give_isr(struct kern_sem* s, int* woke);

// ---- what tasks call (kern_calls.c: through the privilege wrappers with KERN_MPU) ----------
int k_send(struct kern_queue* q, const void* item, uint32_t timeout);
int k_receive(struct kern_queue* q, void* item, uint32_t timeout);
int k_take(struct kern_sem* s, uint32_t timeout);
int k_give(struct kern_sem* s);
void k_delay(uint32_t ticks);
void k_yield(void);
