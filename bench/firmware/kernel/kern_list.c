// Doubly linked lists closed by a marker item: the ready, delayed and waiting lists.
#include "kern.h"

KERN_PAGE_START(kern_list)

void list_init(struct kern_list* l) {
    l->count = 0;
    l->index = &l->end;
    l->end.next = l->end.prev = &l->end;
    l->end.value = 0xFFFFFFFFu;
    l->end.owner = 0;
    l->end.container = l;
}

void list_item_init(struct kern_item* i, void* owner) {
    i->next = i->prev = 0;
    i->owner = owner;
    i->container = 0;
}

// At the end of the round robin: just before the item list_next_owner gives next.
void list_insert_end(struct kern_list* l, struct kern_item* i) {
    struct kern_item* at = l->index;
    i->next = at->next;
    i->prev = at;
    at->next->prev = i;
    at->next = i;
    i->container = l;
    ++l->count;
}

// After every item of a smaller or equal value.
void list_insert_sorted(struct kern_list* l, struct kern_item* i) {
    struct kern_item* at = &l->end;
    if (i->value != 0xFFFFFFFFu)
        while (at->next != &l->end && at->next->value <= i->value) at = at->next;
    else
        at = l->end.prev;
    i->next = at->next;
    i->prev = at;
    at->next->prev = i;
    at->next = i;
    i->container = l;
    ++l->count;
}

uint32_t list_remove(struct kern_item* i) {
    struct kern_list* l = i->container;
    i->next->prev = i->prev;
    i->prev->next = i->next;
    if (l->index == i) l->index = i->prev;
    i->container = 0;
    return --l->count;
}

void* list_next_owner(struct kern_list* l) {
    l->index = l->index->next;
    if (l->index == &l->end) l->index = l->index->next;
    return l->index->owner;
}
