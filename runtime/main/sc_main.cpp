// Program entry of the simulator.
#include <iostream>
#include <systemc>

#include "runtime/host/Version.h"

int sc_main(int, char*[]) {
    std::cout << productBanner() << std::flush;
    sc_core::sc_start();
    return 0;
}
