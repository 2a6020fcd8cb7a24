// Images run by the processor's test platform (the real program, as a user starts it) with
// cpu0's figures read from --stat, alone or paired against another tree's program
// (QN_BENCH_VS): each iteration runs every fresh copy of this tree's program (FreshCopies.h)
// and, paired, the other tree's copy of the same rank beside it, the order turned each pair
// (A B, B A, ...). A run without its answer, or a paired run whose instruction count differs
// from this tree's, is an error, not a figure.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/FreshCopies.h"
#include "tests/support/RunProgram.h"

namespace benchcopies {

struct ImageRun {
    bool ok = false;  // exit status 0, the image's answer seen and cpu0's MIPS read
    double mips = 0;
    unsigned long long instructions = 0;
    std::string output;
};

// `args` and --stat. (Out of line: g++ 12, inlining it into a caller that passes a list of two,
// takes the vector's growth for a copy out of bounds.)
[[gnu::noinline]] inline std::vector<std::string> withStat(std::vector<std::string> args) {
    args.emplace_back("--stat");
    return args;
}

// `platform` run with `args` and --stat; `answered(line)` says whether an output line is the
// image's checked answer.
template <class Answered>
ImageRun runImage(const std::string& platform, std::vector<std::string> args, Answered&& answered) {
    ImageRun r;
    const qntest::ProgramResult p =
        qntest::runProgram(platform, withStat(std::move(args)), {}, {}, 300);
    r.output = p.out + p.err;
    bool seen = false;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        double mips = 0;
        unsigned long long count = 0;
        if (line.find(".cpu0 ") != std::string::npos &&
            std::sscanf(line.c_str(), "%*s : %lf MIPS ( %llu Inst)", &mips, &count) == 2) {
            r.mips = mips;
            r.instructions = count;
        }
        if (answered(line)) seen = true;
    }
    r.ok = p.exitStatus == 0 && seen && r.mips > 0;
    return r;
}

// Every run's figures: this tree's and, paired, the other's (vsMips[k] beside mips[k]).
struct PairedRuns {
    bool paired = false;
    std::vector<double> mips, vsMips;
    unsigned long long instructions = 0;
    // This tree's speed over the other's: the median of the pairs' ratios.
    double speedVs() const { return medianRatio(mips, vsMips); }
};

// The iterations of `state` on this tree's `program`, `run(platform)` one run of the image on
// a copy of it or of the other's. A run without
// its answer (`missing` names what it lacks), a paired count that differs from this tree's or,
// with `sameEveryRun`, a count that differs from this tree's earlier runs skips the bench with
// the error: false.
template <class Run>
bool runPaired(benchmark::State& state, FreshCopies& copies, const std::string& program, Run&& run,
               const char* missing, bool sameEveryRun, PairedRuns& out) {
    const char* vs = std::getenv("QN_BENCH_VS");
    out.paired = vs && *vs;
    const std::vector<std::string> here =
        out.paired ? copies.of(program) : std::vector<std::string>{program};
    const std::vector<std::string> there = out.paired ? copies.of(vs) : std::vector<std::string>{};
    size_t pairs = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < here.size(); ++k) {
            ImageRun b;
            const bool thereFirst = out.paired && pairs++ % 2 == 1;
            if (thereFirst) b = run(there[k]);
            const ImageRun r = run(here[k]);
            if (!r.ok) {
                state.SkipWithError((std::string(missing) + ":\n" + r.output).c_str());
                return false;
            }
            if (sameEveryRun && out.instructions && r.instructions != out.instructions) {
                state.SkipWithError("instruction counts differ between runs");
                return false;
            }
            out.instructions = r.instructions;
            out.mips.push_back(r.mips);
            if (!out.paired) continue;
            if (!thereFirst) b = run(there[k]);
            if (!b.ok) {
                state.SkipWithError(
                    (std::string(missing) + " from " + vs + ":\n" + b.output).c_str());
                return false;
            }
            if (b.instructions != r.instructions) {
                state.SkipWithError(
                    ("instruction counts differ: " + std::to_string(r.instructions) + " here, " +
                     std::to_string(b.instructions) + " there")
                        .c_str());
                return false;
            }
            out.vsMips.push_back(b.mips);
        }
    }
    return true;
}

}  // namespace benchcopies
