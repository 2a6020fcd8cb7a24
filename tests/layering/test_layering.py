#!/usr/bin/env python3
"""The layering check on the project's own tree, and on trees where one include runs up."""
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


def run_checker(root):
    result = subprocess.run([sys.executable, CHECKER, "--root", root],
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
            self.assertIn('%s:%d: includes "runtime/engine/SimulationEngine.h" of layer 7 '
                          "(runtime), above its own layer 1 (host)" % (victim, line), output)
            self.assertIn("1 include(s) against the layers", output)


class Rules(unittest.TestCase):
    # (including file, included file, the fault's text or None when the include is allowed)
    CASES = [
        ("framework/tq/port/A.h", "host/B.h", None),
        ("framework/pv/bus/A.h", "framework/tq/port/B.h", None),
        ("framework/tq/plugin/A.cpp", "debug/orvi/core/B.h", None),
        ("debug/orvi/transport/A.cpp", "platform/B.h", None),
        ("runtime/main/A.cpp", "debug/skiv/B.h", None),
        ("framework/checkpoint/A.cpp", "framework/skiv/B.h",
         'framework/checkpoint/A.cpp:1: includes "framework/skiv/B.h" of layer 4 (framework), '
         "above its own layer 2 (checkpoint)"),
        ("debug/orvi/core/A.h", "debug/orvi/B.h",
         'debug/orvi/core/A.h:1: includes "debug/orvi/B.h" of layer 6 (Orvi debug server), '
         "above its own layer 3 (Orvi protocol core)"),
        ("coremodel/A.cpp", "debug/orvi/services/B.h",
         'coremodel/A.cpp:1: includes "debug/orvi/services/B.h" of layer 6 (Orvi debug server), '
         "above its own layer 5 (models)"),
        ("debug/skiv/A.cpp", "runtime/main/B.h",
         'debug/skiv/A.cpp:1: includes "runtime/main/B.h" of layer 9 (program entry), '
         "above its own layer 8 (remote SKIV server)"),
        ("analysis/cpi/A.cpp", "host/B.h", None),
        ("analysis/cpi/A.cpp", "framework/tq/B.h",
         'analysis/cpi/A.cpp:1: includes "framework/tq/B.h" of layer 4 (framework), '
         "above its own layer 2 (CPI class descriptions)"),
        ("host/A.h", "tests/support/B.h",
         'host/A.h:1: includes "tests/support/B.h", which is in no layer'),
        ("framework/elsewhere/A.h", "host/B.h",
         "framework/elsewhere/A.h: in no layer (give its folder a layer in check_layers.py)"),
    ]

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
