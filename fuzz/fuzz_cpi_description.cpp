// Class description texts on arbitrary input: reading the lines and building the tables must
// never crash, hang or read out of bounds, whatever the lines hold. A few small files in a
// folder of the fuzzer's own let Include lines reach real files, cycles included; the tables
// of an accepted description must answer every lookup from their own classes or defaults.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/cpi/CPIPerClassParser.h"
#include "analysis/cpi/Mappings.h"
#include "analysis/cpi/Utils.h"

namespace {

void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz_cpi_XXXXXX";
    if (!::mkdtemp(pattern) || ::chdir(pattern) != 0) std::abort();
    WriteFile("good.cpi",
              "DefineCpuType Inc ISets=A32,Wendle\n"
              "DefineClass IncLoad Mask=0xF0000000 Value=0x40000000 ISet=A32\n"
              "DefineMixIn IncCond Mask=0x0F000000 Value=0x01000000 Suffix=IC\n"
              "DefineGroup IncMem ISet=A32 Classes=IncLoad Mix=IncCond\n"
              "DefineCpi IncMem ISet=A32 Cpi=2\n");
    WriteFile("bad.cpi", "DefineClass X Mask=1 Value=3 ISet=A32\n");
    WriteFile("loop.cpi", "Include FilePath=loop.cpi\n");
    WriteFile("nest.cpi", "Include FilePath=good.cpi\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(data[i]));
        }
    }
    if (!line.empty()) lines.push_back(line);

    std::ostringstream err, out;
    CPIPerClass::Utils::StreamRedirect quiet(err, out);
    CPIPerClass::CPIPerClassParser parser;
    parser.FileName = "fuzz.cpi";
    if (parser.ReadLines(lines) != 0) return 0;

    CPIPerClass::Mappings tables;
    const bool built = tables.AddDescription(parser.Description);
    std::ostringstream dump;
    tables.Dump(dump);
    std::string type;
    tables.MapCpuInstance("cpu0", type);
    if (!built) return 0;
    const uint32_t probes[] = {0u, 0x40000000u, 0x41000000u, 0xF0004700u, 0x4700u, 0xFFFFFFFFu};
    std::vector<const CPIPerClass::CorePerformanceProfile*> profiles{&tables.DefaultProfile};
    for (const auto& profile : tables.Profiles) profiles.push_back(profile.get());
    for (const CPIPerClass::CorePerformanceProfile* profile : profiles) {
        for (int iset = 0; iset < CPIPerClass::Utils::ISetMax; ++iset) {
            for (uint32_t opcode : probes) {
                const double cpi = profile->GetCpi(opcode, iset);
                // Every value in the tables was accepted as a positive number.
                if (!(cpi > 0.0)) std::abort();
            }
        }
    }
    return 0;
}
