"""The table and the targets of bench/run, from hyperfine's JSON.

    summary.py HYPERFINE_JSON ROWS PEAK_NOCRS PEAK_ADDCR [TRANSLATOR_JSON]

ROWS has a line per row, in the order to print: its hyperfine name, the
name of the row its ratio is taken against, and its label, separated by
tabs. The peaks are in KiB. TRANSLATOR_JSON is Google Benchmark's JSON of
translator_benchmark, when it ran.
"""

import json
import sys


def duration(seconds):
    return f"{seconds * 1000:.1f} ms" if seconds < 1 else f"{seconds:.3f} s"


def verdict(met):
    return "met" if met else "NOT met"


def line(what, figure, unit, outcome):
    print(f"  {what:<52} {figure:6.2f}{unit} {outcome}".rstrip())


def main(hyperfine_json, rows_file, peak_nocrs, peak_addcr, translator_json=None):
    with open(hyperfine_json, encoding="utf-8") as f:
        results = {r["command"]: r for r in json.load(f)["results"]}
    with open(rows_file, encoding="utf-8") as f:
        rows = [l.rstrip("\n").split("\t", 2) for l in f if l.strip()]
    mean = {name: r["mean"] for name, r in results.items()}
    peak_nocrs, peak_addcr = int(peak_nocrs), int(peak_addcr)

    width = max([44] + [len(label) for _, _, label in rows])
    print(f"{'command':<{width}} {'mean +- stddev':>22}   ratio")
    for name, base, label in rows:
        spread = results[name]["stddev"]
        shown = f"{duration(mean[name])} +- {'?' if spread is None else duration(spread)}"
        print(f"{label:<{width}} {shown:>22}   {mean[name] / mean[base]:.2f}x {base}")

    print()
    print("targets")
    # No in-place tool can beat a copy plus the replacement of the file.
    r = mean["nocrs"] / (mean["copy"] + mean["replace"])
    line("Unix row (nocrs) <= 1.2x copy + replacement", r, "x  ", verdict(r <= 1.2))
    line("(Unix row (nocrs) <= 1.25x the copy)", mean["nocrs"] / mean["copy"], "x  ", "for reference")
    line("(nocrs -a against nocrs, the same CR LF text)", mean["nocrs_any"] / mean["nocrs"], "x  ", "for reference")
    line("(addcr <= 1.4x the copy)", mean["addcr"] / mean["copy"], "x  ", "for reference")
    r = mean["addcr"] / (mean["copy"] + mean["replace"])
    line("(addcr against copy + replacement)", r, "x  ", "for reference")
    r = mean["sed"] / mean["nocrs"]
    line("eolfix nocrs >= 5x faster than sed -i", r, "x  ", verdict(r >= 5))
    r = mean["small"] / mean["mv"]
    line("(small files against the mv runs)", r, "x  ", "for reference")
    r = mean["small"] / mean["small_j1"]
    line("small files, moves side by side <= 0.2x -j 1", r, "x  ", verdict(r <= 0.2))
    r = mean["small_2cpu"] / mean["small_2cpu_j1"]
    line("small files on two processors <= 0.6x -j 1", r, "x  ", verdict(r <= 0.6))
    line("(small files against find -exec sed -i)", mean["small"] / mean["small_sed"], "x  ", "for reference")
    r = mean["small_2cpu"] / mean["small_2cpu_sed"]
    line("(on two processors, against find -exec sed -i)", r, "x  ", "for reference")
    line("peak memory, nocrs on the big file < 8 MiB", peak_nocrs / 1024, " MiB ", verdict(peak_nocrs < 8192))
    line("peak memory, addcr on the big file < 8 MiB", peak_addcr / 1024, " MiB ", verdict(peak_addcr < 8192))
    if "tree_cat" in mean:
        r = mean["tree_nocrs"] / mean["tree_cat"]
        line("tree, files already right: nocrs <= 3x the cat", r, "x  ", verdict(r <= 3))
        r = mean["tree_walk"] / mean["tree_nocrs"]
        line("tree: nocrs -r <= 1.1x find | xargs -0 nocrs", r, "x  ", verdict(r <= 1.1))
        line("(tree: addcr against the cat)", mean["tree_addcr"] / mean["tree_cat"], "x  ", "for reference")
        r = mean["tree_check"] / mean["tree_grep"]
        line("(tree: nocrs -8 -a --check against grep -lU)", r, "x  ", "for reference")
    else:
        print(f"  {'tree, files already right: nocrs <= 3x the cat':<52} not measured (EOLFIX_BENCH_TREE=0)")

    if translator_json is None:
        print(f"  {'translator in memory >= 10 GB/s':<52} not measured (no translator_benchmark)")
    else:
        with open(translator_json, encoding="utf-8") as f:
            benchmarks = json.load(f)["benchmarks"]
        for b in benchmarks:
            # Spreads of repeated runs are not speeds.
            if b.get("aggregate_name") in ("stddev", "cv") or "bytes_per_second" not in b:
                continue
            gbs = b["bytes_per_second"] / 1e9
            # The text read from a memory file costs the copy in the kernel
            # as well: a figure to compare with, not one for the target.
            if b["name"].startswith("from_memory_file"):
                line(f"(translator {b['name']})", gbs, " GB/s", "for reference")
            else:
                line(f"translator {b['name']} >= 10 GB/s", gbs, " GB/s", verdict(gbs >= 10))

    compared = [name for name, _, _ in rows if name + "_base" in mean]
    if compared:
        print()
        print("this build against the baseline (below 1: this build is faster)")
        labels = {name: label for name, _, label in rows}
        for name in compared:
            line(labels[name], mean[name] / mean[name + "_base"], "x  ", "")


if __name__ == "__main__":
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    main(*sys.argv[1:])
