// SHA-256 with its compression function unrolled: the message schedule and the 64 rounds are
// one straight stretch of code with no branch. Hashes a 4 KiB buffer `rounds` times over as
// one message and returns the digest's first word; checks the digest of "abc" first.
#include <string.h>

// Splits a message into 64-byte blocks, folds each into eight state words with compress, and pads
// the end so that the last block is full. sha_init must come before sha_update, and sha_final
// comes once at the end: it feeds its padding through sha_update, so a context must be initialised
// again before it takes another message. kernel_check and kernel_run each drive that sequence on a
// context of their own.
#define KERNEL_NAME "sha256"
#ifndef KERNEL_ROUNDS
#define KERNEL_ROUNDS 800
#endif
#define KERNEL_ANSWER 0x77c511bau
#include "kernel_main.h"

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit word.
#define ROR(x, n) (((x) >> (n)) | ((x) << (32 - (n))))
#define S0(x) (ROR(x, 2) ^ ROR(x, 13) ^ ROR(x, 22))
#define S1(x) (ROR(x, 6) ^ ROR(x, 11) ^ ROR(x, 25))
#define G0(x) (ROR(x, 7) ^ ROR(x, 18) ^ ((x) >> 3))
#define G1(x) (ROR(x, 17) ^ ROR(x, 19) ^ ((x) >> 10))
#define CH(x, y, z) (((x) & (y)) ^ (~(x) & (z)))
#define MAJ(x, y, z) (((x) & (y)) ^ ((x) & (z)) ^ ((y) & (z)))

// Round i with the working variables in the order given (no moves between rounds).
#define R(a, b, c, d, e, f, g, h, i, k)                         \
    do {                                                        \
        const uint32_t t1 = h + S1(e) + CH(e, f, g) + k + W(i); \
        const uint32_t t2 = S0(a) + MAJ(a, b, c);               \
        d += t1;                                                \
        h = t1 + t2;                                            \
    } while (0)
// The schedule's word i, made in place in a ring of 16.
#define W(i)           \
    ((i) < 16 ? w[(i)] \
              : (w[(i)&15] += G1(w[((i)-2) & 15]) + w[((i)-7) & 15] + G0(w[((i)-15) & 15])))
// Each line passes the names moved on by one place, so the h that a round has just written is the
// next round's a. After eight rounds the names are back where they began, and the next R8 can
// follow. Rounds must run in ascending order and use W(i) once each, because from 16 on it
// overwrites the ring: W(16) adds G1(w[14]), w[9] and G0(w[1]) to w[0].
#define R8(i, k0, k1, k2, k3, k4, k5, k6, k7) \
    R(a, b, c, d, e, f, g, h, i + 0, k0);     \
    R(h, a, b, c, d, e, f, g, i + 1, k1);     \
    R(g, h, a, b, c, d, e, f, i + 2, k2);     \
    R(f, g, h, a, b, c, d, e, i + 3, k3);     \
    R(e, f, g, h, a, b, c, d, i + 4, k4);     \
    R(d, e, f, g, h, a, b, c, i + 5, k5);     \
    R(c, d, e, f, g, h, a, b, i + 6, k6);     \
    R(b, c, d, e, f, g, h, a, i + 7, k7)

static void compress(uint32_t state[8], const uint8_t* p) {
    uint32_t w[16];
    // Words are put together from single bytes, most significant first, so p needs no alignment
    // and the host's byte order does not matter.
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 |
               (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    R8(0, 0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
       0xab1c5ed5);
    R8(8, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7,
       0xc19bf174);
    R8(16, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc,
       0x76f988da);
    R8(24, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351,
       0x14292967);
    R8(32, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e,
       0x92722c85);
    R8(40, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585,
       0x106aa070);
    R8(48, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f,
       0x682e6ff3);
    R8(56, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
       0xc67178f2);
    // The working variables are added to the old state, not stored over it; this chains each block
    // to those before it.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

typedef struct {
    uint32_t state[8];
    uint8_t block[64];
    // Bytes waiting in block, 0 to 63 between calls; a full block is compressed at once.
    unsigned used;
    uint64_t bytes;
} sha256;

static void sha_init(sha256* s) {
    static const uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(s->state, iv, sizeof iv);
    s->used = 0;
    s->bytes = 0;
}

static void sha_update(sha256* s, const uint8_t* p, size_t n) {
    s->bytes += n;
    while (n > 0) {
        // With nothing waiting, whole blocks are compressed straight from the caller's memory
        // without a copy.
        if (s->used == 0 && n >= 64) {
            compress(s->state, p);
            p += 64, n -= 64;
            continue;
        }
        unsigned take = 64 - s->used;
        // Compared in size_t first, so n is below 64 when it is narrowed.
        if (take > n) take = (unsigned)n;
        memcpy(s->block + s->used, p, take);
        s->used += take, p += take, n -= take;
        if (s->used == 64) {
            compress(s->state, s->block);
            s->used = 0;
        }
    }
}

static void sha_final(sha256* s, uint8_t out[32]) {
    // Taken before the padding goes through sha_update, which adds to bytes.
    const uint64_t bits = s->bytes * 8;
    uint8_t pad[72] = {0x80};
    // The padding must leave exactly 8 bytes for the length at the end of a block. With 3 bytes
    // used, padLen is 53 and 3 + 53 + 8 = 64; with 56 used, the length no longer fits, so padLen
    // is 64 and the message ends at 128. That is the longest case and fills all 72 bytes of pad.
    const unsigned padLen = (s->used < 56 ? 56 : 120) - s->used;
    for (int i = 0; i < 8; ++i) pad[padLen + i] = (uint8_t)(bits >> (56 - 8 * i));
    sha_update(s, pad, padLen + 8);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = (uint8_t)(s->state[i] >> (24 - 8 * k));
}

static int kernel_check(void) {
    static const uint8_t abc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                    0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                                    0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c,
                                    0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    sha256 s;
    uint8_t out[32];
    sha_init(&s);
    sha_update(&s, (const uint8_t*)"abc", 3);
    sha_final(&s, out);
    return memcmp(out, abc, 32) == 0;
}

static uint8_t buffer[4096];

static uint32_t kernel_run(unsigned rounds) {
    for (unsigned i = 0; i < sizeof buffer; ++i) buffer[i] = (uint8_t)(i * 131u + 7u);
    sha256 s;
    uint8_t out[32];
    sha_init(&s);
    // 4096 is a multiple of 64, so used stays 0 and block serves only the padding. 800 rounds make
    // 51200 blocks and one more for the padding; another count gives another digest.
    for (unsigned r = 0; r < rounds; ++r) sha_update(&s, buffer, sizeof buffer);
    sha_final(&s, out);
    return (uint32_t)out[0] << 24 | (uint32_t)out[1] << 16 | (uint32_t)out[2] << 8 | out[3];
}
