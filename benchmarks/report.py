#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Turns the result lines of one benchmarks/run.sh run (bench_peers and musl_fnmatch, each line
prefixed by its repetition) into the Markdown report, with every goal marked met or missed, and
writes the plot's data (benchmarks/plot.py draws it).

Every ratio is the median over repetitions of that repetition's own ratio, peer time divided by
ours, so a slow moment of the machine that hits one repetition shifts both sides of its ratio."""
import argparse
import math
import statistics
import sys
from collections import defaultdict

SHAPES = [
    # id, pattern as written, a tail or a middle segment, what the middle holds
    ("tail-literal", "*a…ab", "tail"),
    ("tail-any", "*?…?b", "tail"),
    ("tail-ranges", "*[a-z]…[a-z]b", "tail"),
    ("tail-set", "*[cc…ca]b", "tail"),
    ("middle-literal", "*a…ab*", "literal middle"),
    ("many-middles", "*aaaaaaab*aaaaaaab*…", "literal middle"),
    ("middle-any", "*?…?b*", "middle with ?"),
    ("middle-ranges", "*[a-z]…b*", "middle with sets"),
]
PEERS = [("glibc-c", "glibc C"), ("musl", "musl")]
N_MAX = 100000
STRUPR_LIMIT = 20.0
ENTRY_LIMIT = 1000
IMAGE_LIMIT = 2048
# "No slower than before": before ÷ ours, paired case by case in the same repetitions, at least
# this. Two copies of the same code measured so gave 0.97x to 1.20x over the 24 shape cells at
# n = 10^5 (where each copy's loops happen to fall in memory matters that much).
BEFORE_TOLERANCE = 0.95


def read(path):
    """rep, impl, kind, id, n, m -> ns per call; plus the match counts by (impl, kind, id, n, m)."""
    times = defaultdict(dict)  # (impl, kind, id, n, m) -> {rep: ns}
    counts = defaultdict(set)  # (impl, kind, id, n, m) -> {(matches, ascii_matches)}
    info = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 10:
                sys.exit(f"report.py: {path}: malformed line: {line.rstrip()}")
            rep, impl, kind, ident, n, m, ns, _calls, matches, ascii_matches = fields
            if kind == "info":
                info[ident] = (int(n), int(matches), int(ascii_matches))
                continue
            key = (impl, kind, ident, int(n), int(m))
            if ns != "over":
                times[key][int(rep)] = float(ns)
                counts[key].add((int(matches), int(ascii_matches)))
            else:
                times[key]  # a cell the peer skipped: present, but without times
    return times, counts, info


def median_time(times, key):
    v = times.get(key, {})
    return statistics.median(v.values()) if v else None


def median_ratio(times, top, bottom):
    """Median over the repetitions both have of top/bottom."""
    a, b = times.get(top, {}), times.get(bottom, {})
    reps = sorted(set(a) & set(b))
    return statistics.median(a[r] / b[r] for r in reps) if reps else None


def shape_key(times, impl, ident, n, m_target):
    """The shape cell of the pattern length nearest m_target (ranges round it down)."""
    ms = sorted({k[4] for k in times if k[0] == impl and k[1] == "shape" and k[2] == ident})
    if not ms:
        return None
    m = min(ms, key=lambda x: abs(math.log(x / m_target)))
    return (impl, "shape", ident, n, m)


def slope(points):
    """Least-squares slope of log(time) against log(x)."""
    pts = [(math.log(x), math.log(y)) for x, y in points if y]
    if len(pts) < 2:
        return None
    mx = sum(x for x, _ in pts) / len(pts)
    my = sum(y for _, y in pts) / len(pts)
    den = sum((x - mx) ** 2 for x, _ in pts)
    return sum((x - mx) * (y - my) for x, y in pts) / den


def fmt_ns(ns):
    if ns is None:
        return "—"
    for unit, s in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= s:
            return f"{ns / s:,.3g} {unit}" if ns / s < 1000 else f"{ns / s:,.0f} {unit}"
    return f"{ns:,.0f} ns"


def fmt_ratio(r):
    if r is None:
        return "—"
    if r < 0.1:
        return f"{r:.2g}×"
    return f"{r:,.2f}×" if r < 100 else f"{r:,.0f}×"


def fmt_plain_ns(ns):
    return "—" if ns is None else f"{ns:,.0f}"


def fmt_slope(s):
    return "—" if s is None else f"{s:.2f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("raw", help="result lines of this run")
    ap.add_argument("--before", help="recorded result lines of the matcher before")
    ap.add_argument("--entry", help="output of benchmarks/entry_instructions.sh, if it ran")
    ap.add_argument("--image", action="append", default=[], metavar="NAME=BYTES")
    ap.add_argument("--header", action="append", default=[], help="a line for the top")
    ap.add_argument("--plot-data", required=True, help="the plot's data file to write")
    args = ap.parse_args()

    t, counts, info = read(args.raw)
    before = read(args.before)[0] if args.before else {}
    reps = sorted({r for v in t.values() for r in v})
    goals = []
    out = []
    w = out.append

    # --- Corpus -----------------------------------------------------------------------------
    patterns = []
    for k in t:
        if k[0] == "ours" and k[1] == "corpus" and k[2] not in patterns:
            patterns.append(k[2])
    names = info.get("names", (0, 0, 0))
    w("## Everyday patterns over the corpus\n")
    verb = "is" if names[1] == 1 else "are"
    w(f"One pass over the {names[0]:,} names of the corpus per call; time is thread CPU time per "
      "pass (median over repetitions), ratio is peer time ÷ ours (median of per-repetition "
      f"ratios). {names[1]:,} of the names {verb} not ASCII: glibc and musl get their UTF-8 bytes "
      "and fold only ASCII letters in the C locale, ours gets UCS-2 and folds Latin-1 as well, "
      "and `?` takes one byte there and one code unit here, so on those names the answers may "
      "differ. On the ASCII names every implementation must find the same matches.\n")
    w("| pattern | ours | before | ratio | glibc C | ratio | musl | ratio | glibc C.UTF-8 | ratio | matches (ASCII names) |")
    w("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |")
    worst = {p: (None, None) for p, _ in PEERS}
    counts_agree = True
    for p in patterns:
        row = [f"`{p}`"]
        m = len(p)
        ours = ("ours", "corpus", p, names[0], m)
        row.append(fmt_ns(median_time(t, ours)))
        for impl in ("before", "glibc-c", "musl", "glibc-utf8"):
            key = (impl, "corpus", p, names[0], m)
            r = median_ratio(t, key, ours)
            row += [fmt_ns(median_time(t, key)), fmt_ratio(r)]
            if impl in worst and (r is None or worst[impl][0] is None or r < worst[impl][0]):
                worst[impl] = (r, p) if r is not None else (0.0, p)
        seen = {}
        for impl in ("ours", "before", "glibc-c", "musl", "glibc-utf8"):
            c = counts.get((impl, "corpus", p, names[0], m), set())
            seen[impl] = c
        ascii_counts = {a for impl in ("ours", "before", "glibc-c", "musl") for _, a in seen[impl]}
        all_counts = {impl: sorted(x for x, _ in c) for impl, c in seen.items()}
        agree = len(ascii_counts) == 1 and all(seen[i] for i in ("ours", "before", "glibc-c", "musl"))
        counts_agree &= agree
        totals = ", ".join(f"{impl} {'/'.join(map(str, v))}" for impl, v in all_counts.items())
        row.append(f"{'same' if agree else 'DIFFER'}: {'/'.join(map(str, sorted(ascii_counts)))} "
                   f"(all names: {totals})")
        w("| " + " | ".join(row) + " |")
    w("")
    for impl, label in PEERS:
        r, p = worst[impl]
        goals.append((f"≥ 1.0× {label} on every corpus pattern (median ratio; lowest {fmt_ratio(r)} "
                      f"on `{p}`)", r is not None and r >= 1.0 and counts_agree))
    if not counts_agree:
        goals.append(("ours, glibc C and musl find the same matches on the ASCII names", False))

    # --- Worst-case shapes ------------------------------------------------------------------
    strupr = {n: ("ours", "strupr", "strupr", n, 0) for n in (1000, 10000, 100000)}
    w("## Worst-case shapes\n")
    w("The string is `a` × n; every shape fails on it, at its last pattern unit, from every start "
      "position. Time per call (median over repetitions); \"× StrUpr\" is the median of "
      "per-repetition ratios to one `StrUpr` pass over the same string in the same repetition. "
      "\"before\" is the matcher before the linear search on literal segments and tails "
      "(`benchmarks/MetaiMatchBefore.cpp`, commit 0cc3fc5), timed beside ours in every "
      "repetition; its ratio is before ÷ ours (two copies of the same code gave 0.97× to 1.20× "
      "here, from where their loops fall in memory). \"recorded\" is that matcher's time in the run "
      "kept in `benchmarks/results/before.tsv`, on the same machine earlier (a different "
      "moment of a shared machine: compare it loosely). A peer call that took longer than "
      "0.5 s ends that peer's run of the shape at larger n (\"over\").\n")
    w(f"StrUpr over `a` × n: " + ", ".join(
        f"n = {n:,}: {fmt_ns(median_time(t, k))}" for n, k in strupr.items()) + ".\n")
    w(f"At n = {N_MAX:,}:\n")
    w("| shape | m | ours | × StrUpr | before | ratio | recorded | glibc C | ratio | musl | ratio |")
    w("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
    plot = defaultdict(list)
    for ident, written, kind in SHAPES:
        for m_target in (10, 100, 1000):
            key = shape_key(t, "ours", ident, N_MAX, m_target)
            if key is None:
                continue
            m = key[4]
            us = fmt_ratio(median_ratio(t, key, strupr[N_MAX]))
            cols = [fmt_ns(median_time(t, key)), us]
            for impl in ("before", "recorded", "glibc-c", "musl"):
                if impl == "recorded":
                    cols.append(fmt_ns(median_time(before, ("ours",) + key[1:])))
                    continue
                pk = (impl,) + key[1:]
                if t.get(pk):
                    cols += [fmt_ns(median_time(t, pk)), fmt_ratio(median_ratio(t, pk, key))]
                else:
                    cols += ["over" if pk in t else "—", ""]
            w(f"| `{written}` | {m:,} | {' | '.join(cols)} |")
            for impl in ("ours", "before", "glibc-c", "musl"):
                v = median_time(t, (impl, "shape", ident, N_MAX, m))
                if v is not None:
                    plot[(ident, impl)].append((m, v))
    w("")

    w("How the time grows (least-squares slopes of log time: against log n over n = 10³, 10⁴, "
      "10⁵ at m ≈ 100, and against log m over m ≈ 10, 100, 1000 at n = 10⁵; 1 is linear, 0 "
      "flat):\n")
    w("| shape | ours n-slope | ours m-slope | before n-slope | before m-slope | glibc C n / m | musl n / m |")
    w("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")

    def slopes(src, impl, ident):
        k = shape_key(src, impl, ident, N_MAX, 100)
        if k is None:
            return None, None
        ns = slope([(n, median_time(src, (impl, "shape", ident, n, k[4])))
                    for n in (1000, 10000, 100000)])
        ms = slope([(kk[4], median_time(src, kk)) for kk in
                    (shape_key(src, impl, ident, N_MAX, mt) for mt in (10, 100, 1000))])
        return ns, ms

    for ident, written, _ in SHAPES:
        o = slopes(t, "ours", ident)
        b = slopes(t, "before", ident)
        g = slopes(t, "glibc-c", ident)
        mu = slopes(t, "musl", ident)
        w(f"| `{written}` | {fmt_slope(o[0])} | {fmt_slope(o[1])} | {fmt_slope(b[0])} | "
          f"{fmt_slope(b[1])} | {fmt_slope(g[0])} / {fmt_slope(g[1])} | "
          f"{fmt_slope(mu[0])} / {fmt_slope(mu[1])} |")
    w("")

    # Goals on the shapes at n = 10^5, m ≈ 1000.
    limited, kept = [], []
    for ident, written, kind in SHAPES:
        key = shape_key(t, "ours", ident, N_MAX, 1000)
        if key is None:
            continue
        now = median_ratio(t, key, strupr[N_MAX])
        if kind in ("tail", "literal middle"):
            limited.append((written, now))
        else:
            kept.append((written, median_ratio(t, ("before",) + key[1:], key)))
    worst_limited = max(limited, key=lambda x: x[1] or math.inf)
    goals.append((f"n = 10⁵, m ≈ 10³: every tail and literal-middle shape ≤ {STRUPR_LIMIT:g}× one "
                  f"StrUpr pass (highest {fmt_ratio(worst_limited[1])}, `{worst_limited[0]}`)",
                  all(r is not None and r <= STRUPR_LIMIT for _, r in limited)))
    detail = ", ".join(f"`{w_}` {fmt_ratio(r)}" for w_, r in kept)
    goals.append((f"n = 10⁵, m ≈ 10³: shapes with `?` or sets in a middle segment no slower than "
                  f"before (before ÷ ours, paired: {detail}; from {BEFORE_TOLERANCE:.2f}× on "
                  f"counts as no slower)",
                  bool(kept) and all(r is not None and r >= BEFORE_TOLERANCE for _, r in kept)))

    # Full grid.
    w("<details><summary>Every cell (ns per call, median over repetitions)</summary>\n")
    w("| shape | n | m | ours | before | glibc C | musl |")
    w("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
    for ident, written, _ in SHAPES:
        cells = sorted({(k[3], k[4]) for k in t if k[0] == "ours" and k[1] == "shape" and k[2] == ident},
                       key=lambda x: (x[1], x[0]))
        for n, m in cells:
            vals = []
            for impl in ("ours", "before", "glibc-c", "musl"):
                k = (impl, "shape", ident, n, m)
                vals.append(fmt_plain_ns(median_time(t, k)) if t.get(k) else
                            ("over" if k in t else "—"))
            w(f"| `{written}` | {n:,} | {m:,} | {' | '.join(vals)} |")
    w("\n</details>\n")

    # --- Start-up and size ------------------------------------------------------------------
    w("## Start-up and size\n")
    entry = {}
    if args.entry:
        with open(args.entry) as f:
            for line in f:
                w(f"    {line.rstrip()}")
                arch, _, rest = line.partition(":")
                if rest.split() and rest.split()[0].isdigit():
                    entry[arch.strip()] = int(rest.split()[0])
        w("")
        goals.append((f"entry ≤ {ENTRY_LIMIT:,} instructions (" +
                      ", ".join(f"{a} {v:,}" for a, v in sorted(entry.items())) + ")",
                      bool(entry) and all(v <= ENTRY_LIMIT for v in entry.values())))
    else:
        w("Entry instructions: not measured (valgrind missing).\n")
        goals.append((f"entry ≤ {ENTRY_LIMIT:,} instructions: not measured (valgrind missing)", None))
    sizes = []
    for spec in args.image:
        name, _, size = spec.partition("=")
        sizes.append((name, int(size)))
        w(f"- `{name}`: {int(size):,} bytes")
    w("")
    # One goal a kind of image, both widths together.
    kinds = defaultdict(list)
    for name, size in sizes:
        kinds[name.rsplit("/", 1)[-1]].append((name, size))
    for kind, images in sorted(kinds.items()):
        goals.append((f"{kind} ≤ 2 KiB (" + ", ".join(f"`{n}` {s:,} bytes" for n, s in images) + ")",
                      all(s <= IMAGE_LIMIT for _, s in images)))
    if not sizes:
        goals.append(("image sizes ≤ 2 KiB: no image found", False))

    # --- Print ------------------------------------------------------------------------------
    print("<!-- SPDX-License-Identifier: BSD-2-Clause -->")
    print("# Benchmark report\n")
    for h in args.header:
        print(f"{h}  ")
    print(f"Repetitions: {len(reps)}.\n")
    print("## Goals\n")
    print("| goal | |")
    print("| --- | --- |")
    for what, met in goals:
        print(f"| {what} | {'not measured' if met is None else 'met' if met else 'MISSED'} |")
    print()
    print("\n".join(out))
    print("![time per call against pattern length m at n = 10⁵](worst-shapes.png)")

    with open(args.plot_data, "w") as f:
        f.write("# SPDX-License-Identifier: BSD-2-Clause\n")
        f.write(f"# The worst-case shapes at n = {N_MAX}: median microseconds per call "
                "(benchmarks/plot.py draws them)\n# shape\timpl\tm\tmicroseconds\n")
        for (ident, impl), pts in plot.items():
            for m, v in sorted(pts):
                f.write(f"{ident}\t{impl}\t{m}\t{v / 1e3}\n")
        v = median_time(t, strupr[N_MAX])
        if v:
            f.write(f"strupr\tours\t0\t{v / 1e3}\n")

if __name__ == "__main__":
    main()
