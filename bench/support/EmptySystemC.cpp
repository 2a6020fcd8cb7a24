// The start-up benchmark's baseline: an empty SystemC program (kernel start and end only).
#include <systemc>

int sc_main(int, char**) {
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
    return 0;
}
