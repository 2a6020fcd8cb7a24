#!/usr/bin/env python3
"""The layering check on the project's own tree, and on trees where one include or one library
dependence runs up or in a circle."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
CHECKER = os.path.join(HERE, "check_layers.py")
sys.path.insert(0, HERE)
import check_layers  # noqa: E402


def run_checker(root, *extra):
    result = subprocess.run([sys.executable, CHECKER, "--root", root, *extra],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as out:
        out.write(text)


class ProjectTree(unittest.TestCase):
    def test_every_include_runs_down(self):
        code, output = run_checker(ROOT)
        self.assertEqual(code, 0, output)

    def test_one_upward_include_in_the_real_tree_fails(self):
        # A copy of the product code with one line added to a host file: the engine's header.
        with tempfile.TemporaryDirectory() as root:
            for top in check_layers.PRODUCT_ROOTS:
                if os.path.isdir(os.path.join(ROOT, top)):
                    shutil.copytree(os.path.join(ROOT, top), os.path.join(root, top))
            victim = "host/HostSync.h"
            with open(os.path.join(root, victim)) as text:
                line = len(text.readlines()) + 1
            with open(os.path.join(root, victim), "a") as text:
                text.write('#include "runtime/engine/SimulationEngine.h"\n')
            code, output = run_checker(root)
            self.assertEqual(code, 1, output)
            self.assertIn('%s:%d: includes "runtime/engine/SimulationEngine.h" of layer 9 '
                          "(runtime), above its own layer 1 (host)" % (victim, line), output)
            # The upward include makes host/ and runtime/ lean on each other, too.
            self.assertIn("host/ and runtime/ include each other (host/HostSync.h includes "
                          "runtime/engine/SimulationEngine.h;", output)
            self.assertIn("2 include(s) against the layers", output)


def copy_product_tree(root):
    for top in check_layers.PRODUCT_ROOTS:
        if os.path.isdir(os.path.join(ROOT, top)):
            shutil.copytree(os.path.join(ROOT, top), os.path.join(root, top),
                            ignore=shutil.ignore_patterns("build"))


def replace_in(root, path, old, new):
    full = os.path.join(root, path)
    with open(full) as text:
        content = text.read()
    assert old in content, (path, old)
    with open(full, "w") as text:
        text.write(content.replace(old, new, 1))


HAVE_TOOLS = all(shutil.which(tool) for tool in ("cc", "ar", "nm"))
HAVE_CXX_TOOLS = HAVE_TOOLS and all(shutil.which(tool) for tool in ("c++", "c++filt"))


def build_libraries(root, libraries, source="x.c"):
    """Writes each (folder, C or C++ text, archive name) to the source file named, compiles it
    and archives it below root/build, as the project's build lays its libraries out; returns the
    build folder."""
    build = os.path.join(root, "build")
    compiler = "c++" if source.endswith(".cpp") else "cc"
    for folder, text, library in libraries:
        write(root, folder + "/" + source, text)
        out = os.path.join(build, folder)
        os.makedirs(out)
        subprocess.run([compiler, "-I", root, "-c", os.path.join(root, folder, source), "-o",
                        os.path.join(out, "x.o")], check=True)
        subprocess.run(["ar", "rcs", os.path.join(out, library), os.path.join(out, "x.o")],
                       check=True)
    return build


class Libraries(unittest.TestCase):
    def test_the_built_libraries_take_symbols_only_from_their_deps(self):
        build = os.environ.get("QN_BUILD_DIR")
        if not build:
            self.skipTest("QN_BUILD_DIR names no build folder")
        code, output = run_checker(ROOT, "--build", build)
        self.assertEqual(code, 0, output)

    def test_an_upward_and_a_circular_dependence_in_the_real_tree_fail(self):
        # (CMakeLists.txt, its DEPS text, the planted one, a text of the fault)
        cases = [
            # The checkpoint objects made to depend on the engine: up (and round through it).
            ("framework/checkpoint/CMakeLists.txt", "DEPS qn_host", "DEPS qn_host qn_engine",
             r"framework/checkpoint/CMakeLists.txt: qn_checkpoint of layer 2 \(checkpoint\) "
             r"depends on qn_engine of layer 9 \(runtime\), above it"),
            # The component framework made to depend on the bus framework, of the same layer,
            # which depends on it: a circle.
            ("framework/tq/CMakeLists.txt", "DEPS ", "DEPS qn_pv ",
             r"framework/pv/CMakeLists.txt: the libraries depend on each other in a circle: "
             r"qn_tq -> qn_pv -> qn_tq\n"),
        ]
        for path, old, new, fault in cases:
            with self.subTest(planted=new), tempfile.TemporaryDirectory() as root:
                copy_product_tree(root)
                replace_in(root, path, old, new)
                code, output = run_checker(root)
                self.assertEqual(code, 1, output)
                self.assertRegex(output, fault)

    def test_a_symbol_taken_from_a_library_not_depended_on_fails(self):
        # Two libraries built for the test: the host layer's calls a function of the framework's,
        # which it does not (and may not) depend on; the framework's own call down is fine. A
        # weak reference (the host's library links without the function) is a use all the same.
        if not HAVE_TOOLS:
            self.skipTest("no cc, ar or nm")
        cases = [
            ("a call", "int tq_up(void);\nint host_down(void) { return tq_up(); }\n"),
            ("a weak reference", "int tq_up(void) __attribute__((weak));\n"
                                 "int host_down(void) { return tq_up ? tq_up() : 0; }\n"),
        ]
        for what, host_code in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                write(root, "host/CMakeLists.txt", "qn_area_library(qn_host)\n")
                write(root, "framework/tq/CMakeLists.txt",
                      "qn_area_library(qn_tq DEPS qn_host)\n")
                build = build_libraries(root, (
                    ("host", host_code, "libqn_host.a"),
                    ("framework/tq", "int host_down(void);\nint tq_up(void) { return 1; }\n"
                     "int tq_other(void) { return host_down(); }\n", "libqn_tq.a")))
                code, output = run_checker(root, "--build", build)
                self.assertEqual(code, 1, output)
                self.assertIn("host: qn_host uses 1 symbol(s) of qn_tq, which is not among its "
                              "DEPS (e.g. tq_up)", output)
                self.assertIn("1 library dependence(s) against the layers", output)


class MethodPlaces(unittest.TestCase):
    def test_a_method_defined_above_its_class_fails(self):
        # A class of the protocol core whose second method the debug server's library defines:
        # its callers, which may be as low as the class, reach the debug server unseen. The
        # debug server's own class, and a class of the same name as the protocol core's in a
        # file of the debug server (whichever the method belongs to), are its own.
        if not HAVE_CXX_TOOLS:
            self.skipTest("no c++, c++filt, ar or nm")
        with tempfile.TemporaryDirectory() as root:
            write(root, "protocol/orvi/CMakeLists.txt", "qn_area_library(qn_orvi_core)\n")
            write(root, "debug/orvi/CMakeLists.txt",
                  "qn_area_library(qn_orvi DEPS qn_orvi_core)\n")
            write(root, "protocol/orvi/Holder.h",
                  "namespace p {\nstruct Holder {\n    int low();\n    int high();\n};\n"
                  "class Shared {\n  public:\n    int f();\n};\n}  // namespace p\n")
            write(root, "debug/orvi/Own.h",
                  "namespace d {\nstruct Base {};\nclass Own final : public Base {\n  public:\n"
                  "    int f();\n};\nstruct Shared {\n    int g();\n};\n}  // namespace d\n")
            build = build_libraries(root, (
                ("protocol/orvi", '#include "protocol/orvi/Holder.h"\n'
                                  "int p::Holder::low() { return 1; }\n"
                                  "int p::Shared::f() { return 2; }\n", "libqn_orvi_core.a"),
                ("debug/orvi", '#include "protocol/orvi/Holder.h"\n#include "debug/orvi/Own.h"\n'
                               "int p::Holder::high() { return low() + 1; }\n"
                               "int d::Own::f() { return 3; }\n"
                               "int d::Shared::g() { return 4; }\n", "libqn_orvi.a")),
                source="x.cpp")
            code, output = run_checker(root, "--build", build)
            self.assertEqual(code, 1, output)
            self.assertIn("debug/orvi: qn_orvi defines 1 method(s) of Holder, a class of layer 3 "
                          "below its own layer 8 (Orvi debug server) (e.g. p::Holder::high())",
                          output)
            self.assertIn("1 library dependence(s) against the layers", output)

    def test_the_class_of_a_member_function_is_read_from_its_name(self):
        # (demangled name, the class it is a member of, or None)
        cases = [
            ("orvi::r0master::OrviInstanceServices::addRegister(std::string const&, unsigned "
             "long)", "OrviInstanceServices"),
            ("ns::Outer::Inner::f() const", "Inner"),
            ("ns::Table<int, std::less<int> >::operator<(ns::Table<int> const&) const", "Table"),
            ("ns::Stream::operator<<(int)", "Stream"),
            ("ns::Stream::operator()(int)", "Stream"),
            ("non-virtual thunk to ns::Impl::call()", "Impl"),
            ("ns::(anonymous namespace)::Local::run()", "Local"),
            ("ns::Owner::run()::{lambda(int)#1}::operator()(int) const", "Owner"),
            ("free_function(int)", None),
            ("(anonymous namespace)::helper()", None),
        ]
        for name, owner in cases:
            with self.subTest(name):
                self.assertEqual(check_layers.method_class(name), owner)


class UnneededDeps(unittest.TestCase):
    def test_a_dependence_that_gives_no_symbol_fails(self):
        # The framework's library declares the host's but takes nothing from it; a second one
        # declares a library kept for its entry points, which is allowed.
        if not HAVE_TOOLS:
            self.skipTest("no cc, ar or nm")
        with tempfile.TemporaryDirectory() as root:
            write(root, "host/CMakeLists.txt", "qn_area_library(qn_host)\n")
            write(root, "framework/tq/CMakeLists.txt", "qn_area_library(qn_tq DEPS qn_host)\n")
            write(root, "devices/window/CMakeLists.txt",
                  "qn_area_library(qn_window)\n"
                  'target_link_options(qn_window INTERFACE "LINKER:--undefined=entry")\n')
            write(root, "platform/CMakeLists.txt",
                  "qn_area_library(qn_board DEPS qn_window)\n")
            build = build_libraries(root, (
                ("host", "int host_thing(void) { return 1; }\n", "libqn_host.a"),
                ("framework/tq", "int tq_thing(void) { return 2; }\n", "libqn_tq.a"),
                ("devices/window", "int entry(void) { return 3; }\n", "libqn_window.a"),
                ("platform", "int platform_thing(void) { return 4; }\n", "libqn_board.a")))
            code, output = run_checker(root, "--build", build)
            self.assertEqual(code, 1, output)
            self.assertIn("framework/tq/CMakeLists.txt: qn_tq declares DEPS qn_host but takes no "
                          "symbol of it", output)
            self.assertIn("1 library dependence(s) against the layers", output)


class Folders(unittest.TestCase):
    def test_a_layer_inside_another_layers_folder_fails(self):
        self.assertEqual(check_layers.nested_layers(check_layers.LAYERS), [])
        nested = check_layers.LAYERS + [(11, "program entry", ["runtime/main"])]
        self.assertEqual(check_layers.nested_layers(nested),
                         ["runtime/main/: layer 11 (program entry) inside runtime/ of layer 9 "
                          "(runtime) (give it a folder of its own)"])


class AreaFolders(unittest.TestCase):
    def test_an_include_of_a_folder_not_below_fails(self):
        # A copy of the cache engine where the line store includes the engine (above it), the
        # traffic includes the snoops (beside it), and a file sits outside the folders.
        with tempfile.TemporaryDirectory() as root:
            copy_product_tree(root)
            area = os.path.join(root, "framework", "cache")
            with open(os.path.join(area, "store", "TagAndDataRam.h"), "a") as f:
                f.write('#include "framework/cache/engine/GCache.h"\n')
            with open(os.path.join(area, "traffic", "GCacheTraffic.cpp"), "a") as f:
                f.write('#include "framework/cache/coherence/Snoops.h"\n')
            write(root, "framework/cache/Loose.h", "#pragma once\n")
            faults = check_layers.area_folder_faults(root, check_layers.AREA_FOLDERS)
            self.assertEqual(len(faults), 3, faults)
            self.assertIn("framework/cache/Loose.h: in no folder of framework/cache", faults[0])
            self.assertRegex(faults[1], r'^framework/cache/store/TagAndDataRam.h:\d+: includes '
                             r'"framework/cache/engine/GCache.h" of engine/, which is not below '
                             r'store/$')
            self.assertRegex(faults[2], r'^framework/cache/traffic/GCacheTraffic.cpp:\d+: '
                             r'includes "framework/cache/coherence/Snoops.h" of coherence/, '
                             r'which is not below traffic/$')
        self.assertEqual(check_layers.area_folder_faults(ROOT, check_layers.AREA_FOLDERS), [])


class AreaSymbols(unittest.TestCase):
    # An area of four folders built for the test: store (rank 3) below engine (5) below traffic
    # and coherence (both 7). Each case adds one file's code to the library of the cache area.
    AREA = [("framework/cache", [(3, "store", ""), (5, "engine", ""), (7, "traffic", ""),
                                 (7, "coherence", "")])]
    BASE = [
        ("store/Ram.cpp", "namespace cache { int ram_read() { return 1; } }\n"),
        ("engine/Core.cpp", "namespace cache { int ram_read();\n"
                            "int core_find() { return ram_read(); } }\n"),
        ("traffic/Reads.cpp", "namespace cache { int core_find();\n"
                              "int traffic_read() { return core_find(); } }\n"),
    ]
    # (what, added files, known calls, known classes, the faults)
    CASES = [
        ("calls down only", [], [], [], []),
        ("a call beside", [("coherence/Snoops.cpp", "namespace cache { int traffic_read();\n"
                            "int snoop() { return traffic_read(); } }\n")], [], [],
         ["framework/cache/coherence/ calls cache::traffic_read() of traffic/, which is not "
          "below it"]),
        ("a call up", [("store/Tags.cpp", "namespace cache { int core_find();\n"
                        "int tags() { return core_find(); } }\n")], [], [],
         ["framework/cache/store/ calls cache::core_find() of engine/, which is not below it"]),
        ("a known call beside", [("coherence/Snoops.cpp", "namespace cache { int traffic_read();\n"
                                  "int snoop() { return traffic_read(); } }\n")],
         [("framework/cache", "coherence", "traffic", "cache::traffic_read")], [], []),
        ("a known call no longer made", [],
         [("framework/cache", "coherence", "traffic", "cache::traffic_read")], [],
         ["framework/cache/coherence/ no longer calls cache::traffic_read of traffic/: drop it "
          "from KNOWN_FOLDER_CALLS"]),
        ("a class in two folders",
         [("engine/Split.cpp", "namespace cache { struct core { int a(); int b(); };\n"
                               "int core::a() { return 1; } }\n"),
          ("traffic/Split2.cpp", "namespace cache { struct core { int a(); int b(); };\n"
                                 "int core::b() { return a(); } }\n")], [], [],
         ["framework/cache: the methods of cache::core are defined in more than one folder: "
          "engine, traffic"]),
        ("a known class in two folders",
         [("engine/Split.cpp", "namespace cache { struct core { int a(); int b(); };\n"
                               "int core::a() { return 1; } }\n"),
          ("traffic/Split2.cpp", "namespace cache { struct core { int a(); int b(); };\n"
                                 "int core::b() { return a(); } }\n")],
         [], [("framework/cache", "cache::core")], []),
        ("a known class in one folder", [], [], [("framework/cache", "cache::core")],
         ["framework/cache: cache::core has its methods in one folder now: drop it from "
          "KNOWN_SPLIT_CLASSES"]),
    ]

    def test_a_call_beside_or_up_and_a_class_in_two_folders_fail(self):
        compiler = shutil.which("c++")
        if not compiler or not HAVE_TOOLS:
            self.skipTest("no c++, ar or nm")
        for what, added, known_calls, known_classes, expected in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                write(root, "framework/cache/CMakeLists.txt", "qn_area_library(qn_cache)\n")
                out = os.path.join(root, "build", "framework", "cache")
                os.makedirs(out)
                members = []
                for path, text in self.BASE + added:
                    write(root, "framework/cache/" + path, text)
                    member = os.path.join(out, os.path.basename(path) + ".o")
                    subprocess.run([compiler, "-c", os.path.join(root, "framework/cache", path),
                                    "-o", member], check=True)
                    members.append(member)
                subprocess.run(["ar", "rcs", os.path.join(out, "libqn_cache.a")] + members,
                               check=True)
                faults, _ = check_layers.area_symbol_faults(
                    root, os.path.join(root, "build"), self.AREA, known_calls, known_classes)
                self.assertEqual(faults, expected)

    def test_the_built_cache_calls_down_but_for_the_known_calls(self):
        build = os.environ.get("QN_BUILD_DIR")
        if not build:
            self.skipTest("QN_BUILD_DIR names no build folder")
        faults, _ = check_layers.area_symbol_faults(ROOT, build)
        self.assertEqual(faults, [])


class Rules(unittest.TestCase):
    # (including file, included file, the fault's text or None when the include is allowed)
    CASES = [
        ("framework/tq/port/A.h", "host/B.h", None),
        ("framework/pv/bus/A.h", "framework/tq/port/B.h", None),
        ("framework/tq/plugin/A.cpp", "protocol/orvi/B.h", None),
        ("debug/orvi/transport/A.cpp", "platform/B.h", None),
        ("program/A.cpp", "remote/skiv/B.h", None),
        ("framework/checkpoint/A.cpp", "framework/skiv/B.h",
         'framework/checkpoint/A.cpp:1: includes "framework/skiv/B.h" of layer 4 (framework), '
         "above its own layer 2 (checkpoint)"),
        ("protocol/orvi/A.h", "debug/orvi/B.h",
         'protocol/orvi/A.h:1: includes "debug/orvi/B.h" of layer 8 (Orvi debug server), '
         "above its own layer 3 (Orvi protocol core)"),
        ("coremodel/A.cpp", "debug/orvi/services/B.h",
         'coremodel/A.cpp:1: includes "debug/orvi/services/B.h" of layer 8 (Orvi debug server), '
         "above its own layer 5 (models)"),
        ("remote/skiv/A.cpp", "program/B.h",
         'remote/skiv/A.cpp:1: includes "program/B.h" of layer 11 (program entry), '
         "above its own layer 10 (remote SKIV server)"),
        ("analysis/cpi/A.cpp", "host/B.h", None),
        ("analysis/cpi/A.cpp", "framework/tq/B.h",
         'analysis/cpi/A.cpp:1: includes "framework/tq/B.h" of layer 4 (framework), '
         "above its own layer 2 (CPI class descriptions)"),
        ("host/A.h", "tests/support/B.h",
         'host/A.h:1: includes "tests/support/B.h", which is in no layer'),
        ("framework/elsewhere/A.h", "host/B.h",
         "framework/elsewhere/A.h: in no layer (give its folder a layer in check_layers.py)"),
    ]

    def test_a_new_top_level_folder_of_sources_must_get_its_place(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "host/A.h", "// host\n")
            write(root, "tests/t.cpp", "// a test\n")
            write(root, "build-x/gen.cpp", "// generated\n")
            write(root, "gadgets/deep/G.cpp", '#include "host/A.h"\n')
            self.assertEqual(check_layers.check(root),
                             ["gadgets/: C++ sources in a folder that is neither product code nor "
                              "one of tests, bench, fuzz, examples, cmake, scripts, docs (give it "
                              "its place in check_layers.py)"])

    def test_two_top_level_folders_that_include_each_other_fail(self):
        # The models and the processor model share a layer: each may include the other's files
        # by the layers, but not both ways.
        with tempfile.TemporaryDirectory() as root:
            write(root, "models/timers/A.h", '#include "coremodel/B.h"\n')
            write(root, "coremodel/B.h", '#include "models/timers/C.h"\n')
            write(root, "models/timers/C.h", "// C\n")
            self.assertEqual(check_layers.check(root),
                             ["coremodel/ and models/ include each other (coremodel/B.h includes "
                              "models/timers/C.h; models/timers/A.h includes coremodel/B.h)"])
            write(root, "coremodel/B.h", "// B\n")
            self.assertEqual(check_layers.check(root), [])

    def test_a_product_folder_named_like_a_top_level_folder_fails(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "models/serial/A.h", "// A\n")
            write(root, "platform/models/B.h", "// B\n")
            write(root, "devices/tests/C.h", "// C\n")
            self.assertEqual(check_layers.check(root), [
                "devices/tests/: a folder named like the top-level tests/ (name it for what it "
                "holds)",
                "platform/models/: a folder named like the top-level models/ (name it for what it "
                "holds)"])

    def test_cases(self):
        for including, included, fault in self.CASES:
            with self.subTest(including=including, included=included):
                with tempfile.TemporaryDirectory() as root:
                    write(root, including, '#include "%s"\n' % included)
                    write(root, included, "// included\n")
                    faults = [f for f in check_layers.check(root) if f.startswith(including)]
                    self.assertEqual(faults, [] if fault is None else [fault])


if __name__ == "__main__":
    unittest.main()
