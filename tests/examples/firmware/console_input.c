// Reads from UART0 through the C library as a user's first interactive firmware does: a line
// by fgets, two numbers by scanf, then a line a character at a time by getchar, answering each.
#include <stdio.h>

int main(void) {
    char name[40];
    printf("name? ");
    if (!fgets(name, sizeof name, stdin)) {
        printf("fgets read nothing\n");
        return 1;
    }
    printf("hello, %s", name);

    int a = 0, b = 0;
    printf("two numbers? ");
    if (scanf("%d %d", &a, &b) != 2) {
        printf("scanf read no numbers\n");
        return 1;
    }
    printf("sum %d\n", a + b);
    // The rest of the numbers' line.
    int c;
    while ((c = getchar()) != '\n' && c != EOF) {
    }

    printf("letters? ");
    unsigned letters = 0;
    while ((c = getchar()) != '\n' && c != EOF) ++letters;
    printf("%u letters\n", letters);
    return 0;
}
