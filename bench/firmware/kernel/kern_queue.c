// Queues of fixed-size items copied in and out, and counting semaphores: a task that cannot go
// on waits in the object's list, and whoever makes room or gives wakes the first of them.
#include <string.h>

#include "kern.h"

// Senders, receivers and semaphore takers share one pattern: test under a critical section, act if
// possible, otherwise join the object's waiting list and test again once running. A wake only
// makes the first waiter ready; it hands over no slot, item or count, so the woken task must claim
// it itself. The ISR variants try once and never wait.
KERN_PAGE_START(kern_queue)

void queue_init(struct kern_queue* q, void* storage, uint32_t item_size, uint32_t length) {
    q->storage = storage;
    q->item_size = item_size;
    q->length = length;
    q->used = q->head = q->tail = 0;
    list_init(&q->senders);
    list_init(&q->receivers);
}

// The caller holds the critical section and has checked for room. With length 4, a write at tail 3
// wraps tail to 0; head equals tail both when empty and when full, so used tells them apart.
static void copy_in(struct kern_queue* q, const void* item) {
    memcpy(q->storage + q->tail * q->item_size, item, q->item_size);
    if (++q->tail == q->length) q->tail = 0;
    ++q->used;
}

static void copy_out(struct kern_queue* q, void* item) {
    memcpy(item, q->storage + q->head * q->item_size, q->item_size);
    if (++q->head == q->length) q->head = 0;
    --q->used;
}

int queue_send(struct kern_queue* q, const void* item, uint32_t timeout) {
    for (int waited = 0;; waited = 1) {
        crit_enter();
        if (q->used < q->length) {
            copy_in(q, item);
            if (sched_wake(&q->receivers)) port_pend_switch();
            crit_exit();
            return 1;
        }
        // A nonzero timeout allows one wait and one more test; 0 sets no wake tick and loops until
        // there is room.
        if (waited && timeout) {
            crit_exit();
            return 0;
        }
        sched_wait(&q->senders, timeout);
        crit_exit();  // the switch is taken here
    }
}

int queue_receive(struct kern_queue* q, void* item, uint32_t timeout) {
    for (int waited = 0;; waited = 1) {
        crit_enter();
        if (q->used) {
            copy_out(q, item);
            if (sched_wake(&q->senders)) port_pend_switch();
            crit_exit();
            return 1;
        }
        if (waited && timeout) {
            crit_exit();
            return 0;
        }
        sched_wait(&q->receivers, timeout);
        crit_exit();
    }
}

// Sets *woke but never clears it, so the caller initialises it and requests the switch itself.
int queue_send_isr(struct kern_queue* q, const void* item, int* woke) {
    const uint32_t saved = crit_enter_isr();
    int sent = 0;
    if (q->used < q->length) {
        copy_in(q, item);
        if (sched_wake(&q->receivers)) *woke = 1;
        sent = 1;
    }
    crit_exit_isr(saved);
    return sent;
}

void sem_init(struct kern_sem* s, uint32_t initial, uint32_t max) {
    s->count = initial;
    s->max = max;
    list_init(&s->waiters);
}

int sem_take(struct kern_sem* s, uint32_t timeout) {
    for (int waited = 0;; waited = 1) {
        crit_enter();
        if (s->count) {
            --s->count;
            crit_exit();
            return 1;
        }
        if (waited && timeout) {
            crit_exit();
            return 0;
        }
        sched_wait(&s->waiters, timeout);
        crit_exit();
    }
}

// At max the count stays put, nobody is woken and 0 is returned.
int sem_give(struct kern_sem* s) {
    crit_enter();
    int given = 0;
    if (s->count < s->max) {
        ++s->count;
        if (sched_wake(&s->waiters)) port_pend_switch();
        given = 1;
    }
    crit_exit();
    return given;
}

int sem_give_isr(struct kern_sem* s, int* woke) {
    const uint32_t saved = crit_enter_isr();
    int given = 0;
    if (s->count < s->max) {
        ++s->count;
        if (sched_wake(&s->waiters)) *woke = 1;
        given = 1;
    }
    crit_exit_isr(saved);
    return given;
}
