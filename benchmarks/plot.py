#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Draws the worst-case shapes plot from the data file report.py writes (worst-shapes.tsv): one
log-log panel a shape, time per call against pattern length m at n = 10^5, one curve an
implementation, and 20 x one StrUpr pass as a dashed line.

Each panel's time axis spans whole decades with at least a third of a decade to spare on both
sides of every point, and the legend sits below the panels, so no curve is hidden behind the
legend or drawn on a border. usage: benchmarks/plot.py DATA.tsv OUT.png (needs gnuplot)"""
import math
import os
import shutil
import subprocess
import sys
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import SHAPES, STRUPR_LIMIT  # noqa: E402

# impl, legend title, gnuplot style
CURVES = [
    ("ours", "ours", "lw 2 lc rgb '#0060c0' pt 7"),
    ("before", "before (MetaiMatchBefore.cpp)", "dt 3 lc rgb '#0060c0' pt 6"),
    ("glibc-c", "glibc fnmatch (C locale)", "lc rgb '#c04000' pt 5"),
    ("musl", "musl fnmatch", "lc rgb '#008040' pt 9"),
]
X_RANGE = (5, 2000)
SPARE = 10 ** (1 / 3)  # a third of a decade
LEGEND_HEIGHT = 0.06
PANEL_HEIGHT = (1 - LEGEND_HEIGHT - 0.04) / 2  # under the title


def read(path):
    """shape -> impl -> [(m, microseconds)], and StrUpr's microseconds at n = 10^5."""
    data = defaultdict(lambda: defaultdict(list))
    strupr = None
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 4:
                sys.exit(f"plot.py: {path}:{number}: expected 4 tab-separated fields")
            shape, impl, m, us = fields
            if shape == "strupr":
                strupr = float(us)
            else:
                data[shape][impl].append((int(m), float(us)))
    return data, strupr


def decades(values):
    lo = min(values) / SPARE
    hi = max(values) * SPARE
    return 10 ** math.floor(math.log10(lo)), 10 ** math.ceil(math.log10(hi))


def script(data, strupr, out):
    """Eight panels in two rows, then the legend alone in a strip across the bottom."""
    s = [
        "set terminal pngcairo size 1600,960 noenhanced font ',10'",
        f"set output '{out}'",
        "set multiplot title \"MetaiMatch on 'a' x 100000: time per call against pattern "
        "length m (log-log)\"",
        "set logscale xy",
        "set format y '%g'",
        "set xlabel 'm'",
        "set ylabel 'microseconds per call'",
        f"set xrange [{X_RANGE[0]}:{X_RANGE[1]}]",
        "set grid",
        "unset key",
        f"set size {1 / 4:g},{PANEL_HEIGHT:g}",
    ]
    for i, (ident, written, _) in enumerate(SHAPES):
        curves = data.get(ident, {})
        values = [us for pts in curves.values() for _, us in pts]
        if strupr:
            values.append(STRUPR_LIMIT * strupr)
        if not values:
            continue
        lo, hi = decades(values)
        row, column = divmod(i, 4)
        s.append(f"set origin {column / 4:g},{LEGEND_HEIGHT + (1 - row) * PANEL_HEIGHT:g}")
        s.append(f"set yrange [{lo:g}:{hi:g}]")
        s.append(f"set title '{written}'")
        parts = []
        if strupr:
            parts.append(f"{STRUPR_LIMIT * strupr:g} with lines dt 2 lc rgb 'gray40'")
        for impl, _, style in CURVES:
            if curves.get(impl):
                parts.append(f"'-' with linespoints {style}")
        s.append("plot " + ", ".join(parts))
        for impl, _, _ in CURVES:
            if curves.get(impl):
                s += [f"{m} {us}" for m, us in sorted(curves[impl])] + ["e"]
    # The legend: every curve's style over no data, in a plot without axes.
    s += [
        f"set origin 0,0",
        f"set size 1,{LEGEND_HEIGHT:g}",
        "unset logscale",
        "unset title",
        "unset xlabel",
        "unset ylabel",
        "unset border",
        "unset tics",
        "unset grid",
        "set xrange [0:1]",
        "set yrange [0:1]",
        "set key center center horizontal maxrows 1 maxcols 5 Left reverse samplen 4 width 1 font ',11'",
    ]
    titles = [f"NaN with lines dt 2 lc rgb 'gray40' title '{STRUPR_LIMIT:g} x StrUpr'"]
    titles += [f"NaN with linespoints {style} title '{title}'" for _, title, style in CURVES]
    s.append("plot " + ", ".join(titles))
    s.append("unset multiplot")
    return "\n".join(s) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: benchmarks/plot.py DATA.tsv OUT.png")
    if not shutil.which("gnuplot"):
        sys.exit("plot.py: gnuplot is missing (Debian: gnuplot-nox)")
    data, strupr = read(sys.argv[1])
    subprocess.run(["gnuplot"], input=script(data, strupr, sys.argv[2]), text=True, check=True)


if __name__ == "__main__":
    main()
