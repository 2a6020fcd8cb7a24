// A workload of small kernels over globals and the stack (CRC by nibbles over a buffer, a copy
// between two arrays, a walk of a linked list, a recursive sum, a dispatch by switch), its hot
// code in a section of its own (.hot) that the link scripts place: its data apart from it,
// beside it in its page, or at a page whose number equals the code's modulo 2^17. With
// LAYOUT_MPU the thread runs unprivileged under eight MPU regions with SysTick at 1 kHz; with
// LAYOUT_MPU_SMALL too, the globals and a stack of 1 KiB then in regions of their own that begin
// and end inside a page (as an RTOS's MPU port gives a task its stack and its data).
// Prints "layouts <checksum> quiet" ("ticks" with SysTick's interrupts) and exits 0.
#include <stdint.h>

#include "board.h"

#ifndef LAYOUT_ROUNDS
#define LAYOUT_ROUNDS 40000
#endif

int _write(int fd, const char* buf, int len);

#define HOT __attribute__((section(".hot"), noinline))

static const uint32_t kNibbles[16] = {0x00000000u, 0x1DB71064u, 0x3B6E20C8u, 0x26D930ACu,
                                      0x76DC4190u, 0x6B6B51F4u, 0x4DB26158u, 0x5005713Cu,
                                      0xEDB88320u, 0xF00F9344u, 0xD6D6A3E8u, 0xCB61B38Cu,
                                      0x9B64C2B0u, 0x86D3D2D4u, 0xA00AE278u, 0xBDBDF21Cu};

struct node {
    struct node* next;
    uint32_t value;
};

static uint8_t buffer[256];
static uint32_t from[64], to[64];
static struct node nodes[32];
static uint32_t dispatched[8];
volatile uint32_t ticks;

HOT static uint32_t crc(const uint8_t* p, unsigned n, uint32_t c) {
    for (unsigned i = 0; i < n; ++i) {
        c ^= p[i];
        c = (c >> 4) ^ kNibbles[c & 15];
        c = (c >> 4) ^ kNibbles[c & 15];
    }
    return c;
}

HOT static uint32_t copy(unsigned round) {
    uint32_t sum = 0;
    for (unsigned i = 0; i < 64; ++i) from[i] += round + i;
    for (unsigned i = 0; i < 64; ++i) {
        to[(i * 7) & 63] = from[i];
        sum += to[i];
    }
    return sum;
}

HOT static uint32_t walk(void) {
    uint32_t sum = 0;
    for (const struct node* n = &nodes[0]; n; n = n->next) sum = sum * 31 + n->value;
    return sum;
}

HOT static uint32_t recurse(uint32_t depth, uint32_t acc) {
    volatile uint32_t frame[4] = {depth, acc, depth ^ acc, depth + acc};
    if (depth == 0) return frame[1];
    return recurse(depth - 1, frame[2] + frame[3]) + frame[0];
}

HOT static uint32_t dispatch(uint32_t x) {
    for (unsigned i = 0; i < 16; ++i) {
        switch ((x >> (i & 7)) & 7) {
            case 0:
                x += 3;
                break;
            case 1:
                x ^= 0x55u;
                break;
            case 2:
                x = x * 5 + 1;
                break;
            case 3:
                x -= i;
                break;
            case 4:
                x = (x << 3) | (x >> 29);
                break;
            case 5:
                x += x >> 2;
                break;
            case 6:
                x ^= x << 7;
                break;
            default:
                x = ~x;
                break;
        }
        dispatched[x & 7]++;
    }
    return x;
}

HOT static uint32_t run(void) {
    uint32_t sum = 0;
    for (unsigned round = 0; round < LAYOUT_ROUNDS; ++round) {
        for (unsigned i = 0; i < sizeof buffer; ++i) buffer[i] = (uint8_t)(i * 13u + round);
        sum ^= crc(buffer, sizeof buffer, 0xFFFFFFFFu);
        sum += copy(round);
        nodes[round & 31].value += round;
        sum ^= walk();
        sum += recurse(12, round);
        sum ^= dispatch(sum);
    }
    return sum;
}

#ifdef LAYOUT_MPU
void board_on_systick(void) { ticks++; }

#define MPU_CTRL (*(volatile uint32_t*)0xE000ED94u)
#define MPU_RNR (*(volatile uint32_t*)0xE000ED98u)
#define MPU_RBAR (*(volatile uint32_t*)0xE000ED9Cu)
#define MPU_RLAR (*(volatile uint32_t*)0xE000EDA0u)
#define MPU_MAIR0 (*(volatile uint32_t*)0xE000EDC0u)

// RBAR: AP 01 (read-write at any privilege) or 11 (read-only at any privilege), XN; RLAR:
// the attribute index (0 Normal, 1 Device) and the enable bit.
static void region(unsigned n, uint32_t base, uint32_t limit, uint32_t rbar, uint32_t attr) {
    MPU_RNR = n;
    MPU_RBAR = (base & ~31u) | rbar;
    MPU_RLAR = (limit & ~31u) | attr << 1 | 1u;
}

// Eight regions as a small system's MPU port sets them: the code, read-only data, the
// globals, the stack, a guard of its own below it, the console UART, the rest of ssram2 and
// the rest of ssram1; privileged code keeps the default map.
static void protect(void) {
    MPU_MAIR0 = 0x00FFu;                           // 0: Normal write-back, 1: Device-nGnRnE
    region(0, 0x10000000u, 0x1000FFFFu, 0x6u, 0);  // code: read-only, any privilege
    region(1, 0x10010000u, 0x1007FFFFu, 0x7u, 0);  // read-only, not executable
    region(2, 0x10080000u, 0x101FFFFFu, 0x3u, 0);  // read-write, not executable
    region(3, 0x30000000u, 0x3007FFFFu, 0x3u, 0);
#ifdef LAYOUT_MPU_SMALL
    // The globals, and the stack's top KiB, each to its 32 bytes; nothing between them.
    extern char __data_start__[], __bss_end__[], __stack_top[];
    const uint32_t top = ((uint32_t)__stack_top + 31u) & ~31u;
    region(4, (uint32_t)__data_start__, (((uint32_t)__bss_end__ + 31u) & ~31u) - 1u, 0x3u, 0);
    region(5, top - 1024u, top - 1u, 0x3u, 0);
#else
    region(4, 0x30080000u, 0x300FFFFFu, 0x3u, 0);  // globals and stack
    region(5, 0x30100000u, 0x301FFFFFu, 0x3u, 0);
#endif
    region(6, BOARD_UART0_BASE, BOARD_UART0_BASE + 0xFFFu, 0x3u, 1);
    region(7, 0x30200000u, 0x303FFFFFu, 0x1u, 0);  // privileged only
    MPU_CTRL = 1u | 4u;                            // ENABLE, PRIVDEFENA
    __asm__ volatile("dsb\nisb" ::: "memory");
}
#endif

int main(void) {
    // The list visits the nodes in a scrambled order: k-th node, nodes[13 k mod 32].
    for (unsigned k = 0; k < 32; ++k) {
        struct node* n = &nodes[(k * 13) & 31];
        n->next = k + 1 < 32 ? &nodes[((k + 1) * 13) & 31] : 0;
        n->value = k * 2654435761u;
    }
#ifdef LAYOUT_MPU
    protect();
    BOARD_SYST_RVR = 24;  // the 25 kHz reference clock: 1 kHz
    BOARD_SYST_CVR = 0;
    BOARD_SYST_CSR = BOARD_SYST_ENABLE | BOARD_SYST_TICKINT;
    __asm__ volatile("msr control, %0\nisb" ::"r"(1u) : "memory");  // nPRIV
#endif
    const uint32_t sum = run();
    // No stdio: nothing on the heap, which the stack right above the globals leaves no room for.
    char line[] = "layouts 00000000 quiet\n";
    for (unsigned i = 0; i < 8; ++i) line[8 + i] = "0123456789abcdef"[sum >> (28 - 4 * i) & 15];
    if (ticks) __builtin_memcpy(line + 17, "ticks", 5);
    _write(1, line, (int)sizeof line - 1);
    return 0;
}
