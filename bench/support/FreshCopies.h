// Fresh copies of a program for a bench that pairs two trees: byte-identical copies of a
// program ran one workload up to 1.36x apart depending on which copy of the file was mapped, so
// a tree-against-tree figure from one file each can carry that error. Each program is copied
// to QN_BENCH_COPIES fresh files (at least 2), made once per process and removed at its end;
// the bench runs every copy and quotes the median. (The processor's test platform links the
// core model in: the program is the whole of it. The board's program loads the core-model
// library from beside itself: ofWith copies it into a fresh directory of its own with the
// files it names, taken from beside the program.)
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace benchcopies {

class FreshCopies {
  public:
    ~FreshCopies() {
        for (auto& [from, files] : made_)
            for (const std::string& f : files) std::filesystem::remove(f);
        for (const std::string& d : dirs_) std::filesystem::remove_all(d);
    }
    // The copies of `program`, made on first use.
    const std::vector<std::string>& of(const std::string& program) {
        std::vector<std::string>& files = made_[program];
        if (!files.empty()) return files;
        const char* n = std::getenv("QN_BENCH_COPIES");
        const int count = std::max(2, n ? std::atoi(n) : 2);
        for (int k = 0; k < count; ++k) {
            const std::string to = std::filesystem::temp_directory_path().string() +
                                   "/qn_bench_copy_" + std::to_string(getpid()) + "_" +
                                   std::to_string(made_.size()) + "_" + std::to_string(k);
            std::filesystem::copy_file(program, to,
                                       std::filesystem::copy_options::overwrite_existing);
            files.push_back(to);
        }
        return files;
    }

    // The copies of `program`, each in a fresh directory with a copy of each of `beside`
    // (file names in the program's directory), made on first use.
    const std::vector<std::string>& ofWith(const std::string& program,
                                           const std::vector<std::string>& beside) {
        std::vector<std::string>& files = made_[program];
        if (!files.empty()) return files;
        const std::filesystem::path from = std::filesystem::path(program).parent_path();
        const char* n = std::getenv("QN_BENCH_COPIES");
        const int count = std::max(2, n ? std::atoi(n) : 2);
        for (int k = 0; k < count; ++k) {
            const std::filesystem::path dir =
                std::filesystem::temp_directory_path() /
                ("qn_bench_copy_" + std::to_string(getpid()) + "_" + std::to_string(made_.size()) +
                 "_" + std::to_string(k));
            std::filesystem::create_directories(dir);
            dirs_.push_back(dir.string());
            const auto options = std::filesystem::copy_options::overwrite_existing;
            for (const std::string& f : beside)
                std::filesystem::copy_file(from / f, dir / f, options);
            const std::filesystem::path to = dir / std::filesystem::path(program).filename();
            std::filesystem::copy_file(program, to, options);
            files.push_back(to.string());
        }
        return files;
    }

  private:
    std::map<std::string, std::vector<std::string>> made_;
    std::vector<std::string> dirs_;  // ofWith's, removed with what is in them
};

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of a[k] / b[k]: two trees' figures taken run by run, each run beside its pair, so
// that a spell of load on the machine, which can slow a run 1.8x for seconds, falls on both of a
// pair; the medians of each tree's runs taken apart can each land in a different spell.
inline double medianRatio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        if (b[k] > 0) r.push_back(a[k] / b[k]);
    return median(r);
}

}  // namespace benchcopies
