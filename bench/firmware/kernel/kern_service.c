// The service the tasks call for each item: a keyed mix of the item (its tag) and a count of
// the calls. Linked into the kernel's image for the plain and MPU ports; with KERN_SECURE_SIDE
// it is the Secure image's, its functions entered from Non-secure state through their
// veneers (the Non-secure port).
#include <stdint.h>

#ifdef KERN_SECURE_SIDE
#define ENTRY __attribute__((cmse_nonsecure_entry))
#define TASKS_WRITE
#else
#define ENTRY
#define TASKS_WRITE __attribute__((section(".shared.service")))  // the MPU port's tasks' page
#endif

static const uint32_t key[4] = {0x243F6A88u, 0x85A308D3u, 0x13198A2Eu, 0x03707344u};
static uint32_t calls TASKS_WRITE;

static uint32_t rotl(uint32_t x, unsigned k) { return x << k | x >> (32 - k); }

// The tag of an item: the same for the same (seq, value), whoever asks.
ENTRY uint32_t service_tag(uint32_t seq, uint32_t value) {
    uint32_t a = seq ^ key[0], b = value ^ key[1], c = key[2], d = key[3];
    for (unsigned r = 0; r < 4; ++r) {
        a += b;
        d = rotl(d ^ a, 16);
        c += d;
        b = rotl(b ^ c, 12);
        a += b;
        d = rotl(d ^ a, 8);
        c += d;
        b = rotl(b ^ c, 7);
    }
    ++calls;
    return a ^ b ^ c ^ d;
}

ENTRY uint32_t service_calls(void) { return calls; }
