// The board program's arguments for a test: `args`, then its host devices kept quiet (no
// telnet client started on the three terminals, no window).
#pragma once

#include <string>
#include <vector>

namespace boardtest {

inline std::vector<std::string> quietBoard(std::vector<std::string> args = {}) {
    for (const char* p : {"kdr_tqb2.telnetterminal0.start_telnet=false",
                          "kdr_tqb2.telnetterminal1.start_telnet=false",
                          "kdr_tqb2.telnetterminal2.start_telnet=false",
                          "kdr_tqb2.tqb2_visualisation.disable-visualisation=true"}) {
        args.push_back("-C");
        args.push_back(p);
    }
    return args;
}

}  // namespace boardtest
