// qsort of pseudo-random numbers, checked for order.
#include <stdio.h>
#include <stdlib.h>

// Subtracting the two comparison results gives -1, 0 or 1 without the overflow that x - y could
// hit: 3 against 7 is 0 - 1 = -1.
static int cmp(const void* a, const void* b) {
    int x = *(const int*)a, y = *(const int*)b;
    return (x > y) - (x < y);
}

int main(void) {
    enum { N = 200 };
    int* v = malloc(N * sizeof *v);
    if (!v) return 2;
    unsigned seed = 12345;
    long sum = 0;
    for (int i = 0; i < N; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The shift leaves 24 bits, which fit a non-negative int, so the remainder is 0 to 9999
        // and the value -5000 to 4999.
        v[i] = (int)(seed >> 8) % 10000 - 5000;
        sum += v[i];
    }
    qsort(v, N, sizeof *v, cmp);
    // Summed again because a sorted array could still have lost or repeated an element, which the
    // order check alone would miss.
    long after = 0;
    for (int i = 0; i < N; ++i) {
        after += v[i];
        if (i && v[i - 1] > v[i]) {
            printf("qsort unsorted at %d\n", i);
            return 1;
        }
    }
    printf("qsort sorted %d..%d sum %ld %s\n", v[0], v[N - 1], after,
           after == sum ? "kept" : "lost");
    free(v);
    return 0;
}
