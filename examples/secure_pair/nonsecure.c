// The non-secure half of the pair: started by the secure image, it prints on UART0 and calls
// the secure image's entry function through its veneer (the secure image's import library).
#include <stdio.h>

#include "board.h"

int secure_accumulate(int value);

int main(void) {
    printf("non-secure: hello on UART0\n");
    for (int value = 5; value <= 7; value += 2)
        printf("non-secure: secure_accumulate(%d) = %d\n", value, secure_accumulate(value));
    return 0;
}
