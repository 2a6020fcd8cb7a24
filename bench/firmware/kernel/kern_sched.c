// The scheduler: a ready list per priority (round robin inside one), the delayed list sorted
// by wake tick, and the waits on queues and semaphores with their timeouts.
#include "kern.h"

KERN_PAGE_START(kern_sched)

struct kern_task* volatile kern_current;
volatile uint32_t kern_ticks, kern_switches;
static struct kern_list ready[KERN_PRIORITIES];
static struct kern_list delayed;
static uint32_t top_ready;  // no ready task is above it

static void make_ready(struct kern_task* t) {
    if (t->prio > top_ready) top_ready = t->prio;
    list_insert_end(&ready[t->prio], &t->state);
}

void sched_init(void) {
    for (unsigned p = 0; p < KERN_PRIORITIES; ++p) list_init(&ready[p]);
    list_init(&delayed);
}

void sched_add(struct kern_task* t, void (*entry)(void*), void* arg, uint32_t* stack,
               uint32_t words, uint32_t prio, int privileged) {
    list_item_init(&t->state, t);
    list_item_init(&t->event, t);
    t->prio = prio;
    t->control = privileged ? 0u : 1u;
    port_init_frame(t, entry, arg, stack + words);
    crit_enter();
    make_ready(t);
    if (!kern_current || kern_current->prio < prio) kern_current = t;
    crit_exit();
}

void sched_start(void) { port_start_first(); }

// The current task leaves the ready lists to wake at `wake` (0: never, unless woken).
static void delay_current(uint32_t ticks) {
    struct kern_task* t = kern_current;
    list_remove(&t->state);
    t->state.value = ticks ? kern_ticks + ticks : 0xFFFFFFFFu;
    list_insert_sorted(&delayed, &t->state);
}

void sched_delay(uint32_t ticks) {
    crit_enter();
    delay_current(ticks);
    port_pend_switch();
    crit_exit();
}

void sched_yield(void) {
    crit_enter();
    port_pend_switch();
    crit_exit();
}

void sched_wait(struct kern_list* waiters, uint32_t timeout) {
    struct kern_task* t = kern_current;
    t->event.value = KERN_PRIORITIES - t->prio;  // the highest priority first
    list_insert_sorted(waiters, &t->event);
    delay_current(timeout);
    port_pend_switch();
}

int sched_wake(struct kern_list* waiters) {
    if (!waiters->count) return 0;
    struct kern_task* t = list_head_owner(waiters);
    list_remove(&t->event);
    list_remove(&t->state);
    make_ready(t);
    return t->prio > kern_current->prio;
}

int sched_tick(void) {
    const uint32_t now = ++kern_ticks;
    int due = 0;
    while (delayed.count && list_head_value(&delayed) <= now) {
        struct kern_task* t = list_head_owner(&delayed);
        list_remove(&t->state);
        if (t->event.container) {
            list_remove(&t->event);  // its wait timed out
            ++t->woke_by_timeout;
        }
        make_ready(t);
        if (t->prio >= kern_current->prio) due = 1;
    }
    // Time slicing among the current task's equals.
    if (ready[kern_current->prio].count > 1) due = 1;
    return due;
}

void sched_switch(void) {
    while (!ready[top_ready].count) --top_ready;
    struct kern_task* next = list_next_owner(&ready[top_ready]);
    if (next != kern_current) ++kern_switches;
    kern_current = next;
    ++next->switched_in;
}
