#!/usr/bin/env python3
# Pairs the google-benchmark programs of two build trees row by row, on cores of their own.
#
# What the figures on a shared machine must survive: a row's speed moves up to 1.8x with the
# load the other cores put on the shared cache and memory, in spells of a few seconds, and one
# core has run a row 1.5x slower than its neighbour through a whole run. Whole programs run one
# after the other, or the medians of each tree's runs taken apart, read a tree against itself
# anywhere from 0.5 to 1.5 for a row. So:
# - every run is one row in a process of its own, short (repetitions of --min-time up to
#   --budget seconds, the process's figure the best of them), started from a fresh copy of the
#   program and of its shared libraries made for that run alone: no figure rests on where one
#   file happened to be mapped (byte-identical copies have run a workload 1.36x apart);
# - a round runs each row once on each tree, back to back on the same core, the order turned
#   each round; the rows are shared out over --cores, one process on each at a time;
# - a row's figure is the median over rounds of the per-round ratio (new over base in speed:
#   the row's first counter named *MIPS, else base time over new time), with its range;
# - with --control the base tree runs a third time each round as if it were another tree: its
#   ratio to the base, in the same run, is the noise floor the row's figure is read against.
#
#   pair_trees.py --base DIR --new DIR [--control] [--cores 12,13,14] [--rounds 24]
#                 [--filter=REGEX] [--json OUT] bench_name...
#
# DIR is a build tree's bench directory, bench_name a program's name without "bench_"; a
# filter starting with "-" leaves out the rows it matches (write it --filter=-REGEX).
import argparse, itertools, json, os, queue, re, shutil, statistics, subprocess, sys, tempfile, threading


def shared_libs(program):
    out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    libs = []
    for line in out.splitlines():
        m = re.match(r"\s*(\S+) => (/\S+)", line)
        if m and not re.search(r"lib(c|m|gcc_s|pthread|dl|rt)\.so", m.group(1)):
            libs.append((m.group(1), m.group(2)))
    return libs


def rows_of(program, filt):
    args = [program, "--benchmark_list_tests"]
    if filt:
        args.append("--benchmark_filter=" + filt)
    out = subprocess.run(args, capture_output=True, text=True, cwd=os.path.dirname(program))
    return [r for r in out.stdout.split() if r]


UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def figure(row):
    # The row's speed: (value, higher-is-faster).
    for k, v in row.items():
        if "MIPS" in k and isinstance(v, (int, float)) and v:
            return float(v), True
    return float(row["real_time"]), False


class Runner:
    def __init__(self, opts, tmp):
        self.opts, self.tmp, self.count = opts, tmp, 0
        self.lock = threading.Lock()

    def run(self, tree_dir, bench, row, core, reps=1, min_time=0):
        with self.lock:
            self.count += 1
            n = self.count
        src = os.path.join(tree_dir, "bench_" + bench)
        d = os.path.join(self.tmp, "run%d" % n)
        os.mkdir(d)
        exe = os.path.join(d, "bench_" + bench)
        shutil.copyfile(src, exe)
        os.chmod(exe, 0o755)
        env = dict(os.environ)
        if self.opts.libs:
            for name, path in shared_libs(src):
                shutil.copyfile(path, os.path.join(d, name))
            env["LD_LIBRARY_PATH"] = d
        jpath = os.path.join(d, "out.json")
        args = ["taskset", "-c", str(core), exe, "--benchmark_filter=^" + re.escape(row) + "$",
                "--benchmark_out=" + jpath, "--benchmark_out_format=json"]
        if min_time:
            args.append("--benchmark_min_time=%g" % min_time)
        if reps > 1:
            args.append("--benchmark_repetitions=%d" % reps)
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tree_dir,
                       env=env)
        vals = []
        try:
            for r in json.load(open(jpath)).get("benchmarks", []):
                if r.get("run_type", "iteration") != "iteration" or r.get("error_occurred"):
                    continue
                v, f = figure(r)
                secs = r["real_time"] * r["iterations"] * UNIT[r["time_unit"]]
                vals.append((v, f, secs, "/iterations:" in row))
        except (OSError, ValueError):
            pass
        shutil.rmtree(d)
        if not vals:
            return None
        return vals


def process_figure(vals, stat):
    # One process's figure from its repetitions: the best (noise only slows a run) or the median.
    faster = vals[0][1]
    xs = [v for v, *_ in vals]
    if stat == "median":
        return statistics.median(xs)
    return max(xs) if faster else min(xs)


def summary(r, stat, label="new"):
    # A row's ratio per round (new over base in speed), from each process's figure.
    ratios = []
    for b, n in zip(r["base"], r[label]):
        bv, nv = process_figure(b, stat), process_figure(n, stat)
        ratios.append(nv / bv if r["faster"] else bv / nv)
    return ratios


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--base", required=True)
    p.add_argument("--new", required=True)
    p.add_argument("--cores", default="12,13,14")
    p.add_argument("--rounds", type=int, default=24)
    p.add_argument("--budget", type=float, default=0.25,
                   help="seconds a process aims at: repetitions of a row up to it (at most 5)")
    p.add_argument("--min-time", type=float, default=0.05)
    p.add_argument("--max-reps", type=int, default=5)
    p.add_argument("--stat", choices=["best", "median"], default="best")
    p.add_argument("--filter", default="")
    p.add_argument("--no-libs", dest="libs", action="store_false",
                   help="run the copies against the system's shared libraries")
    p.add_argument("--control", action="store_true")
    p.add_argument("--json")
    p.add_argument("benches", nargs="+")
    o = p.parse_args()
    cores = [int(c) for c in o.cores.split(",")]
    tmp = tempfile.mkdtemp(prefix="pair-trees-")
    runner = Runner(o, tmp)
    work = []
    for b in o.benches:
        for row in rows_of(os.path.join(o.base, "bench_" + b), o.filter):
            work.append((b, row))
    res = {w: {"base": [], "new": [], "control": [], "faster": True} for w in work}
    plan = {}

    def share(jobs, fn):
        q = queue.Queue()
        for j in jobs:
            q.put(j)

        def worker(core):
            while True:
                try:
                    j = q.get_nowait()
                except queue.Empty:
                    return
                fn(j, core)

        ts = [threading.Thread(target=worker, args=(c,)) for c in cores]
        for t in ts:
            t.start()
        for t in ts:
            t.join()

    try:
        # A warm-up run of every row on the base tree, which also times one repetition.
        def calibrate(w, core):
            vals = runner.run(o.base, w[0], w[1], core, 1, o.min_time)
            secs = vals[0][2] if vals else o.budget
            fixed = vals[0][3] if vals else False
            one = secs if fixed else max(secs, o.min_time)
            plan[w] = max(1, min(o.max_reps, int(o.budget / max(one, 1e-3))))
            plan[(w, "secs")] = one

        share(work, calibrate)
        work.sort(key=lambda w: -plan[(w, "secs")] * plan[w])
        # With --control the base tree runs a second time each round, as if it were a third
        # tree: its ratio to the base is the noise floor of this very run.
        orders = ([["base", "new"], ["new", "base"]] if not o.control else
                  [list(p) for p in itertools.permutations(["base", "new", "control"])])
        for rnd in range(o.rounds):
            def pair(w, core):
                order = orders[rnd % len(orders)]
                got = {}
                for label in order:
                    tree = o.base if label == "control" else getattr(o, label)
                    got[label] = runner.run(tree, w[0], w[1], core, plan[w], o.min_time)
                if all(got[label] for label in order):
                    r = res[w]
                    r["faster"] = got["base"][0][1]
                    for label in order:
                        r[label].append(got[label])

            share(work, pair)
            print("round %d done" % (rnd + 1), file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    out = []
    for (b, row) in sorted(res, key=lambda w: (o.benches.index(w[0]), 0)):
        r = res[(b, row)]
        if not r["base"]:
            print("%s %s: no figures" % (b, row), flush=True)
            continue
        ratios = summary(r, o.stat)
        med = statistics.median(ratios)
        line = "%s %s: median %.3f (%.3f-%.3f)" % (b, row, med, min(ratios), max(ratios))
        if o.control:
            c = summary(r, o.stat, "control")
            line += ", control %.3f (%.3f-%.3f)" % (statistics.median(c), min(c), max(c))
        print(line + ", n=%d x%d" % (len(ratios), plan[(b, row)]), flush=True)
        out.append({"bench": b, "row": row, "faster": r["faster"], "base": r["base"],
                    "new": r["new"], "control": r["control"], "reps": plan[(b, row)]})
    if o.json:
        json.dump(out, open(o.json, "w"), indent=1)


if __name__ == "__main__":
    main()
