// Instruction cases: a few lines of assembly, the state before and the state after.
//
// States are written as space-separated items: "r0=0x10" (r0-r12, sp, lr), "nzcv=0110",
// "q=1", "ge=0101" (APSR.GE[3:0]), "[0x20000]=0x1234" (a word of RAM); a value "@N" is the
// case's address plus N, a value "-N" is negative. After-states may name
// "fault=undef|invstate|unaligned|svc|bus" for a case that ends in a fault instead of at its
// closing breakpoint. "%" in the code is replaced by the case's number, for labels of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace coremodeltest {

struct InsnCase {
    const char* code;  // lines separated by ';'
    const char* before;
    const char* after;
};

// Assembles the cases, runs each on a fresh core and checks the after-state (failures
// are reported as test failures naming the case).
void runInsnCases(const std::vector<InsnCase>& cases);

}  // namespace coremodeltest
