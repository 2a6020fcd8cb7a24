// AES-128 encryption by its four round tables (each round sixteen table loads, the ten rounds
// of a block one straight stretch). The tables and the S-box are worked out at the start.
// Encrypts a 1 KiB buffer in CBC mode `rounds` times over, each pass chained from the last,
// and returns the last block's first word; checks the standard's example block first.
#define KERNEL_NAME "aes"
#ifndef KERNEL_ROUNDS
#define KERNEL_ROUNDS 3000
#endif
#define KERNEL_ANSWER 0x470889aau
#include "kernel_main.h"

static uint8_t sbox[256];
// Each entry joins the S-box and the column mixing for one byte; te1 to te3 hold te0's words
// rotated right by 8, 16 and 24 bits.
static uint32_t te0[256], te1[256], te2[256], te3[256];
static uint32_t roundKeys[44];

// Doubles in AES's field: a bit shifted out of the top is folded back as 0x1b, so 0x80 becomes
// 0x1b.
static uint8_t xtime(uint8_t x) { return (uint8_t)(x << 1 ^ (x & 0x80 ? 0x1b : 0)); }

static void makeTables(void) {
    // The S-box from the multiplicative inverse (by powers of 3) and the affine map.
    uint8_t p = 1, q = 1;
    // p and q stay inverses of each other. Powers of 3 reach every nonzero byte once before coming
    // back to 1, so the test stands at the end. The first pass gives p = 3, q = 0xf6 and sbox[3] =
    // 0x7b.
    do {
        p = (uint8_t)(p ^ xtime(p));  // p * 3
        q ^= (uint8_t)(q << 1);       // q / 3
        q ^= (uint8_t)(q << 2);
        q ^= (uint8_t)(q << 4);
        if (q & 0x80) q ^= 0x09;
        const uint8_t x = (uint8_t)(q ^ (q << 1 | q >> 7) ^ (q << 2 | q >> 6) ^ (q << 3 | q >> 5) ^
                                    (q << 4 | q >> 4));
        sbox[p] = (uint8_t)(x ^ 0x63);
    } while (p != 1);
    // Zero has no inverse and p never reaches it, so its entry is set by hand.
    sbox[0] = 0x63;
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = sbox[i], s2 = xtime(s), s3 = (uint8_t)(s2 ^ s);
        // For i = 0, s is 0x63, s2 is 0xc6 and s3 is 0xa5, so te0[0] is 0xc66363a5 and te1[0] is
        // 0xa5c66363.
        const uint32_t t = (uint32_t)s2 << 24 | (uint32_t)s << 16 | (uint32_t)s << 8 | s3;
        te0[i] = t;
        te1[i] = t >> 8 | t << 24;
        te2[i] = t >> 16 | t << 16;
        te3[i] = t >> 24 | t << 8;
    }
}

// Big-endian and byte by byte, so neither the pointer's alignment nor the processor's byte order
// matters.
static uint32_t word(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Reads sbox, so makeTables must have run.
static void expandKey(const uint8_t key[16]) {
    uint8_t rcon = 1;
    for (int i = 0; i < 4; ++i) roundKeys[i] = word(key + 4 * i);
    for (int i = 4; i < 44; ++i) {
        uint32_t t = roundKeys[i - 1];
        // Every fourth word is rotated by a byte, substituted and given the round constant. With
        // kernel_check's key, 0x0c0d0e0f becomes 0xd6ab76fe, and roundKeys[4] is 0xd6aa74fd.
        if (i % 4 == 0) {
            t = (uint32_t)sbox[t >> 16 & 0xFF] << 24 | (uint32_t)sbox[t >> 8 & 0xFF] << 16 |
                (uint32_t)sbox[t & 0xFF] << 8 | sbox[t >> 24];
            t ^= (uint32_t)rcon << 24;
            rcon = xtime(rcon);
        }
        roundKeys[i] = roundKeys[i - 4] ^ t;
    }
}

// The staggered inputs do the row shift. Each output needs all four inputs, so outputs and inputs
// must be different variables.
#define ROUND(o0, o1, o2, o3, i0, i1, i2, i3, k)                                             \
    o0 = te0[i0 >> 24] ^ te1[i1 >> 16 & 0xFF] ^ te2[i2 >> 8 & 0xFF] ^ te3[i3 & 0xFF] ^ k[0]; \
    o1 = te0[i1 >> 24] ^ te1[i2 >> 16 & 0xFF] ^ te2[i3 >> 8 & 0xFF] ^ te3[i0 & 0xFF] ^ k[1]; \
    o2 = te0[i2 >> 24] ^ te1[i3 >> 16 & 0xFF] ^ te2[i0 >> 8 & 0xFF] ^ te3[i1 & 0xFF] ^ k[2]; \
    o3 = te0[i3 >> 24] ^ te1[i0 >> 16 & 0xFF] ^ te2[i1 >> 8 & 0xFF] ^ te3[i2 & 0xFF] ^ k[3]
// The last round has no column mixing, so it uses the plain S-box.
#define LAST(a, b, c, d, k)                                                 \
    ((uint32_t)sbox[a >> 24] << 24 ^ (uint32_t)sbox[b >> 16 & 0xFF] << 16 ^ \
     (uint32_t)sbox[c >> 8 & 0xFF] << 8 ^ sbox[d & 0xFF] ^ (k))

static void encrypt(uint32_t s[4]) {
    const uint32_t* k = roundKeys;
    uint32_t s0 = s[0] ^ k[0], s1 = s[1] ^ k[1], s2 = s[2] ^ k[2], s3 = s[3] ^ k[3];
    uint32_t t0, t1, t2, t3;
    // Nine rounds alternate between s and t; the odd count leaves the state in t0 to t3 for LAST.
    ROUND(t0, t1, t2, t3, s0, s1, s2, s3, (k + 4));
    ROUND(s0, s1, s2, s3, t0, t1, t2, t3, (k + 8));
    ROUND(t0, t1, t2, t3, s0, s1, s2, s3, (k + 12));
    ROUND(s0, s1, s2, s3, t0, t1, t2, t3, (k + 16));
    ROUND(t0, t1, t2, t3, s0, s1, s2, s3, (k + 20));
    ROUND(s0, s1, s2, s3, t0, t1, t2, t3, (k + 24));
    ROUND(t0, t1, t2, t3, s0, s1, s2, s3, (k + 28));
    ROUND(s0, s1, s2, s3, t0, t1, t2, t3, (k + 32));
    ROUND(t0, t1, t2, t3, s0, s1, s2, s3, (k + 36));
    s[0] = LAST(t0, t1, t2, t3, k[40]);
    s[1] = LAST(t1, t2, t3, t0, k[41]);
    s[2] = LAST(t2, t3, t0, t1, k[42]);
    s[3] = LAST(t3, t0, t1, t2, k[43]);
}

// Also the set-up: kernel_run uses the tables and round keys left here, so this must run first.
static int kernel_check(void) {
    static const uint8_t key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    static const uint8_t plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                      0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    static const uint8_t cipher[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                       0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    makeTables();
    expandKey(key);
    uint32_t s[4] = {word(plain), word(plain + 4), word(plain + 8), word(plain + 12)};
    encrypt(s);
    for (int i = 0; i < 4; ++i)
        if (s[i] != word(cipher + 4 * i)) return 0;
    return 1;
}

static uint32_t buffer[256];

// 256 words are 64 blocks. Each pass encrypts the ciphertext the one before left in buffer, and
// chain is not reset, so the result depends on every pass.
static uint32_t kernel_run(unsigned rounds) {
    for (unsigned i = 0; i < 256; ++i) buffer[i] = i * 0x9E3779B9u;
    uint32_t chain[4] = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
    for (unsigned r = 0; r < rounds; ++r) {
        for (unsigned b = 0; b < 256; b += 4) {
            for (int i = 0; i < 4; ++i) chain[i] ^= buffer[b + i];
            encrypt(chain);
            for (int i = 0; i < 4; ++i) buffer[b + i] = chain[i];
        }
    }
    return chain[0];
}
