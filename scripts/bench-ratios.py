#!/usr/bin/env python3
"""Prints a table of ratios from one Google Benchmark JSON result.

A benchmark names its yardstick through its name: "Figure/..." is measured
against "Yardstick/..." when it sets the user counter "yardstick" to the
index (0-based, in run order) of the yardstick benchmark, and its limit
through the counter "limit". A figure that measures its yardstick within its
own iterations sets the counter "ratio" instead, and its label names the
yardstick. Rows without a yardstick are printed as times.
"""
import json
import sys


def main():
    prog, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        runs = [b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    print(f"== {prog}")
    failed = False
    for b in runs:
        t = b["real_time"]
        unit = b.get("time_unit", "ns")
        if "ratio" in b:
            ratio, against = b["ratio"], b.get("label", "")
        elif "yardstick" in b:
            y = runs[int(b["yardstick"])]
            ratio = t / y["real_time"] if y["real_time"] else float("inf")
            against = y["name"]
        else:
            print(f"{b['name']:<60} {t:12.1f} {unit}")
            continue
        limit = b.get("limit")
        verdict = ""
        if limit is not None:
            ok = ratio <= limit
            failed |= not ok
            verdict = f"  (limit {limit:g}: {'ok' if ok else 'OVER'})"
        print(f"{b['name']:<60} {t:12.1f} {unit}  ratio {ratio:7.3f} vs {against}{verdict}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
