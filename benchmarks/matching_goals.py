#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""The matcher's goals from the result lines of bench_peers (one run; a leading repetition
column, as benchmarks/run.sh writes it, is allowed): every ratio is the median over the run's
repetitions of that repetition's own ratio.

  matching_goals.py WORKLOAD RAW      prints the goal table in Markdown

Goals: at n = 10^5 every shape whose segments between stars hold "?" or a set and at most 64
constructs costs at most 5 StrUpr passes over the same string (literal segments have no such
goal: the Two-Way search is linear on them, and the table shows them beside the others); the hand-over string's time is flat in n (slope at
most 0.1 from 10^3 to 10^6); every corpus pattern is at least as fast as glibc (C locale) and
musl, and at most 10 % slower than the matcher before the bit-parallel search."""
import math
import statistics
import sys
from collections import defaultdict

STRUPR_LIMIT = 5.0
SLOPE_LIMIT = 0.1
PREVIOUS_TOLERANCE = 1 / 1.10
WORD = 64


def constructs(segment):
    """Constructs in a segment between stars: a set counts as one."""
    count, i = 0, 0
    while i < len(segment):
        if segment[i] == "[":
            close = segment.find("]", i + 1)
            i = len(segment) if close < 0 else close
        count += 1
        i += 1
    return count


def longest_middle(pattern):
    """The most constructs in a segment between stars, and whether one holds "?" or a set."""
    middles = [p for p in pattern.split("*")[1:-1] if p]
    classes = any("?" in p or "[" in p for p in middles)
    return max((constructs(p) for p in middles), default=0), classes


def read_workload(path):
    shapes = {}  # (id, n, m bytes) -> pattern
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "shape":
                shapes[(fields[1], int(fields[2]), len(fields[3].encode()))] = fields[3]
    return shapes


def read_raw(path):
    times = defaultdict(dict)  # (impl, kind, id, n, m) -> {rep: ns}
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 9:
                fields = ["1"] + fields
            if len(fields) != 10 or fields[2] == "info" or fields[6] == "over":
                continue
            rep, impl, kind, ident, n, m, ns = fields[:7]
            times[(impl, kind, ident, int(n), int(m))][rep] = float(ns)
    return times


def ratio(times, top, bottom):
    a, b = times.get(top, {}), times.get(bottom, {})
    reps = sorted(set(a) & set(b))
    return statistics.median(a[r] / b[r] for r in reps) if reps else None


def median(times, key):
    v = times.get(key, {})
    return statistics.median(v.values()) if v else None


def slope(points):
    pts = [(math.log(x), math.log(y)) for x, y in points if y]
    if len(pts) < 2:
        return None
    mx = sum(x for x, _ in pts) / len(pts)
    my = sum(y for _, y in pts) / len(pts)
    return sum((x - mx) * (y - my) for x, y in pts) / sum((x - mx) ** 2 for x, _ in pts)


def fmt(x, digits=2):
    return "—" if x is None else f"{x:.{digits}f}"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: matching_goals.py WORKLOAD RAW")
    shapes = read_workload(sys.argv[1])
    times = read_raw(sys.argv[2])
    out = []
    w = out.append
    w("| shape | m | constructs | ours at n = 10⁵ | × StrUpr | previous ÷ ours | glibc C ÷ ours "
      "| musl ÷ ours | n-slope (10³…10⁵) | goal |")
    w("|---|---|---|---|---|---|---|---|---|---|")
    missed = 0
    for ident, n, m in sorted(k for k in shapes if k[1] == 100000):
        if ident == "handover":
            continue
        pattern = shapes[(ident, n, m)]
        k, classes = longest_middle(pattern)
        ours = ("ours", "shape", ident, n, m)
        if median(times, ours) is None:
            continue
        strupr = next((key for key in times if key[:2] == ("ours", "strupr") and key[3] == n), None)
        ratio_to_strupr = ratio(times, ours, strupr) if strupr else None
        points = [(nn, median(times, ("ours", "shape", ident, nn, m)))
                  for nn in (1000, 10000, 100000)]
        goal = "—"
        if 0 < k <= WORD and classes:
            met = ratio_to_strupr is not None and ratio_to_strupr <= STRUPR_LIMIT
            missed += not met
            goal = "met" if met else "**missed**"
        w(f"| `{ident}` | {m} | {k} | {median(times, ours) / 1000:,.1f} µs | {fmt(ratio_to_strupr)}× "
          f"| {fmt(ratio(times, ('previous',) + ours[1:], ours))}× "
          f"| {fmt(ratio(times, ('glibc-c',) + ours[1:], ours))}× "
          f"| {fmt(ratio(times, ('musl',) + ours[1:], ours))}× | {fmt(slope(points))} | {goal} |")
    w("")
    hand = sorted((key[3], median(times, key)) for key in times
                  if key[:3] == ("ours", "shape", "handover"))
    s = slope(hand)
    met = s is not None and s <= SLOPE_LIMIT
    missed += not met
    w("| hand-over string `*aaaab*` on 'a' x 200 + 'b' + 'c'… | " +
      " | ".join(f"n = {n:,}: {t / 1000:,.2f} µs" for n, t in hand) +
      f" | slope {fmt(s)} | {'met' if met else '**missed**'} |")
    prev = sorted((key[3], median(times, ("previous",) + key[1:])) for key in times
                  if key[:3] == ("ours", "shape", "handover"))
    w("| the matcher before, same string | " + " | ".join(
        f"n = {n:,}: {t / 1000:,.2f} µs" for n, t in prev) + f" | slope {fmt(slope(prev))} | |")
    w("")
    w("| corpus pattern | ours | previous ÷ ours | glibc C ÷ ours | musl ÷ ours | goal |")
    w("|---|---|---|---|---|---|")
    for key in sorted(k for k in times if k[:2] == ("ours", "corpus")):
        p = ratio(times, ("previous",) + key[1:], key)
        g = ratio(times, ("glibc-c",) + key[1:], key)
        mu = ratio(times, ("musl",) + key[1:], key)
        met = None not in (p, g, mu) and p >= PREVIOUS_TOLERANCE and g >= 1 and mu >= 1
        missed += not met
        w(f"| `{key[2]}` | {median(times, key) / 1e6:,.2f} ms | {fmt(p)}× | {fmt(g)}× | {fmt(mu)}× "
          f"| {'met' if met else '**missed**'} |")
    print("\n".join(out))
    print(f"\n{missed} goal(s) missed.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
