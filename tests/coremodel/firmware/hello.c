/*
 * Prints one line through the C library and returns 0 from main.
 */
#include <stdio.h>

int main(void) {
    printf("Hello, world\n");
    return 0;
}
