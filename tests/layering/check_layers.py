#!/usr/bin/env python3
"""Checks that the product code's includes run one way: down the layers, or within one.

Every file below the product folders belongs to the layer of the longest folder of LAYERS that
holds it; a file in none of them is an error too, so that a new folder gets its place here.
Every #include "..." of such a file must name a file of its own layer or of a lower one.

    check_layers.py [--root DIR]      exit status 0 when every include runs down, 1 otherwise
"""
import argparse
import os
import re
import sys

# The layers, lowest first: (number, name, folders). An area may include only areas at or
# below its own.
LAYERS = [
    (1, "host", ["host"]),
    (2, "checkpoint", ["framework/checkpoint"]),
    (2, "CPI class descriptions", ["analysis/cpi"]),
    (3, "Orvi protocol core", ["debug/orvi/core"]),
    (4, "framework", ["framework/tq", "framework/skiv", "framework/pv", "framework/cache"]),
    (5, "models", ["platform", "components", "coremodel"]),
    (5, "analysis plug-ins", ["analysis/plugins"]),
    (6, "Orvi debug server", ["debug/orvi"]),
    (7, "runtime", ["runtime"]),
    (8, "remote SKIV server", ["debug/skiv", "debug/skivlog"]),
    (9, "program entry", ["runtime/main"]),
]

# Where the product code lives (tests, benchmarks and fuzz targets are not checked).
PRODUCT_ROOTS = ["host", "analysis", "framework", "debug", "platform", "components", "coremodel", "runtime"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The (number, name) of the layer that holds a path from the project root, or None."""
    best = None
    for number, name, folders in LAYERS:
        for folder in folders:
            if path.startswith(folder + "/") and (best is None or len(folder) > best[0]):
                best = (len(folder), number, name)
    return None if best is None else (best[1], best[2])


def product_files(root):
    for top in PRODUCT_ROOTS:
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def describe(layer):
    return "layer %d (%s)" % layer


def check(root):
    """The faults found, one text each: FILE:LINE: what is wrong."""
    faults = []
    for path in product_files(root):
        own = layer_of(path)
        if own is None:
            faults.append("%s: in no layer (give its folder a layer in %s)"
                          % (path, os.path.basename(__file__)))
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                theirs = layer_of(target)
                if theirs is None:
                    faults.append('%s:%d: includes "%s", which is in no layer'
                                  % (path, number, target))
                elif theirs[0] > own[0]:
                    faults.append('%s:%d: includes "%s" of %s, above its own %s'
                                  % (path, number, target, describe(theirs), describe(own)))
    return faults


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."),
                        help="the project root (default: two folders up from this script)")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print("check_layers: %d include(s) against the layers" % len(faults))
        return 1
    print("check_layers: every include runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
