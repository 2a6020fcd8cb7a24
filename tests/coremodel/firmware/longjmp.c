// setjmp/longjmp out of nested calls.
#include <setjmp.h>
#include <stdio.h>

static jmp_buf env;
static volatile int depth;

static void dive(int n) {
    depth = n;
    // Drops all five dive frames at once: setjmp in main returns again, now with 42, while depth
    // stays 5.
    if (n == 5) longjmp(env, 42);
    if (n < 100) dive(n + 1);
}

int main(void) {
    volatile int kept = 7;
    int r = setjmp(env);
    if (r == 0) {
        dive(1);
        printf("longjmp did not return\n");
        return 1;
    }
    printf("longjmp %d depth %d kept %d\n", r, depth, kept);
    // The jump's path ends in 3, distinct from the 1 above.
    return 3;
}
