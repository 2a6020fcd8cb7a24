// Code made at run time in two pages of zeros, each halfword a "movs r0, r0": called at
// different places and returning at different places, a 32-bit instruction or two among the
// zeros (entered at its second halfword too), each call made twice (the second runs what the
// first decoded); then one that runs into an undefined instruction, which ends the run.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static uint16_t code[4096] __attribute__((aligned(4096)));  // two pages

typedef uint32_t (*Code)(uint32_t);

static uint32_t call(unsigned at, uint32_t x) {
    __asm__ volatile("dsb\n\tisb" ::: "memory");
    return ((Code)((uintptr_t)&code[at] | 1))(x);
}

struct Case {
    unsigned from, to;  // the first halfword run and the return's
    unsigned wide;      // an "add.w r0, r0, #1" there (0: none)
    int fresh;          // the zeros written again first
};

static const struct Case cases[] = {
    {8, 2040, 0, 1},    {8, 4080, 0, 1},    {100, 3001, 0, 1},  {2040, 2100, 0, 1},
    {8, 4080, 1001, 1}, {1002, 4080, 0, 0}, {9, 1001, 0, 0},    {3000, 3500, 3100, 1},
    {2990, 3500, 0, 0}, {3101, 3400, 0, 0}, {8, 2046, 2047, 1}, {2048, 4000, 0, 0},
};

int main(void) {
    uint32_t sum = 0;
    for (unsigned k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const struct Case* c = &cases[k];
        if (c->fresh) memset(code, 0, sizeof code);
        if (c->wide) {
            code[c->wide] = 0xF100;
            code[c->wide + 1] = 0x0001;
        }
        code[c->to] = 0x4770;  // bx lr
        sum = sum * 31 + call(c->from, k);
        sum = sum * 31 + call(c->from, k + 100);
        code[c->to] = 0;
    }
    printf("zeroslide %08lx\n", (unsigned long)sum);
    memset(code, 0, sizeof code);
    code[4000] = 0xDE00;  // udf #0
    call(8, 0);
    printf("not reached\n");
    return 0;
}
