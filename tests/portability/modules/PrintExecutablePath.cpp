// Prints the path of its own executable and the directory of its own code, one a line.
#include <cstdio>
#include <string>
#include <systemc>

#include "host/HostPortability.h"

namespace {
void codeOfThisProgram() {}
}  // namespace

// The runtime links SystemC, whose own main calls this.
int sc_main(int, char*[]) {
    std::string file, directory;
    if (executableFileName(file) != 0) return 2;
    if (moduleDirectoryOfAddress(reinterpret_cast<const void*>(&codeOfThisProgram), directory) != 0)
        return 3;
    std::printf("%s\n%s\n", file.c_str(), directory.c_str());
    return 0;
}
