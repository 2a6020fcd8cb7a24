// Program entry of the simulator: SystemC's own entry copies the arguments and calls sc_main.
#include <systemc>

#include "runtime/StartupSequence.h"

int sc_main(int argc, char* argv[]) { return vov::programMain(argc, argv); }
