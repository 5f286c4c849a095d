#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Reads Google Benchmark JSON from one run of bench_collation, prints the table of ratios
with each goal marked met or missed, and writes the adversarial-shape data for the plot."""
import json
import math
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: report.py RESULTS.json PLOT_DATA_PREFIX")
    with open(sys.argv[1]) as f:
        results = json.load(f)
    prefix = sys.argv[2]

    t = {}  # name -> CPU time in seconds
    labels = {}
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in results["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        t[b["name"]] = b["cpu_time"] * scale[b["time_unit"]]
        labels[b["name"]] = b.get("label", "")

    goals = []
    rows = []

    def row(what, ours, other, ratio_name):
        rows.append((what, ours, other, other / ours, ratio_name))

    # Everyday patterns over the corpus: ours against fnmatch and the reference.
    corpus_met = True
    for name in sorted(n for n in t if n.startswith("BM_CorpusMatch_Ours/")):
        index = name.split("/")[1]
        pattern = labels[name]
        fn = t[f"BM_CorpusMatch_Fnmatch/{index}"]
        ref = t[f"BM_CorpusMatch_Reference/{index}"]
        row(f"match corpus '{pattern}' vs fnmatch", t[name], fn, "fnmatch/ours")
        row(f"match corpus '{pattern}' vs reference", t[name], ref, "reference/ours")
        corpus_met &= fn >= t[name]
    goals.append(("no slower than fnmatch on every corpus pattern", corpus_met))

    # The adversarial shape.
    ours = {}
    for name, v in t.items():
        parts = name.split("/")
        if parts[0].startswith("BM_Adversarial_"):
            ours.setdefault(parts[0][len("BM_Adversarial_"):], {})[(int(parts[1]), int(parts[2]))] = v
    o, r, f = ours.get("Ours", {}), ours.get("Reference", {}), ours.get("Fnmatch", {})
    for (n, k) in sorted(r):
        row(f"adversarial n={n} k={k} vs reference", o[(n, k)], r[(n, k)], "reference/ours")
    for (n, k) in sorted(f):
        if n in (30, 1000, 10000):
            row(f"adversarial n={n} k={k} vs fnmatch", o[(n, k)], f[(n, k)], "fnmatch/ours")
    speedup = r[(30, 8)] / o[(30, 8)]
    goals.append((f"at least 10,000 times faster than the reference at n=30, k=8 ({speedup:,.0f}x)",
                  speedup >= 10000))

    # Growth: least-squares slope of log(time) against log(n*k); n*k growth means slope 1.
    pts = [(math.log(n * k), math.log(v)) for (n, k), v in o.items()]
    mx = sum(x for x, _ in pts) / len(pts)
    my = sum(y for _, y in pts) / len(pts)
    slope = sum((x - mx) * (y - my) for x, y in pts) / sum((x - mx) ** 2 for x, _ in pts)
    goals.append((f"time grows no faster than n*k (log-log slope {slope:.2f} over {len(pts)} points)",
                  slope <= 1.05))

    sort_ratio = t["BM_Sort_Wcscasecmp"] / t["BM_Sort_StriColl"]
    row("sort corpus: StriColl vs wcscasecmp", t["BM_Sort_StriColl"], t["BM_Sort_Wcscasecmp"], "wcscasecmp/ours")
    goals.append((f"StriColl sort at least 1.5 times faster than the wcscasecmp sort ({sort_ratio:.2f}x)",
                  sort_ratio >= 1.5))

    print("| measurement | ours | other | ratio |")
    print("| --- | ---: | ---: | ---: |")
    for what, a, b, ratio, ratio_name in rows:
        print(f"| {what} | {fmt(a)} | {fmt(b)} | {ratio:,.1f} ({ratio_name}) |")
    print()
    print("| throughput over the corpus | |")
    print("| --- | ---: |")
    for b in results["benchmarks"]:
        if b["name"] in ("BM_StrUpr", "BM_StrLwr", "BM_StrToFat", "BM_FatToStr"):
            print(f"| {b['name'][3:]} | {b['bytes_per_second'] / 1e6:,.0f} MB/s |")
    print()
    print("| goal | |")
    print("| --- | --- |")
    for what, met in goals:
        print(f"| {what} | {'met' if met else 'MISSED'} |")

    # Plot data: time against n at k = 8, one file per matcher.
    for key, series in (("ours", o), ("reference", r), ("fnmatch", f)):
        with open(f"{prefix}-{key}.dat", "w") as out:
            for (n, k), v in sorted(series.items()):
                if k == 8:
                    out.write(f"{n} {v * 1e6}\n")


def fmt(seconds):
    for unit, s in (("s", 1), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= s:
            return f"{seconds / s:,.1f} {unit}"
    return f"{seconds / 1e-9:.2f} ns"


if __name__ == "__main__":
    main()
