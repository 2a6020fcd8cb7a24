// The board's first DMA controller (dma0, platform type 0) moving data within the non-secure
// alias of ssram2: a memory-to-memory copy ended by the combined interrupt, the same small
// copies with master 0 little- and big-endian, the width codes above word, and a transfer paced
// by a software burst request. Each step prints what it found; the test compares the lines.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "board.h"

typedef struct {
    volatile uint32_t src, dst, lli, control, config;
    uint32_t reserved[3];
} dma_channel_t;

typedef struct {
    volatile uint32_t intstatus, inttcstatus, inttcclear, interrorstatus, interrclear;
    volatile uint32_t rawinttcstatus, rawinterrorstatus, enabledchannels;
    volatile uint32_t softbreq, softsreq, softlbreq, softlsreq;
    volatile uint32_t configuration, sync;
    uint32_t reserved[50];
    dma_channel_t channel[8];
} dma_t;

// The image runs secure: it reaches the controller and the buffers through their secure
// aliases, while the controller moves data at the non-secure addresses it is given.
#define DMA0 ((dma_t*)BOARD_ALIAS(0x40018000u))
#define DMA0_COMBINED_LINE 52u

// Channel control: transfer size, burst sizes (code 1: 4 items), widths, increments, interrupt.
#define CTRL_SIZE(n) ((uint32_t)(n))
#define CTRL_SBSIZE(code) ((uint32_t)(code) << 12)
#define CTRL_DBSIZE(code) ((uint32_t)(code) << 15)
#define CTRL_SWIDTH(code) ((uint32_t)(code) << 18)
#define CTRL_DWIDTH(code) ((uint32_t)(code) << 21)
#define CTRL_SI (1u << 26)
#define CTRL_DI (1u << 27)
#define CTRL_TC_IRQ (1u << 31)
// Channel configuration: enable, source peripheral, flow control, interrupt masks.
#define CFG_ENABLE 1u
#define CFG_SRC_PERIPHERAL(p) ((uint32_t)(p) << 1)
#define CFG_FLOW(type) ((uint32_t)(type) << 11)
#define CFG_ERR_IRQ (1u << 14)
#define CFG_TC_IRQ (1u << 15)
// Controller configuration: enable; master 0 big-endian.
#define DMA_ENABLE 1u
#define DMA_M0_BIG_ENDIAN 2u

// The buffers: 4 KiB apart in 0x20100000-0x2010FFFF.
#define AREA 0x20100000u
#define CPU_AREA BOARD_ALIAS(AREA)
#define SRC ((volatile uint32_t*)CPU_AREA)
#define DST ((volatile uint32_t*)(CPU_AREA + 0x1000u))
#define WORDS 256u

static volatile int line_taken = -1;
static volatile uint32_t tc_status;

void board_on_irq(unsigned line) {
    tc_status = DMA0->inttcstatus;
    DMA0->inttcclear = tc_status;
    DMA0->interrclear = DMA0->interrorstatus;
    line_taken = (int)line;
}

static uint32_t crc32(const volatile uint8_t* p, uint32_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1u));
    }
    return ~crc;
}

// Runs channel 0 once and waits for its interrupt; the line taken, or -1.
static int run_channel(uint32_t src, uint32_t dst, uint32_t control, uint32_t config) {
    dma_channel_t* c = &DMA0->channel[0];
    line_taken = -1;
    c->src = src;
    c->dst = dst;
    c->lli = 0;
    c->control = control | CTRL_TC_IRQ;
    c->config = config | CFG_TC_IRQ | CFG_ERR_IRQ | CFG_ENABLE;
    while (line_taken < 0) board_wait_for_interrupt();
    return line_taken;
}

static void print_bytes(const char* what, const volatile uint8_t* p, unsigned n) {
    printf("%s:", what);
    for (unsigned i = 0; i < n; ++i) printf(" %02x", p[i]);
    printf("\n");
}

static void memory_to_memory(void) {
    uint32_t x = 12345;
    for (unsigned i = 0; i < WORDS; ++i) {
        x = x * 1103515245u + 12345u;
        SRC[i] = x;
        DST[i] = 0;
    }
    const int line = run_channel(AREA, AREA + 0x1000u,
                                 CTRL_SIZE(WORDS) | CTRL_SBSIZE(1) | CTRL_DBSIZE(1) |
                                     CTRL_SWIDTH(2) | CTRL_DWIDTH(2) | CTRL_SI | CTRL_DI,
                                 CFG_FLOW(0));
    printf("copy: %u bytes, line %d, tc 0x%lx, crc 0x%08lx 0x%08lx\n", WORDS * 4, line,
           (unsigned long)tc_status, (unsigned long)crc32((const volatile uint8_t*)SRC, WORDS * 4),
           (unsigned long)crc32((const volatile uint8_t*)DST, WORDS * 4));
}

// Four bytes 11 22 33 44 at a word boundary copied one byte past one (bytes) or one halfword
// past one (halfwords), into eight cleared bytes.
static void small_copy(const char* what, uint32_t width, uint32_t offset) {
    volatile uint8_t* s = (volatile uint8_t*)CPU_AREA;
    volatile uint8_t* d = (volatile uint8_t*)(CPU_AREA + 0x1000u);
    for (unsigned i = 0; i < 8; ++i) {
        s[i] = i < 4 ? (uint8_t)(0x11 * (i + 1)) : 0;
        d[i] = 0;
    }
    run_channel(
        AREA, AREA + 0x1000u + offset,
        CTRL_SIZE(4u >> width) | CTRL_SWIDTH(width) | CTRL_DWIDTH(width) | CTRL_SI | CTRL_DI,
        CFG_FLOW(0));
    print_bytes(what, d, 8);
}

static void byte_order(void) {
    DMA0->configuration = DMA_ENABLE;
    small_copy("little-endian bytes", 0, 1);
    small_copy("little-endian halfwords", 1, 2);
    DMA0->configuration = DMA_ENABLE | DMA_M0_BIG_ENDIAN;
    small_copy("big-endian bytes", 0, 1);
    small_copy("big-endian halfwords", 1, 2);
    DMA0->configuration = DMA_ENABLE;
}

// Width codes 3 to 7 are not defined; the controller moves bytes for them.
static void undefined_widths(void) {
    volatile uint8_t* s = (volatile uint8_t*)CPU_AREA;
    volatile uint8_t* d = (volatile uint8_t*)(CPU_AREA + 0x1000u);
    for (uint32_t code = 3; code <= 7; ++code) {
        for (unsigned i = 0; i < 8; ++i) {
            s[i] = (uint8_t)(i + 1);
            d[i] = 0xEE;
        }
        run_channel(AREA, AREA + 0x1000u,
                    CTRL_SIZE(4) | CTRL_SWIDTH(code) | CTRL_DWIDTH(code) | CTRL_SI | CTRL_DI,
                    CFG_FLOW(0));
        char what[] = "width code 0";
        what[sizeof what - 2] = (char)('0' + code);
        print_bytes(what, d, 8);
    }
}

// Peripheral to memory under the controller's flow control, from request line 3, which no
// peripheral drives: the channel waits until software asks for a burst.
static void software_burst(void) {
    enum { kLine = 3, kWords = 16 };
    for (unsigned i = 0; i < kWords; ++i) {
        SRC[i] = 0xA5000000u + i;
        DST[i] = 0;
    }
    dma_channel_t* c = &DMA0->channel[0];
    line_taken = -1;
    c->src = AREA;
    c->dst = AREA + 0x1000u;
    c->lli = 0;
    c->control = CTRL_SIZE(kWords) | CTRL_SBSIZE(1) | CTRL_DBSIZE(1) | CTRL_SWIDTH(2) |
                 CTRL_DWIDTH(2) | CTRL_SI | CTRL_DI | CTRL_TC_IRQ;
    c->config = CFG_SRC_PERIPHERAL(kLine) | CFG_FLOW(2) | CFG_TC_IRQ | CFG_ERR_IRQ | CFG_ENABLE;
    unsigned moved = 0;
    for (unsigned i = 0; i < kWords; ++i) moved += DST[i] == SRC[i];
    printf("burst: before the request %u words, enabled 0x%lx\n", moved,
           (unsigned long)DMA0->enabledchannels);
    DMA0->softbreq = 1u << kLine;
    while (line_taken < 0) board_wait_for_interrupt();
    moved = 0;
    for (unsigned i = 0; i < kWords; ++i) moved += DST[i] == SRC[i];
    printf("burst: after it %u words, line %d, tc 0x%lx, requests 0x%lx, enabled 0x%lx\n", moved,
           line_taken, (unsigned long)tc_status, (unsigned long)DMA0->softbreq,
           (unsigned long)DMA0->enabledchannels);
}

int main(void) {
    board_irq_enable(DMA0_COMBINED_LINE);
    board_enable_interrupts();
    DMA0->configuration = DMA_ENABLE;
    memory_to_memory();
    byte_order();
    undefined_widths();
    software_burst();
    return 0;
}
