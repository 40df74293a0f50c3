#!/usr/bin/env python3
"""Prints a table of ratios from one Google Benchmark JSON result.

A benchmark names its yardstick through the user counter "yardstick", the
index (0-based, in registration order) of the benchmark it is divided by,
and its limit through the counter "limit". A figure that measures its
yardstick within its own rounds (bench/Interleaved.h) sets the counter
"ratio" instead (the median of its rounds' ratios), and its label names the
yardstick. Counters "ratio_<name>" are the figure against further sides
measured in the same rounds, printed beside. A limit that needs idle cores
is left out on a busy machine (counter "busy"), and the row says so. Rows
without a yardstick are printed as times.

When the program ran with repetitions (scripts/bench runs those without
rounds of their own with several repetitions in random interleaving, so
that a figure and its yardstick are measured spread over the same stretch
of time), a figure's ratio is the median over the repetitions of its time
against its yardstick's time in the repetition of the same number.
"""
import json
import statistics
import sys


def main():
    prog, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        runs = [b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    print(f"== {prog}")
    # Rows by benchmark (family and instance) in registration order, each
    # with its repetitions by number.
    order = []
    reps = {}
    for b in runs:
        key = (b.get("family_index", 0), b.get("per_family_instance_index", 0))
        if key not in reps:
            reps[key] = {}
            order.append(key)
        reps[key][b.get("repetition_index", 0)] = b
    order.sort()
    failed = False
    for key in order:
        rows = reps[key]
        first = rows[min(rows)]
        unit = first.get("time_unit", "ns")
        t = statistics.median(r["real_time"] for r in rows.values())
        if "ratio" in first:
            ratio, against = statistics.median(r["ratio"] for r in rows.values()), first.get("label", "")
        elif "yardstick" in first:
            yardstick = int(first["yardstick"])
            if yardstick >= len(order):
                print(f"{first['name']:<60} yardstick {yardstick} missing")
                failed = True
                continue
            yrows = reps[order[yardstick]]
            pairs = [r["real_time"] / yrows[i]["real_time"] for i, r in rows.items()
                     if i in yrows and yrows[i]["real_time"]]
            ratio = statistics.median(pairs) if pairs else float("inf")
            against = yrows[min(yrows)]["name"]
            if len(pairs) > 1:
                against += f", median of {len(pairs)} interleaved repetitions"
        else:
            print(f"{first['name']:<60} {t:12.1f} {unit}")
            continue
        limit = first.get("limit")
        verdict = ""
        beside = "".join(f", {k[6:]} {v:.3f}" for k, v in sorted(first.items()) if k.startswith("ratio_"))
        if beside:
            against += f" (also against{beside[1:]})"
        if first.get("busy"):
            verdict = (f"  (limit {first.get('unjudged_limit', 0):g} needs idle cores; "
                       f"machine busy, load {first.get('load', 0):.1f}: not judged)")
        if limit is not None:
            ok = ratio <= limit
            failed |= not ok
            verdict = f"  (limit {limit:g}: {'ok' if ok else 'OVER'})"
        print(f"{first['name']:<60} {t:12.1f} {unit}  ratio {ratio:7.3f} vs {against}{verdict}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
