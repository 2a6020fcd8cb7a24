// What tasks call. With KERN_MPU an unprivileged task raises its privilege by SVC for the
// kernel's work and drops it again after (CONTROL.nPRIV), as an MPU port's wrappers do; the
// plain port calls the kernel straight.
#include "kern.h"

KERN_PAGE_START(kern_calls)

#ifdef KERN_MPU
static inline int raise_privilege(void) {
    uint32_t control;
    __asm__ volatile("mrs %0, control" : "=r"(control));
    if (!(control & 1u)) return 0;
    __asm__ volatile("svc #1" ::: "memory");
    return 1;
}

static inline void reset_privilege(int raised) {
    if (!raised) return;
    uint32_t control;
    __asm__ volatile("mrs %0, control" : "=r"(control));
    __asm__ volatile("msr control, %0\n\tisb" ::"r"(control | 1u) : "memory");
}
#define PRIVILEGED(call)                      \
    do {                                      \
        const int raised = raise_privilege(); \
        call;                                 \
        reset_privilege(raised);              \
    } while (0)
#else
#define PRIVILEGED(call) \
    do {                 \
        call;            \
    } while (0)
#endif

int k_send(struct kern_queue* q, const void* item, uint32_t timeout) {
    int r;
    PRIVILEGED(r = queue_send(q, item, timeout));
    return r;
}

int k_receive(struct kern_queue* q, void* item, uint32_t timeout) {
    int r;
    PRIVILEGED(r = queue_receive(q, item, timeout));
    return r;
}

int k_take(struct kern_sem* s, uint32_t timeout) {
    int r;
    PRIVILEGED(r = sem_take(s, timeout));
    return r;
}

int k_give(struct kern_sem* s) {
    int r;
    PRIVILEGED(r = sem_give(s));
    return r;
}

void k_delay(uint32_t ticks) { PRIVILEGED(sched_delay(ticks)); }

void k_yield(void) { PRIVILEGED(sched_yield()); }

// For the end of the run: privileged from here on.
void k_raise(void) {
#ifdef KERN_MPU
    (void)raise_privilege();
#endif
}
