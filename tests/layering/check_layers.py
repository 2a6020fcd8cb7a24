#!/usr/bin/env python3
"""Checks that the product code runs one way: down the layers, or within one.

Every file below the product folders belongs to the layer of the longest folder of LAYERS that
holds it; a file in none of them is an error too, so that a new folder gets its place here.
Every #include "..." of such a file must name a file of its own layer or of a lower one.

The libraries follow the same table: a product library (qn_*, declared in a CMakeLists.txt of the
product folders) has the layer of its folder, and the libraries it names after DEPS (or links
with target_link_libraries) must be of its own layer or a lower one, with no circle among them.
With --build, the static libraries of that build folder are read with nm as well: every symbol a
library takes from another product library must come from one it depends on (its DEPS and
theirs), so that a dependency left undeclared, up or sideways, is found too, and every library
it names after DEPS must give it a symbol (or keep entry points for a run-time lookup). A library
defines no member function of a class that only files of lower layers define: a class's methods
live at its own layer, so that its callers do not reach up through its header.

    check_layers.py [--root DIR] [--build DIR]
        exit status 0 when every include and library runs down, 1 otherwise
"""
import argparse
import os
import re
import subprocess
import sys

# The layers, lowest first: (number, name, folders). An area may include only areas at or
# below its own.
LAYERS = [
    (1, "host", ["host"]),
    (2, "checkpoint", ["framework/checkpoint"]),
    (2, "CPI class descriptions", ["analysis/cpi"]),
    (3, "Orvi protocol core", ["protocol/orvi"]),
    (4, "framework", ["framework/tq", "framework/skiv", "framework/pv", "framework/cache",
                      "framework/glue", "framework/scaffold", "framework/loader"]),
    (5, "models", ["models", "coremodel"]),
    (5, "analysis plug-ins", ["analysis/plugins"]),
    (6, "host devices", ["devices"]),
    (7, "board", ["platform"]),
    (8, "Orvi debug server", ["debug/orvi"]),
    (9, "runtime", ["runtime"]),
    (10, "remote SKIV server", ["remote"]),
    (11, "program entry", ["program"]),
]

# The folders inside an area, lowest first: a file may include, of its own area, only files of
# its own folder or of a lower one, so that no two folders depend on each other. (area, [(rank,
# folder, what it holds)]); a folder of the same rank as another is independent of it.
AREA_FOLDERS = [
    ("framework/cache", [
        (1, "records", "the records a cache passes: line data, pooled records, a transaction's "
                       "context, preloads"),
        (2, "print", "the records' printed forms and the verbosity"),
        (2, "settings", "the parameters and the configuration check"),
        (2, "ports", "the cache's ports"),
        (3, "store", "tags and line storage, with the exclusive monitor that marks lines, page "
                     "attributes, coherency domains"),
        (4, "exclusive", "the exclusive monitor of a cache whose state is not modelled"),
        (5, "state", "the engine's state: geometry, storage, hazards, phantom entries, counters, "
                     "the changes of an entry and the write of a line downstream"),
        (6, "trace", "the trace sources and the printers of the engine's records"),
        (7, "traffic", "the line traffic: lookup, victims, linefills, write-backs, the peers' "
                       "snoops, the non-snooping reads and writes and the checks on hits"),
        (8, "coherence", "snoops from below, debug accesses, coherent reads and writes"),
        (8, "maintenance", "the bus maintenance operations"),
        (8, "atomics", "far atomics, performed on the engine's lines with its line traffic"),
        (9, "requests", "an upstream request's entry and its dispatch to the mechanisms, "
                        "preloads"),
        (10, "engine", "the engine, its state composed with the mechanisms, and its assembly "
                       "from the parameters"),
        (11, "component", "the cache component: its assembly of the engine, the maintenance "
                         "port's server and the debug interface, which are handed the component"),
        (12, "mpam", "the MPAM cache: portions, monitors and its component"),
        (12, "plain", "the plain caches and their factories"),
    ]),
]

# Where the product code lives (tests, benchmarks and fuzz targets are not checked).
PRODUCT_ROOTS = ["host", "analysis", "protocol", "framework", "models", "coremodel", "devices",
                 "platform", "debug", "runtime", "remote", "program"]
# The top-level folders of C++ sources that are not product code. A top-level folder of C++
# sources in neither list is a fault, so that new product code cannot escape the check.
OTHER_ROOTS = ["tests", "bench", "fuzz", "examples", "cmake", "scripts", "docs"]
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


def unplaced_roots(root):
    """The top-level folders holding C++ sources that are neither product nor other folders."""
    found = []
    for top in sorted(os.listdir(root)):
        if (top.startswith(".") or top.startswith("build") or top in PRODUCT_ROOTS
                or top in OTHER_ROOTS or not os.path.isdir(os.path.join(root, top))):
            continue
        for _, _, files in os.walk(os.path.join(root, top)):
            if any(name.endswith(SOURCE_SUFFIXES) for name in files):
                found.append(top)
                break
    return found


def nested_layers(layers):
    """The faults of a layer's folder inside another layer's: each folder holds one layer, or
    its layers are folders of their own beside each other."""
    faults = []
    for number, name, folders in layers:
        for folder in folders:
            for outer_number, outer_name, outer_folders in layers:
                for outer in outer_folders:
                    if outer_number != number and folder.startswith(outer + "/"):
                        faults.append("%s/: %s inside %s/ of %s (give it a folder of its own)"
                                      % (folder, describe((number, name)), outer,
                                         describe((outer_number, outer_name))))
    return faults


def area_folder_faults(root, areas):
    """The faults of the folders inside an area: a file outside them, or an include of a folder
    that is not lower."""
    faults = []
    for area, folders in areas:
        rank = {folder: number for number, folder, _ in folders}
        base = os.path.join(root, area)
        for folder, _, files in sorted(os.walk(base)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                own = path[len(area) + 1:].split("/")[0] if "/" in path[len(area) + 1:] else None
                if own not in rank:
                    faults.append("%s: in no folder of %s (give it one in %s)"
                                  % (path, area, os.path.basename(__file__)))
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match or not match.group(1).startswith(area + "/"):
                            continue
                        theirs = match.group(1)[len(area) + 1:].split("/")[0]
                        if theirs == own:
                            continue
                        if theirs not in rank or rank[theirs] >= rank[own]:
                            faults.append('%s:%d: includes "%s" of %s/, which is not below %s/'
                                          % (path, number, match.group(1), theirs, own))
    return faults


def reused_top_names(root):
    """The faults of a product folder inside another that bears a top-level folder's name: one
    name, one place (tests/ mirrors the product's areas by design and is not product code)."""
    tops = set(PRODUCT_ROOTS) | set(OTHER_ROOTS)
    faults = []
    for top in PRODUCT_ROOTS:
        for folder, subfolders, _ in os.walk(os.path.join(root, top)):
            subfolders.sort()
            for name in subfolders:
                if name in tops:
                    faults.append("%s/: a folder named like the top-level %s/ (name it for what "
                                  "it holds)" % (os.path.relpath(os.path.join(folder, name), root)
                                                 .replace(os.sep, "/"), name))
    return faults


def mutual_tops(includes):
    """The faults of two top-level folders that include each other, from (from, to) pairs of
    files; each such pair is named once, with one include of each way."""
    way = {}
    for source, target in includes:
        a, b = source.split("/")[0], target.split("/")[0]
        if a != b:
            way.setdefault((a, b), (source, target))
    faults = []
    for (a, b), (source, target) in sorted(way.items()):
        if a < b and (b, a) in way:
            back = way[(b, a)]
            faults.append("%s/ and %s/ include each other (%s includes %s; %s includes %s)"
                          % (a, b, source, target, back[0], back[1]))
    return faults


def check(root):
    """The faults found, one text each: FILE:LINE: what is wrong."""
    faults = nested_layers(LAYERS)
    faults += reused_top_names(root)
    includes = []
    faults += area_folder_faults(root, AREA_FOLDERS)
    faults += ["%s/: C++ sources in a folder that is neither product code nor one of %s "
              "(give it its place in %s)" % (top, ", ".join(OTHER_ROOTS), os.path.basename(__file__))
              for top in unplaced_roots(root)]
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
                includes.append((path, target))
                theirs = layer_of(target)
                if theirs is None:
                    faults.append('%s:%d: includes "%s", which is in no layer'
                                  % (path, number, target))
                elif theirs[0] > own[0]:
                    faults.append('%s:%d: includes "%s" of %s, above its own %s'
                                  % (path, number, target, describe(theirs), describe(own)))
    return faults + mutual_tops(includes)


# A product library's declaration: qn_area_library(NAME [EXCLUDE ...] [DEPS ...]), or
# add_library(NAME ...) with target_link_libraries(NAME [PUBLIC|PRIVATE|INTERFACE] ...).
AREA_LIBRARY = re.compile(r"\bqn_area_library\(([^)]*)\)", re.S)
ADD_LIBRARY = re.compile(r"\badd_library\(\s*(qn_\w+)\s")
LINK_LIBRARIES = re.compile(r"\btarget_link_libraries\(\s*(qn_\w+)([^)]*)\)", re.S)
COMMENT = re.compile(r"#[^\n]*")


def product_libraries(root):
    """{library: (folder, [dependencies])} of every product library's CMakeLists.txt."""
    libraries = {}
    for top in PRODUCT_ROOTS:
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders.sort()
            if "CMakeLists.txt" not in files:
                continue
            rel = os.path.relpath(folder, root).replace(os.sep, "/")
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as text:
                cmake = COMMENT.sub("", text.read())
            for match in AREA_LIBRARY.finditer(cmake):
                words = match.group(1).split()
                deps, section = [], None
                for word in words[1:]:
                    if word in ("EXCLUDE", "DEPS"):
                        section = word
                    elif section == "DEPS":
                        deps.append(word)
                libraries[words[0]] = (rel, deps)
            for match in ADD_LIBRARY.finditer(cmake):
                libraries.setdefault(match.group(1), (rel, []))
            for match in LINK_LIBRARIES.finditer(cmake):
                if match.group(1) in libraries and libraries[match.group(1)][0] == rel:
                    words = [w for w in match.group(2).split()
                             if w not in ("PUBLIC", "PRIVATE", "INTERFACE")]
                    libraries[match.group(1)][1].extend(words)
    return libraries


def closure(libraries, name):
    """Every product library that name depends on, directly or through others."""
    seen, todo = set(), [name]
    while todo:
        for dep in libraries.get(todo.pop(), ("", []))[1]:
            if dep in libraries and dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def check_libraries(root):
    """The faults of the libraries' declared dependencies: upward ones and circles."""
    libraries = product_libraries(root)
    faults = []
    for name in sorted(libraries):
        folder, deps = libraries[name]
        own = layer_of(folder + "/CMakeLists.txt")
        if own is None:
            faults.append("%s/CMakeLists.txt: %s is in no layer" % (folder, name))
            continue
        for dep in deps:
            if dep not in libraries:
                continue
            theirs = layer_of(libraries[dep][0] + "/CMakeLists.txt")
            if theirs is not None and theirs[0] > own[0]:
                faults.append("%s/CMakeLists.txt: %s of %s depends on %s of %s, above it"
                              % (folder, name, describe(own), dep, describe(theirs)))
    # Circles: a depth-first walk that meets a library still on its path.
    state, path = {}, []

    def visit(name):
        state[name] = "open"
        path.append(name)
        for dep in libraries[name][1]:
            if dep not in libraries:
                continue
            if state.get(dep) == "open":
                circle = path[path.index(dep):] + [dep]
                faults.append("%s/CMakeLists.txt: the libraries depend on each other in a "
                              "circle: %s" % (libraries[name][0], " -> ".join(circle)))
            elif dep not in state:
                visit(dep)
        path.pop()
        state[name] = "done"

    for name in sorted(libraries):
        if name not in state:
            visit(name)
    return faults


def archive_symbols(path):
    """(defined, strongly defined, undefined, defined functions) symbols of a static library,
    from nm."""
    text = subprocess.run(["nm", "-P", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, check=False).stdout
    defined, strong, undefined, text_symbols = set(), set(), set(), set()
    for line in text.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(":"):
            continue
        symbol, kind = parts[0], parts[1]
        # A weak reference ("w", "v") is a use like any other: a library that names a symbol
        # weakly depends on whoever defines it, even though it links without.
        if kind in "Uwv":
            undefined.add(symbol)
        else:
            defined.add(symbol)
            if kind in "TDBR":
                strong.add(symbol)
            if kind == "T":
                text_symbols.add(symbol)
    return defined, strong, undefined - defined, text_symbols


def check_symbols(root, build):
    """The faults of the libraries' symbols: one taken from a library not depended on."""
    libraries = product_libraries(root)
    archives = {}
    for folder, subfolders, files in os.walk(build):
        subfolders[:] = sorted(d for d in subfolders if d not in ("tests", "bench", "fuzz"))
        for name in files:
            if name.startswith("lib") and name.endswith(".a") and name[3:-2] in libraries:
                archives[name[3:-2]] = os.path.join(folder, name)
    symbols = {name: archive_symbols(path) for name, path in archives.items()}
    owner = {}
    for name, (_, strong, _, _) in symbols.items():
        for symbol in strong:
            owner.setdefault(symbol, set()).add(name)
    faults = []
    for name in sorted(symbols):
        allowed = closure(libraries, name)
        taken = {}
        for symbol in symbols[name][2]:
            for other in owner.get(symbol, ()):
                if other != name and other not in allowed:
                    taken.setdefault(other, []).append(symbol)
        for other in sorted(taken):
            faults.append("%s: %s uses %d symbol(s) of %s, which is not among its DEPS (e.g. %s)"
                          % (libraries[name][0], name, len(taken[other]), other,
                             sorted(taken[other])[0]))
        # A declared dependence no symbol needs, unless the library is linked for entry points
        # that are found at run time (its link options keep them: LINKER:--undefined=).
        used = {other for symbol in symbols[name][2] for other in owner.get(symbol, ())}
        for dep in libraries[name][1]:
            if dep in symbols and dep not in used and not keeps_entry_points(root, libraries[dep][0]):
                faults.append("%s/CMakeLists.txt: %s declares DEPS %s but takes no symbol of it"
                              % (libraries[name][0], name, dep))
    return faults + check_method_places(root, libraries, symbols)


# A class's definition in a source file: "class NAME ... {" or "struct NAME ... {" (not an enum's,
# nor a declaration ahead of use).
CLASS_DEFINITION = re.compile(r"(?<!enum )\b(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\s*"
                              r"(?:final\s*)?(?:<[^;{}]*>\s*)?(?::[^;{}()]*)?\{")
OPERATOR_NAME = re.compile(r"operator(?:<<=|>>=|<<|>>|<=>|<=|>=|->\*|->|<|>|\(\))")


def class_layers(root):
    """{class name: {layer numbers of the files that define a class of that name}}."""
    layers = {}
    for path in product_files(root):
        own = layer_of(path)
        if own is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for match in CLASS_DEFINITION.finditer(text.read()):
                layers.setdefault(match.group(1), set()).add(own[0])
    return layers


def method_class(demangled):
    """The name of the class whose member a demangled function name is, or None (a free
    function, or a name this reading does not follow)."""
    name = demangled
    for prefix in ("non-virtual thunk to ", "virtual thunk to "):
        if name.startswith(prefix):
            name = name[len(prefix):]
    name = OPERATOR_NAME.sub("operator_", name.replace("(anonymous namespace)", "{anonymous}"))
    depth, end, parts, start = 0, len(name), [], 0
    for i, char in enumerate(name):
        if char == "<":
            depth += 1
        elif char == ">":
            depth -= 1
        elif depth == 0 and char == "(":
            end = i
            break
        elif depth == 0 and name.startswith("::", i) and i >= start:
            parts.append(name[start:i])
            start = i + 2
    if start > end or not parts:
        return None
    owner = parts[-1].split("<")[0]
    return owner if re.fullmatch(r"\w+", owner) else None


def demangled(symbols):
    """{mangled: demangled} of C++ symbols, through c++filt."""
    names = sorted(s for s in symbols if s.startswith("_Z"))
    if not names:
        return {}
    text = subprocess.run(["c++filt"], input="\n".join(names) + "\n", stdout=subprocess.PIPE,
                          text=True, check=False).stdout
    return dict(zip(names, text.splitlines()))


def check_method_places(root, libraries, symbols):
    """The faults of methods defined above their class: a library defines a member function of a
    class that only files of lower layers define, so that a caller of the class, which may stand
    as low as the class, reaches up the layers without an include showing it."""
    classes = class_layers(root)
    faults = []
    for name in sorted(symbols):
        own = layer_of(libraries[name][0] + "/CMakeLists.txt")
        if own is None:
            continue
        found = {}
        for mangled, text in demangled(symbols[name][3]).items():
            owner = method_class(text)
            layers = classes.get(owner)
            if layers and max(layers) < own[0]:
                found.setdefault(owner, []).append(text)
        for owner in sorted(found):
            faults.append("%s: %s defines %d method(s) of %s, a class of layer %d below its own "
                          "%s (e.g. %s)" % (libraries[name][0], name, len(found[owner]), owner,
                                            max(classes[owner]), describe(own),
                                            sorted(found[owner])[0]))
    return faults


# Calls between folders of an area that its ranks do not allow yet, each named as
# (area, calling folder, called folder, the symbol's name without its parameters): the check
# lists them as known and fails on any other, and on a listed one that is no longer made, so
# that the list only shrinks.
KNOWN_FOLDER_CALLS = []

# Classes whose methods are still defined in more than one folder of an area: (area, class).
KNOWN_SPLIT_CLASSES = []


def archive_members(path):
    """{member: [(symbol, kind)]} of a static library, demangled, from nm."""
    text = subprocess.run(["nm", "-P", "-A", "-C", path], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, check=False).stdout
    members = {}
    for line in text.splitlines():
        head, sep, rest = line.partition("]: ")
        if not sep or "[" not in head:
            continue
        words = rest.split()
        # "NAME KIND [VALUE SIZE]"; a demangled name may hold spaces, the kind is one letter.
        if len(words) >= 2 and words[-1] in ("U", "w", "v"):
            symbol, kind = " ".join(words[:-1]), words[-1]
        elif len(words) >= 4 and len(words[-3]) == 1:
            symbol, kind = " ".join(words[:-3]), words[-3]
        elif len(words) >= 3 and len(words[-2]) == 1:
            symbol, kind = " ".join(words[:-2]), words[-2]
        else:
            continue
        members.setdefault(head.rsplit("[", 1)[1], []).append((symbol, kind))
    return members


def member_folders(root, area):
    """{archive member: folder of the area} for the area's sources (NAME.cpp -> NAME.cpp.o)."""
    folders = {}
    base = os.path.join(root, area)
    for folder, subfolders, files in os.walk(base):
        subfolders.sort()
        rel = os.path.relpath(folder, base).replace(os.sep, "/")
        for name in files:
            if name.endswith(SOURCE_SUFFIXES) and rel != ".":
                folders.setdefault(name + ".o", set()).add(rel.split("/")[0])
    return folders


def scoped_method_class(symbol, namespaces):
    """The class a demangled function symbol is a method of, or None (a free function, a
    namespace's, or no function at all)."""
    depth, start = 0, None
    for index, char in enumerate(symbol):
        if char in "<":
            depth += 1
        elif char in ">":
            depth -= 1
        elif char == "(" and depth == 0:
            start = index
            break
    if start is None or symbol.startswith(("vtable for", "typeinfo", "VTT for", "guard var")):
        return None
    name, depth, parts, current = symbol[:start], 0, [], ""
    for index, char in enumerate(name):
        if char == "<":
            depth += 1
        elif char == ">":
            depth -= 1
        if char == ":" and depth == 0 and name[index:index + 2] == "::":
            parts.append(current)
            current = ""
        elif not (char == ":" and depth == 0 and name[index - 1:index + 1] == "::"):
            current += char
    if len(parts) == 0:
        return None
    owner = parts[-1].split("<")[0].split()[-1] if parts[-1].split() else ""
    if owner in namespaces or owner.startswith("(anonymous"):
        return None
    return "::".join(parts)


NAMESPACE = re.compile(r"\bnamespace\s+([\w:]+)\s*\{")


def source_namespaces(root):
    """The names of every namespace the product code opens."""
    names = set()
    for path in product_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for match in NAMESPACE.finditer(text.read()):
                names.update(match.group(1).split("::"))
    return names


def area_symbol_faults(root, build, areas=None, known_calls=None, known_classes=None):
    """The faults of the calls between an area's folders, read from its library's symbols: a
    folder may take a symbol only from a folder of a lower rank; and a class has its methods
    defined in one folder. Answers (faults, known ones met)."""
    areas = AREA_FOLDERS if areas is None else areas
    known_calls = set(KNOWN_FOLDER_CALLS if known_calls is None else known_calls)
    known_classes = set(KNOWN_SPLIT_CLASSES if known_classes is None else known_classes)
    libraries = product_libraries(root)
    namespaces = source_namespaces(root)
    faults, known = [], []
    for area, folders in areas:
        rank = {folder: number for number, folder, _ in folders}
        names = [name for name, (folder, _) in libraries.items() if folder == area]
        archive = None
        for folder, subfolders, files in os.walk(build):
            subfolders[:] = sorted(d for d in subfolders if d not in ("tests", "bench", "fuzz"))
            for name in names:
                if "lib%s.a" % name in files:
                    archive = os.path.join(folder, "lib%s.a" % name)
        if archive is None:
            continue
        where = member_folders(root, area)
        definer, uses, methods = {}, {}, {}
        for member, symbols in sorted(archive_members(archive).items()):
            owners = where.get(member, set())
            if len(owners) != 1:
                faults.append("%s: %s of %s belongs to no one folder of %s (%s)"
                              % (area, member, os.path.basename(archive), area,
                                 ", ".join(sorted(owners)) or "no source of that name"))
                continue
            own = next(iter(owners))
            for symbol, kind in symbols:
                if kind in "Uwv":
                    uses.setdefault(own, set()).add(symbol)
                elif kind in "TDBR":
                    definer[symbol] = own
                    if kind == "T":
                        owner = scoped_method_class(symbol, namespaces)
                        if owner:
                            methods.setdefault(owner, set()).add(own)
        met_calls = set()
        for own in sorted(uses):
            for symbol in sorted(uses[own]):
                theirs = definer.get(symbol)
                if theirs is None or theirs == own or own not in rank or theirs not in rank:
                    continue
                if rank[theirs] < rank[own]:
                    continue
                key = (area, own, theirs, symbol.split("(")[0])
                if key in known_calls:
                    met_calls.add(key)
                    known.append("%s/%s/ calls %s of %s/ (known)" % (area, own, symbol, theirs))
                    continue
                faults.append("%s/%s/ calls %s of %s/, which is not below it"
                              % (area, own, symbol, theirs))
        for key in sorted(k for k in known_calls if k[0] == area and k not in met_calls):
            faults.append("%s/%s/ no longer calls %s of %s/: drop it from KNOWN_FOLDER_CALLS"
                          % (key[0], key[1], key[3], key[2]))
        for owner in sorted(methods):
            if len(methods[owner]) < 2:
                continue
            if (area, owner) in known_classes:
                known.append("%s: %s has methods in %s (known)"
                             % (area, owner, ", ".join(sorted(methods[owner]))))
                continue
            faults.append("%s: the methods of %s are defined in more than one folder: %s"
                          % (area, owner, ", ".join(sorted(methods[owner]))))
        for key in sorted(k for k in known_classes if k[0] == area):
            if len(methods.get(key[1], ())) < 2:
                faults.append("%s: %s has its methods in one folder now: drop it from "
                              "KNOWN_SPLIT_CLASSES" % key)
    return faults, known


def keeps_entry_points(root, folder):
    """Whether a library's CMakeLists.txt keeps entry points linked for a run-time lookup."""
    with open(os.path.join(root, folder, "CMakeLists.txt"), encoding="utf-8") as text:
        return "LINKER:--undefined=" in text.read()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."),
                        help="the project root (default: two folders up from this script)")
    parser.add_argument("--build", help="a build folder whose static libraries are read too")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    faults = check(root)
    for fault in faults:
        print(fault)
    library_faults = check_libraries(root)
    if args.build:
        library_faults += check_symbols(root, os.path.abspath(args.build))
        folder_faults, known = area_symbol_faults(root, os.path.abspath(args.build))
        for line in known:
            print(line)
        library_faults += folder_faults
    for fault in library_faults:
        print(fault)
    if faults:
        print("check_layers: %d include(s) against the layers" % len(faults))
    if library_faults:
        print("check_layers: %d library dependence(s) against the layers" % len(library_faults))
    if faults or library_faults:
        return 1
    print("check_layers: every include and library runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
