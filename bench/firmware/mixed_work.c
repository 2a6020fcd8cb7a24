// A mix of the small jobs embedded code spends its time on, in one loop: a linked list of
// records walked, searched and sorted by insertion; small 16-bit matrices multiplied and
// thresholded; a scanner (a state machine over a string) that sorts its tokens into numbers,
// decimals, exponents, words and junk; every result folded into a bit-serial CRC16. Each
// round's data come from the last round's CRC, `rounds` times; checks known cases first.
#define KERNEL_NAME "mixedwork"
#ifndef KERNEL_ROUNDS
#define KERNEL_ROUNDS 1600
#endif
#define KERNEL_ANSWER 0x00002757u
#include "kernel_main.h"

static uint16_t crc16(uint16_t crc, uint8_t byte) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : crc >> 1;
    return crc;
}
// Feeds the word lowest byte first by shifts, so the result does not depend on the machine's byte
// order.
static uint16_t crcWord(uint16_t crc, uint32_t v) {
    crc = crc16(crc, (uint8_t)v);
    crc = crc16(crc, (uint8_t)(v >> 8));
    crc = crc16(crc, (uint8_t)(v >> 16));
    return crc16(crc, (uint8_t)(v >> 24));
}

// ---- records in a list -------------------------------------------------------------------

typedef struct record {
    struct record* next;
    int16_t key;
    uint16_t id;
    int32_t weight;
} record;

enum { kRecords = 64 };
static record records[kRecords];

// Relinks the whole static pool, so any list from an earlier call is gone. Filling from the end
// leaves the list in id order, while the first generated number goes to record 63.
static record* buildList(uint32_t seed) {
    record* head = 0;
    for (int i = kRecords - 1; i >= 0; --i) {
        seed = seed * 1103515245u + 12345u;
        // Keys run from -1024 to 1023. Seed 0 steps to 12345, whose upper half is 0, so record 63
        // gets key -1024 and weight 48 - 30000 = -29952.
        records[i].key = (int16_t)((seed >> 16) & 0x7FF) - 1024;
        records[i].id = (uint16_t)i;
        records[i].weight = (int32_t)(seed >> 8 & 0xFFFF) - 30000;
        records[i].next = head;
        head = &records[i];
    }
    return head;
}

// Orders by key, then by id, so equal keys have one fixed order and the result does not depend on
// how the input was arranged.
static record* insertionSort(record* list) {
    record* sorted = 0;
    while (list) {
        record* r = list;
        // Step on before r is relinked, since its `next` is overwritten below.
        list = list->next;
        // `at` points to the link to change, not to a record, so inserting at the head, in the
        // middle or at the end is the same two stores.
        record** at = &sorted;
        while (*at && ((*at)->key < r->key || ((*at)->key == r->key && (*at)->id < r->id)))
            at = &(*at)->next;
        r->next = *at;
        *at = r;
    }
    return sorted;
}

// Needs a list sorted by key: only then is the first match the smallest key not below the one
// asked for. Returns null when every key is lower.
static const record* findKey(const record* list, int16_t key) {
    for (; list; list = list->next)
        if (list->key >= key) return list;
    return 0;
}

static uint16_t listJob(uint16_t crc, uint32_t seed) {
    record* list = insertionSort(buildList(seed));
    int32_t total = 0;
    // The lowest 16-bit value, so the first record can never look out of order.
    int16_t last = -32768;
    for (const record* r = list; r; r = r->next) {
        if (r->key < last) return 0;  // not sorted: the check fails
        last = r->key;
        total += r->weight >> 3;
    }
    for (int k = 0; k < 6; ++k) {
        // Asks for -900, -600, -300, 0, 300 and 600. Ids stop at 63, so 0xFFFF cannot be mistaken
        // for a found record.
        const record* f = findKey(list, (int16_t)(k * 300 - 900));
        crc = crcWord(crc, f ? f->id : 0xFFFFu);
    }
    return crcWord(crc, (uint32_t)total);
}

// ---- matrices ----------------------------------------------------------------------------

enum { kSide = 12 };
static int16_t left[kSide][kSide], right[kSide][kSide];
static int32_t product[kSide][kSide];

// Works on the static matrices, so callers fill `left` and `right` first.
static void multiply(void) {
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) {
            int32_t sum = 0;
            for (int k = 0; k < kSide; ++k) sum += (int32_t)left[i][k] * right[k][j];
            product[i][j] = sum;
        }
}

static uint16_t matrixJob(uint16_t crc, uint32_t seed) {
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) {
            seed = seed * 69069u + 1u;
            // Both entries come from one generator step but from separate bits. `right` is filled
            // by columns; as i and j cover the same range, no entry keeps an old value.
            left[i][j] = (int16_t)((seed >> 20) & 0xFF) - 128;
            right[j][i] = (int16_t)((seed >> 12) & 0xFF) - 100;
        }
    multiply();
    // Three up for each entry above 20000, one down for each below -20000; exactly 20000 either
    // way counts for nothing. A negative total wraps when cast for the CRC.
    int32_t over = 0;
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) {
            const int32_t v = product[i][j];
            if (v > 20000)
                over += 3;
            else if (v < -20000)
                over -= 1;
            crc = crcWord(crc, (uint32_t)v);
        }
    return crcWord(crc, (uint32_t)over);
}

// ---- a scanner over text -----------------------------------------------------------------

enum state { kStart, kSign, kInteger, kPoint, kFraction, kExp, kExpSign, kExpDigits, kWord, kJunk };
enum { kKinds = 5 };  // integer, decimal, exponent, word, junk

static int isDigit(char ch) { return ch >= '0' && ch <= '9'; }
static int isLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// The kind of the token that ends in `s`, or -1 for none.
static int kindOf(enum state s) {
    // The results index `counts`, so their order must match the comment on kKinds.
    switch (s) {
        case kInteger:
            return 0;
        case kFraction:
            return 1;
        case kExpDigits:
            return 2;
        case kWord:
            return 3;
        // No character since the last separator, as between two spaces: nothing to count.
        case kStart:
            return -1;
        // Tokens cut short are junk too: "3." ends in kPoint and "1e" in kExp.
        default:
            return 4;
    }
}

static enum state step(enum state s, char ch) {
    switch (s) {
        case kStart:
            if (ch == '+' || ch == '-') return kSign;
            if (isDigit(ch)) return kInteger;
            if (ch == '.') return kPoint;
            if (isLetter(ch)) return kWord;
            return kJunk;
        case kSign:
            if (isDigit(ch)) return kInteger;
            if (ch == '.') return kPoint;
            return kJunk;
        case kInteger:
            if (isDigit(ch)) return kInteger;
            if (ch == '.') return kPoint;
            if (ch == 'e' || ch == 'E') return kExp;
            return kJunk;
        // A point needs a digit after it but none before, so ".75" is a decimal.
        case kPoint:
            return isDigit(ch) ? kFraction : kJunk;
        case kFraction:
            if (isDigit(ch)) return kFraction;
            if (ch == 'e' || ch == 'E') return kExp;
            return kJunk;
        case kExp:
            if (ch == '+' || ch == '-') return kExpSign;
            return isDigit(ch) ? kExpDigits : kJunk;
        // Both states accept digits alone; they stay separate because kindOf takes an exponent
        // only once a digit has been seen.
        case kExpSign:
        case kExpDigits:
            return isDigit(ch) ? kExpDigits : kJunk;
        case kWord:
            return isLetter(ch) || isDigit(ch) ? kWord : kJunk;
        // Junk stays junk up to the next separator, where scan starts afresh.
        default:
            return kJunk;
    }
}

// Counts the tokens of `text` (separated by spaces and commas) by kind.
static void scan(const char* text, unsigned counts[kKinds]) {
    enum state s = kStart;
    for (const char* p = text;; ++p) {
        const char ch = *p;
        // The terminating zero also ends a token, so the last one is counted before the return.
        // scan only adds to `counts`; the caller clears them.
        if (ch == ' ' || ch == ',' || ch == 0) {
            const int kind = kindOf(s);
            if (kind >= 0) ++counts[kind];
            s = kStart;
            if (ch == 0) return;
        } else {
            s = step(s, ch);
        }
    }
}

static const char* const kWords[] = {"17",   "-4.25",   "6.02e23", "x9",  "1e",
                                     "--3",  "+0.5E-7", "alpha",   "3.",  ".75",
                                     "12ab", "zeta42",  "-88",     "9e+9"};
enum { kWordCount = sizeof kWords / sizeof kWords[0] };
// Forty words of at most 7 characters, each with a separator, take 320 bytes plus the final zero,
// so the limit in scanJob is not reached.
static char text[512];

static uint16_t scanJob(uint16_t crc, uint32_t seed) {
    unsigned at = 0;
    for (int t = 0; t < 40; ++t) {
        seed = seed * 1664525u + 1013904223u;
        const char* w = kWords[(seed >> 24) % kWordCount];
        while (*w && at < sizeof text - 2) text[at++] = *w++;
        // One value in four of these two bits gives a comma. Either separator ends the token, so
        // the choice changes the text but not the counts.
        text[at++] = (seed >> 8 & 3) == 0 ? ',' : ' ';
    }
    text[at] = 0;
    unsigned counts[kKinds] = {0};
    scan(text, counts);
    for (int k = 0; k < kKinds; ++k) crc = crcWord(crc, counts[k]);
    return crc;
}

// ---- the frame ---------------------------------------------------------------------------

static int kernel_check(void) {
    unsigned counts[kKinds] = {0};
    // 12 and 7 are integers, -3.5 a decimal, 4e-2 an exponent, ab1 a word and 1e junk.
    scan("12 -3.5 4e-2 ab1 1e 7", counts);
    if (counts[0] != 2 || counts[1] != 1 || counts[2] != 1 || counts[3] != 1 || counts[4] != 1)
        return 0;
    if (crc16(crc16(0, 'A'), 'B') != 0x61B0) return 0;
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j)
            left[i][j] = (int16_t)(i == j), right[i][j] = (int16_t)(i - j);
    // With `left` the identity the product equals `right`: 2 - 7 = -5 and 11 - 0 = 11.
    multiply();
    return product[2][7] == -5 && product[11][0] == 11 && listJob(0, 1) != 0;
}

static uint32_t kernel_run(unsigned rounds) {
    uint16_t crc = 0xFFFF;
    for (unsigned r = 0; r < rounds; ++r) {
        // Each job's CRC seeds the next, so their order is part of the result. The round number
        // goes into each seed, so a CRC that comes up again need not repeat the same data.
        crc = listJob(crc, crc + r);
        crc = matrixJob(crc, crc ^ (r << 8));
        crc = scanJob(crc, crc * 3u + r);
    }
    return crc;
}
