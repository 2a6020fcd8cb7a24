// An image that ends at once: main returns, and the board's start-up code ends the run (the
// end of transmission on UART0).
int main(void) { return 0; }
