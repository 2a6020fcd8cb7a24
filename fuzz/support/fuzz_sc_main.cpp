// libFuzzer brings its own main; the SystemC library still wants an sc_main to link.
#include <systemc>

int sc_main(int, char*[]) { return 0; }
