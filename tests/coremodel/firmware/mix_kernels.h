/* A mixed workload of plain C kernels: integer arithmetic, a linked-list walk, a table-driven
 * tokenizer, CRC-32, a byte copy, a call-heavy recursion and a switch dispatcher. Each round
 * gives the same per-kernel answers, so the number of rounds sets the length of the run and
 * the answers stay known (mix_expected). Built into the firmware mixbench.c and natively into
 * the core's bench: both print the same. C and C++ alike. */
#ifndef MIX_KERNELS_H
#define MIX_KERNELS_H

#include <stdint.h>
#include <stdio.h>

#define MIX_KERNELS 7
#define MIX_LIST_NODES 1024
#define MIX_BUFFER 4096

/* Keeps the compiler from hoisting a round's work out of the loop of rounds, or from turning
 * a loop into a library call. */
#define MIX_BARRIER() __asm__ volatile("" ::: "memory")

struct mix_node {
    struct mix_node* next;
    uint32_t value;
};

struct mix_state {
    struct mix_node nodes[MIX_LIST_NODES];
    struct mix_node* head;
    uint8_t src[MIX_BUFFER], dst[MIX_BUFFER];
    uint32_t crc_table[256];
    char text[MIX_BUFFER];
};

static inline uint32_t mix_arith(uint32_t seed, int n) {
    uint32_t x = seed, y = 0x9E3779B9u, z = 1;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        y ^= x >> 7;
        y += x % 7919u;
        z = ((z << 3) | (z >> 29)) ^ y;
        if ((int32_t)z < 0)
            z -= (uint32_t)i;
        else
            z += y >> 3;
    }
    return x ^ y ^ z;
}

static inline uint32_t mix_list(const struct mix_node* p) {
    uint32_t sum = 0, count = 0;
    for (; p; p = p->next) {
        sum = sum * 31u + p->value;
        ++count;
    }
    return sum ^ count;
}

/* Character classes and a tokenizer's transitions: 0 space, 1 letter, 2 digit, 3 other;
 * states 0 between tokens, 1 in a word, 2 in a number. */
static inline uint32_t mix_tokens(const char* s) {
    static const uint8_t next[3][4] = {{0, 1, 2, 0}, {0, 1, 1, 0}, {0, 1, 2, 0}};
    uint32_t words = 0, numbers = 0, others = 0, hash = 5381, value = 0;
    unsigned state = 0;
    for (; *s; ++s) {
        const unsigned char ch = (unsigned char)*s;
        unsigned cls = ch == ' ' || ch == '\n'                                ? 0
                       : (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ? 1
                       : ch >= '0' && ch <= '9'                               ? 2
                                                                              : 3;
        const unsigned to = next[state][cls];
        if (to == 1 && state != 1) ++words;
        if (to == 2 && state != 2) {
            ++numbers;
            value = 0;
        }
        if (to == 2) value = value * 10u + (ch - '0');
        if (state == 2 && to != 2) hash = hash * 33u + value;
        if (cls == 3) ++others;
        if (to == 1) hash = hash * 33u ^ ch;
        state = to;
    }
    return hash ^ (words << 20) ^ (numbers << 10) ^ others;
}

static inline uint32_t mix_crc(const uint32_t* table, const uint8_t* p, int n) {
    uint32_t c = 0xFFFFFFFFu;
    for (int i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static inline uint32_t mix_copy(uint8_t* dst, const uint8_t* src, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = src[(i * 7) & (MIX_BUFFER - 1)];
        if ((i & 63) == 0) MIX_BARRIER();
    }
    uint32_t sum = 0;
    for (int i = 0; i < n; i += 61) sum = sum * 131u + dst[i];
    return sum;
}

static uint32_t mix_recurse(uint32_t n) {
    if (n < 2) return n;
    return mix_recurse(n - 1) + mix_recurse(n - 2) + (n & 1);
}

/* A small stack machine: a loop of arithmetic on [value, counter] run down to zero. */
static inline uint32_t mix_dispatch(int loops) {
    enum { PUSH, ADD, MUL, XOR, DUP, SWAP, DEC, JNZ, DROP, END };
    static const uint8_t program[] = {SWAP, PUSH, 7,    MUL, PUSH, 3,   ADD, PUSH, 0x5A, XOR,
                                      DUP,  ADD,  SWAP, DEC, DUP,  JNZ, 0,   DROP, END};
    uint32_t stack[8];
    uint32_t acc = 0;
    for (int k = 0; k < loops; ++k) {
        unsigned sp = 0, pc = 0;
        stack[sp++] = acc ^ (uint32_t)k;
        stack[sp++] = 20;
        for (;;) {
            const uint8_t op = program[pc++];
            switch (op) {
                case PUSH:
                    stack[sp++] = program[pc++];
                    break;
                case ADD:
                    --sp;
                    stack[sp - 1] += stack[sp];
                    break;
                case MUL:
                    --sp;
                    stack[sp - 1] *= stack[sp];
                    break;
                case XOR:
                    --sp;
                    stack[sp - 1] ^= stack[sp];
                    break;
                case DUP:
                    stack[sp] = stack[sp - 1];
                    ++sp;
                    break;
                case SWAP: {
                    const uint32_t t = stack[sp - 1];
                    stack[sp - 1] = stack[sp - 2];
                    stack[sp - 2] = t;
                    break;
                }
                case DEC:
                    stack[sp - 1] -= 1;
                    break;
                case DROP:
                    --sp;
                    break;
                case JNZ:
                    if (stack[--sp] != 0)
                        pc = program[pc];
                    else
                        pc += 1;
                    break;
                default:
                    goto done;
            }
            sp &= 7;
        }
    done:
        acc = acc * 17u + stack[(sp - 1) & 7];
    }
    return acc;
}

static inline void mix_prepare(struct mix_state* s) {
    /* The list in a scattered order: node i follows node (i * 389) mod 1024. */
    for (unsigned i = 0; i < MIX_LIST_NODES; ++i) {
        const unsigned at = (i * 389u) & (MIX_LIST_NODES - 1);
        const unsigned to = ((i + 1) * 389u) & (MIX_LIST_NODES - 1);
        s->nodes[at].value = i * 2654435761u;
        s->nodes[at].next = i + 1 < MIX_LIST_NODES ? &s->nodes[to] : 0;
    }
    s->head = &s->nodes[0];
    for (unsigned i = 0; i < MIX_BUFFER; ++i) s->src[i] = (uint8_t)(i * 131u + 7u);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s->crc_table[i] = c;
    }
    static const char* const words[] = {"alpha ",  "42 ", "beta, ", "gamma7 ", "1999\n",
                                        "delta; ", "x ",  "300 ",   "(eps) "};
    unsigned n = 0, w = 0;
    while (n + 8 < MIX_BUFFER - 1) {
        for (const char* p = words[w % 9]; *p; ++p) s->text[n++] = *p;
        w = w * 5u + 3u;
    }
    s->text[n] = 0;
}

/* One round: every kernel's answer into `out`. */
static inline void mix_round(struct mix_state* s, uint32_t seed, uint32_t out[MIX_KERNELS]) {
    MIX_BARRIER();
    out[0] = mix_arith(seed, 20000);
    MIX_BARRIER();
    out[1] = 0;
    for (int k = 0; k < 8; ++k) out[1] = out[1] * 3u + mix_list(k & 1 ? s->head->next : s->head);
    MIX_BARRIER();
    out[2] = mix_tokens(s->text);
    MIX_BARRIER();
    out[3] = mix_crc(s->crc_table, s->src, MIX_BUFFER);
    MIX_BARRIER();
    out[4] = mix_copy(s->dst, s->src, MIX_BUFFER);
    MIX_BARRIER();
    out[5] = mix_recurse(seed & 0xFFu ? 17 : 16);
    MIX_BARRIER();
    out[6] = mix_dispatch(100);
}

/* The answers of every round (seed 0x1234567 seen through a volatile). */
static const uint32_t mix_expected[MIX_KERNELS] = {
    0xdbd25812u, 0x7f3e0cccu, 0xf0ec25e5u, 0xa3f5519cu, 0x00f581cau, 0x00000a18u, 0x599690f8u};

/* Runs `rounds` rounds; each answer is checked against mix_expected. Writes one line per
 * kernel and the verdict into `text`; returns the number of wrong answers. */
static inline int mix_run(struct mix_state* s, int rounds, char* text, unsigned size) {
    static const char* const names[MIX_KERNELS] = {"arith", "list",    "tokens",  "crc",
                                                   "copy",  "recurse", "dispatch"};
    volatile uint32_t seed = 0x1234567u;
    uint32_t answers[MIX_KERNELS] = {0};
    int wrong = 0;
    mix_prepare(s);
    for (int r = 0; r < rounds; ++r) {
        mix_round(s, seed, answers);
        for (int k = 0; k < MIX_KERNELS; ++k)
            if (answers[k] != mix_expected[k]) ++wrong;
    }
    unsigned n = 0;
    for (int k = 0; k < MIX_KERNELS && n < size; ++k)
        n += (unsigned)snprintf(text + n, size - n, "%s %08lx\n", names[k],
                                (unsigned long)answers[k]);
    if (n < size)
        snprintf(text + n, size - n, "mix %s (%d rounds)\n", wrong ? "FAIL" : "ok", rounds);
    return wrong;
}

#endif
