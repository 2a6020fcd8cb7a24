// List and matrix work of the kind embedded benchmarks time: a linked list of 96 items
// searched, reversed and merge-sorted by either key; 20x20 matrices multiplied, by a constant
// and by each other, and their results folded into a 16-bit CRC. Each round goes on from the
// last one's CRC (its seed changes the data), `rounds` times; checks a small product first.
#define KERNEL_NAME "listmatrix"
#ifndef KERNEL_ROUNDS
#define KERNEL_ROUNDS 500
#endif
#define KERNEL_ANSWER 0x00000eceu
#include "kernel_main.h"

typedef struct item {
    struct item* next;
    int16_t value;
    int16_t index;
} item;

enum { kItems = 96, kN = 20 };
static item pool[kItems];
static int16_t ma[kN][kN], mb[kN][kN];
static int32_t mc[kN][kN];

// Takes the low `bytes` bytes of v, lowest first, so a negative 16-bit value widened to 32 bits
// still adds just its own two bytes.
static uint16_t crc16(uint16_t crc, uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b, v >>= 8) {
        crc ^= (uint8_t)v;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (uint16_t)(crc >> 1 ^ 0xA001) : (uint16_t)(crc >> 1);
    }
    return crc;
}

// Both keys widen to int before the subtraction, so the difference cannot overflow.
static int byValue(const item* a, const item* b) { return a->value - b->value; }
static int byIndex(const item* a, const item* b) { return a->index - b->index; }

// Bottom-up merge sort of a list (stable), as the list benchmarks make it.
static item* sortList(item* list, int (*cmp)(const item*, const item*)) {
    // Each pass merges neighbouring runs of `size` items. For 96 items the passes make 48, 24, 12,
    // 6, 3, 2 and 1 merges, so the seventh, at size 64, returns.
    for (int size = 1;; size *= 2) {
        item *p = list, *tail = 0;
        list = 0;
        int merges = 0;
        while (p) {
            ++merges;
            item* q = p;
            int psize = 0;
            for (int i = 0; i < size && q; ++i) ++psize, q = q->next;
            int qsize = size;
            while (psize > 0 || (qsize > 0 && q)) {
                item* e;
                if (psize == 0) {
                    e = q, q = q->next, --qsize;
                } else if (qsize == 0 || !q || cmp(p, q) <= 0) {
                    // A tie takes from the first run, which is what keeps the sort stable.
                    e = p, p = p->next, --psize;
                } else {
                    e = q, q = q->next, --qsize;
                }
                if (tail)
                    tail->next = e;
                else
                    list = e;
                tail = e;
            }
            p = q;
        }
        // The last item still holds its link from before the pass, which could close a loop. The
        // list must have at least one item, or `tail` is null here.
        tail->next = 0;
        if (merges <= 1) return list;
    }
}

static item* reverse(item* list) {
    item* out = 0;
    while (list) {
        item* next = list->next;
        list->next = out;
        out = list;
        list = next;
    }
    return out;
}

static const item* find(const item* list, int16_t value) {
    while (list && list->value != value) list = list->next;
    return list;
}

static uint16_t listWork(uint16_t seed) {
    for (int i = 0; i < kItems; ++i) {
        pool[i].next = i + 1 < kItems ? &pool[i + 1] : 0;
        pool[i].index = (int16_t)i;
        // 7919 is odd, so the 96 values, all within 0 to 1023, differ from each other. Seed 0
        // gives 0, 751, 478 and so on.
        pool[i].value = (int16_t)((i * 7919 + seed) & 0x3FF);
    }
    item* list = pool;
    uint16_t crc = seed;
    for (int k = 0; k < 8; ++k) {
        const item* f = find(list, (int16_t)((k * 131 + seed) & 0x3FF));
        // A miss folds in 0xFFFF, which no index reaches. The search for k = 0 always hits item 0,
        // whose value is the seed's low ten bits.
        crc = crc16(crc, f ? (uint32_t)f->index : 0xFFFFu, 2);
    }
    list = reverse(list);
    list = sortList(list, byValue);
    for (const item* p = list; p; p = p->next) crc = crc16(crc, (uint32_t)p->value, 2);
    // This restores pool order, so the third item read below is pool[2]: 478 for seed 0.
    list = sortList(list, byIndex);
    crc = crc16(crc, (uint32_t)list->next->next->value, 2);
    return crc;
}

static void multiply(int32_t c[kN][kN], int16_t a[kN][kN], int16_t b[kN][kN]) {
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) {
            int32_t s = 0;
            for (int k = 0; k < kN; ++k) s += (int32_t)a[i][k] * b[k][j];
            c[i][j] = s;
        }
}

static uint16_t matrixWork(uint16_t seed) {
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) {
            ma[i][j] = (int16_t)(((i * kN + j) * 37 + seed) % 255 - 127);
            mb[i][j] = (int16_t)(((j * kN + i) * 53 + seed) % 251 - 125);
        }
    uint16_t crc = seed;
    // The cast comes before the remainder, so seeds from 0x8000 up count as negative and the shift
    // lies between -6 and 6; 0xFFFF gives -1.
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) ma[i][j] = (int16_t)(ma[i][j] + (int16_t)seed % 7);
    multiply(mc, ma, mb);
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) crc = crc16(crc, (uint32_t)mc[i][j], 4);
    // Entries of `ma` stay within 133 and of `mb` within 125, so a product is at most 20 * 133 *
    // 125 = 332500 in size and tripling it fits 32 bits.
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) mc[i][j] = mc[i][j] * 3 + ((mc[i][j] >> 4) & 0xF);
    int32_t sum = 0, bits = 0;
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) {
            sum += mc[i][j];
            if (sum > 100000) bits += 10, sum = 0;
        }
    return crc16(crc, (uint32_t)(sum + bits), 4);
}

static int kernel_check(void) {
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) ma[i][j] = (int16_t)(i == j), mb[i][j] = (int16_t)(i + j);
    // `ma` is the identity here, so the product must equal `mb`: 3 + 5 = 8 and 19 + 19 = 38.
    multiply(mc, ma, mb);
    return mc[3][5] == 8 && mc[19][19] == 38 && listWork(0) == listWork(0);
}

static uint32_t kernel_run(unsigned rounds) {
    uint16_t crc = 0;
    for (unsigned r = 0; r < rounds; ++r) {
        crc = listWork(crc);
        crc = matrixWork(crc);
    }
    return crc;
}
