// The core-model loader against stand-in libraries, each run in a process of its own (the
// library's handle lives as long as the process). The stand-ins are found by the search's
// last step, the bare name: their directory is on the library path, and nothing of that name
// lies beside the probe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace test_loader {

std::string libraryDir(const std::string& kind) {
    return std::string(QN_CORE_LOADER_TEST_LIBS) + "/" + kind;
}

// The probe's transcript with the stand-in of `kind` on the library path.
std::string probe(const std::string& kind, const std::vector<std::string>& steps,
                  const std::string& program = QN_CORE_LOADER_PROBE) {
    std::map<std::string, std::string> env = {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                                              {"TARVEX_DISABLE_VERSIONCHECK", ""}};
    if (!kind.empty()) env["LD_LIBRARY_PATH"] = libraryDir(kind);
    qntest::ProgramResult r = qntest::runProgram(program, steps, env);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return r.out;
}

const std::string kMismatch =
    "error [Version mismatch between model and core. Expected: 11.8.59 found: 11.9.0\\n]\n";

TEST(CoreModelLoader, OnlyAnOverrideOfExactlyOneAcceptsAnotherVersion) {
    // One process: the version check and the variable are read again on every request.
    EXPECT_EQ(probe("newer",
                    {"get", "ZYL_QXEv8M", "env",   "0",   "get",        "ZYL_QXEv8M", "env", "yes",
                     "get", "ZYL_QXEv8M", "env",   "11",  "get",        "ZYL_QXEv8M", "env", "1 ",
                     "get", "ZYL_QXEv8M", "env",   "",    "get",        "ZYL_QXEv8M", "env", "1",
                     "get", "ZYL_QXEv8M", "noenv", "get", "ZYL_QXEv8M", "makes"}),
              kMismatch + kMismatch + kMismatch + kMismatch + kMismatch + kMismatch + "factory\n" +
                  kMismatch + "makes 1\n");
}

TEST(CoreModelLoader, TheBuiltVersionIsAcceptedWhateverTheVariableHolds) {
    EXPECT_EQ(probe("good", {"get", "ZYL_QXEv8M", "env", "0", "get", "ZYL_QXEv8M", "env", "1",
                             "get", "ZYL_QXEv8M", "makes"}),
              "factory\nfactory\nfactory\nmakes 3\n");
}

TEST(CoreModelLoader, MissingExportsAreRefusedInOrder) {
    // No version function: refused before the factory function is looked for, override or not.
    const std::string noVersion = "error [Couldn't find JXModel version function in DLL.\\n]\n";
    EXPECT_EQ(probe("noversion", {"get", "ZYL_QXEv8M", "env", "1", "get", "ZYL_QXEv8M"}),
              noVersion + noVersion);
    // The library stays loaded after the refusal; the next request fails the same way.
    EXPECT_EQ(probe("nofactory", {"get", "ZYL_QXEv8M", "handle", "get", "ZYL_QXEv8M", "handle"}),
              "error [Couldn't find JXModel core factory function in DLL.\\n]\nhandle\n"
              "error [Couldn't find JXModel core factory function in DLL.\\n]\n"
              "same handle\n");
}

TEST(CoreModelLoader, FactoryRefusalsCarryTheLibrarysText) {
    EXPECT_EQ(probe("good", {"get", "fail-empty", "get", "fail-text", "get", "null", "makes"}),
              "error []\nerror [no such model\\n]\n"
              "error [Couldn't instantiate factory from DLL.\\n]\nmakes 3\n");
}

TEST(CoreModelLoader, InstantiateHandsOverTheComponentOrTheLibrarysRefusal) {
    EXPECT_EQ(probe("good", {"get", "ZYL_QXEv8M", "inst", "cpu0", "inst", "fail", "inst", "null"}),
              "factory\ncomponent\nerror [cannot build fail\\n]\n"
              "error [Couldn't instantiate JXModel core from DLL.\\n]\n");
}

TEST(CoreModelLoader, EntriesTakeTheirNamesFromTheTargetRecords) {
    // A null entry from the library is left out rather than read.
    EXPECT_EQ(probe("good",
                    {"get", "ZYL_QXEv8M", "list", "get", "empty", "list", "get", "holes", "list"}),
              "factory\ncount 2\n"
              "entry '' TestCore 2 first found\n"
              "entry 'core.sub' TestSub 1 second found\n"
              "past end null\n"
              "factory\ncount 0\npast end null\n"
              "factory\ncount 1\n"
              "entry 'core.sub' TestSub 1 second found\n"
              "past end null\n");
}

TEST(CoreModelLoader, TwoGettersLoadOnceAndMakeTwoFactories) {
    // The first release of each deletes its library factory.
    EXPECT_EQ(probe("good", {"get", "ZYL_QXEv8M", "handle", "get", "DebugAccessPort", "distinct",
                             "handle", "makes", "release", "release"}),
              "factory\nhandle\nfactory\ndistinct\nsame handle\nmakes 2\nalive 1\nalive 0\n");
}

TEST(CoreModelLoader, AFailedSearchIsRepeatedByTheNextRequest) {
    // A copy of the probe in a directory of its own: nothing is found at first, then the
    // library is put beside it and the next request finds it there. Once loaded it is not
    // searched for again: a request after the file is gone still gets its factory.
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("core_loader_retry_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path copy = dir / "probe";
    std::filesystem::copy_file(QN_CORE_LOADER_PROBE, copy,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string good = libraryDir("good") + "/zyljxmodel.so";
    const std::string out = probe("",
                                  {"get", "ZYL_QXEv8M", "install", good, "get", "ZYL_QXEv8M",
                                   "remove", "get", "ZYL_QXEv8M", "makes"},
                                  copy.string());
    std::filesystem::remove_all(dir);

    // The search log: one line for each place, with the host's reason.
    const std::string beside = (dir / "zyljxmodel.so").string();
    const std::string expected =
        "error [" + beside + ": cannot open shared object file: No such file or directory\\n" +
        beside + ": cannot open shared object file: No such file or directory\\n" +
        "zyljxmodel.so: cannot open shared object file: No such file or directory\\n]\n" +
        "installed\nfactory\nremoved\nfactory\nmakes 2\n";
    EXPECT_EQ(out, expected);
}

}  // namespace test_loader
