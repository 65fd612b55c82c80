#!/usr/bin/env python3
"""Measures pas2com against Free Pascal and a read-and-write baseline on generated programs.

    python3 bench/bench.py --pas2com PATH --baseline PATH [--work DIR] [--quick] [--kinds K,K]

For every kind and size of bench/gen.py it generates the program, checks that pas2com compiles
it to the end and that fpc accepts it, then times three commands in the program's folder with
hyperfine (median of the runs):
  pas2com  PATH x.pas                      (trace to /dev/null, res.com in the folder)
  fpc      fpc -O- -s x.pas                (no optimisation, assembler and linker not run)
  baseline PATH x.pas BYTES                (reads x.pas, writes as many bytes as pas2com's trace)
Peak memory is the maximum resident set of a pas2com run, taken from GNU time. An empty program
(BEGIN END.) is measured too: its time and memory are the fixed cost of starting the compiler,
which the "net" figures leave out.

It prints a Markdown table and the targets with their verdicts, and writes both, with the raw
figures as JSON, into the work folder.
"""

import argparse
import json
import os
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, str(HERE))
import gen  # noqa: E402

SIZES = {
    "stmt": [88, 176, 352, 704],
    "routines": [62, 124, 248, 496],
    "decl": [12500, 25000, 50000, 100000],
    "comment": [6_500_000, 13_000_000, 26_000_000, 52_000_000],
}
SIZE_UNIT = {"stmt": "statements", "routines": "routines", "decl": "variables", "comment": "comment bytes"}
RATIO_TARGET = {"stmt": 20, "routines": 20, "decl": 10, "comment": 10}
TOKEN_DENSE = ("stmt", "routines", "decl")
GROWTH_TARGET = 0.20
MEMORY_TARGET = 40


def run_traced(cmd, cwd):
    """Runs cmd with standard output into a file; returns the bytes written."""
    out_path = Path(cwd) / "trace.out"
    with open(out_path, "wb") as out:
        done = subprocess.run(cmd, cwd=cwd, stdout=out, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(map(str, cmd))} exited {done.returncode}: {done.stderr.decode(errors='replace')}")
    return out_path.read_bytes()


def peak_rss(cmd, cwd, runs=3):
    """Peak resident set of cmd in KiB, the highest of a few runs, from GNU time: it forks a small
    process of its own, while a child forked here would count this Python process's pages."""
    best = 0
    for _ in range(runs):
        done = subprocess.run(["/usr/bin/time", "-f", "%M", *map(str, cmd)], cwd=cwd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
        best = max(best, int(done.stderr.decode().strip().splitlines()[-1]))
    return best


def hyperfine(cmd, cwd, warmup, min_runs, label):
    json_path = Path(cwd) / f"hyperfine-{label}.json"
    args = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--min-runs", str(min_runs),
            "--export-json", str(json_path), " ".join(map(str, cmd))]
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    result = json.loads(json_path.read_text())["results"][0]
    return {"median": result["median"] * 1000, "mean": result["mean"] * 1000,
            "stddev": (result["stddev"] or 0) * 1000, "runs": len(result["times"])}


def check_compiled(trace, name):
    # the call patching at the very end of code generation writes this line
    if b"calling MainProgram at" not in trace:
        tail = trace[-300:].decode("cp866", errors="replace")
        raise SystemExit(f"pas2com did not compile {name} to the end; the trace ends with:\n{tail}")


def measure(kind, size, args, work):
    folder = work / f"{kind}-{size}"
    folder.mkdir(parents=True, exist_ok=True)
    source = folder / "x.pas"
    source.write_bytes(gen.KINDS[kind](size).encode("ascii"))
    pas = [args.pas2com, "x.pas"]
    trace = run_traced(pas, folder)
    check_compiled(trace, source)
    com = (folder / "res.com").stat().st_size
    fpc = ["fpc", "-O-", "-s", "x.pas"]
    check = subprocess.run(fpc, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if check.returncode != 0:
        raise SystemExit(f"fpc rejected {source}:\n{check.stdout.decode(errors='replace')[-2000:]}")
    base = [args.baseline, "x.pas", str(len(trace))]
    quick = args.quick
    row = {
        "kind": kind, "size": size, "source_bytes": source.stat().st_size, "trace_bytes": len(trace),
        "com_bytes": com, "peak_kib": peak_rss(pas, folder),
        "pas2com": hyperfine(pas, folder, 1 if quick else 3, 5 if quick else 20, "pas2com"),
        "fpc": hyperfine(fpc, folder, 0 if quick else 1, 2 if quick else 5, "fpc"),
        "baseline": hyperfine(base, folder, 1 if quick else 3, 5 if quick else 20, "baseline"),
    }
    return row


def measure_empty(args, work):
    folder = work / "empty"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "x.pas").write_bytes(b"BEGIN END.\n")
    pas = [args.pas2com, "x.pas"]
    trace = run_traced(pas, folder)
    check_compiled(trace, "the empty program")
    return {"peak_kib": peak_rss(pas, folder, 5),
            "pas2com": hyperfine(pas, folder, 3, 10 if args.quick else 40, "pas2com")}


def fmt_ms(ms):
    return f"{ms:.2f}" if ms < 100 else f"{ms:.0f}"


def report(rows, empty, kinds):
    t0 = empty["pas2com"]["median"]
    m0 = empty["peak_kib"]
    lines = []
    add = lines.append
    add(f"Fixed cost, measured on the empty program `BEGIN END.`: {t0:.2f} ms, peak {m0} KiB.")
    add("")
    add("| kind | size | source bytes | pas2com ms | MB/s | peak KiB | B/src B | net B/src B "
        "| fpc ms | fpc / pas2com | baseline ms | growth of ms/byte | net growth |")
    add("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    verdicts = []
    for kind in kinds:
        krows = [r for r in rows if r["kind"] == kind]
        if not krows:
            continue
        for r in krows:
            src = r["source_bytes"]
            t = r["pas2com"]["median"]
            r["mb_per_s"] = src / 1e6 / (t / 1000)
            r["bytes_per_byte"] = r["peak_kib"] * 1024 / src
            r["net_bytes_per_byte"] = max(0, r["peak_kib"] - m0) * 1024 / src
            r["ratio"] = r["fpc"]["median"] / t
        first, last = krows[0], krows[-1]
        per = lambda r: r["pas2com"]["median"] / r["source_bytes"]
        net = lambda r: max(r["pas2com"]["median"] - t0, 1e-9) / r["source_bytes"]
        growth = per(last) / per(first) - 1
        net_growth = net(last) / net(first) - 1
        for i, r in enumerate(krows):
            g = f"{growth * 100:+.0f}%" if i == len(krows) - 1 else ""
            ng = f"{net_growth * 100:+.0f}%" if i == len(krows) - 1 else ""
            add(f"| {kind} | {r['size']:,} {SIZE_UNIT[kind]} | {r['source_bytes']:,} | {fmt_ms(r['pas2com']['median'])} "
                f"| {r['mb_per_s']:.1f} | {r['peak_kib']:,} | {r['bytes_per_byte']:.1f} | {r['net_bytes_per_byte']:.1f} "
                f"| {fmt_ms(r['fpc']['median'])} | {r['ratio']:.1f} | {fmt_ms(r['baseline']['median'])} | {g} | {ng} |")
        worst = min(r["ratio"] for r in krows)
        verdicts.append((f"{kind}: pas2com at least {RATIO_TARGET[kind]} times faster than fpc at every size "
                         f"(lowest ratio {worst:.1f})", worst >= RATIO_TARGET[kind]))
        verdicts.append((f"{kind}: time per source byte grows by less than 20% from {first['size']:,} to "
                         f"{last['size']:,} {SIZE_UNIT[kind]} ({growth * 100:+.0f}%; without the fixed cost "
                         f"{net_growth * 100:+.0f}%)", growth < GROWTH_TARGET))
        if kind in TOKEN_DENSE:
            # Judged at the largest size: at the small ones the fixed memory of the process and
            # the page granularity of the figures say nothing about the cost per byte.
            mem = last["net_bytes_per_byte"]
            verdicts.append((f"{kind}: peak memory at most {MEMORY_TARGET} bytes per source byte at "
                             f"{last['size']:,} {SIZE_UNIT[kind]}, beyond the {m0} KiB of the empty program "
                             f"({mem:.1f}; {last['bytes_per_byte']:.1f} counting those)",
                             mem <= MEMORY_TARGET and (kind != "decl" or last["bytes_per_byte"] <= MEMORY_TARGET)))
    add("")
    for text, ok in verdicts:
        add(f"- {'met' if ok else 'MISSED'}: {text}")
    return "\n".join(lines), all(ok for _, ok in verdicts)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pas2com", required=True)
    ap.add_argument("--baseline", required=True)
    ap.add_argument("--work", default="/tmp/pas2com-bench")
    ap.add_argument("--quick", action="store_true", help="fewer runs per command")
    ap.add_argument("--kinds", default=",".join(SIZES))
    args = ap.parse_args()
    args.pas2com = str(Path(args.pas2com).resolve())
    args.baseline = str(Path(args.baseline).resolve())
    kinds = [k for k in args.kinds.split(",") if k]
    for k in kinds:
        if k not in SIZES:
            raise SystemExit(f"unknown kind {k}")
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    started = time.time()
    empty = measure_empty(args, work)
    rows = []
    for kind in kinds:
        for size in SIZES[kind]:
            sys.stderr.write(f"bench: {kind} {size:,} ...\n")
            rows.append(measure(kind, size, args, work))
    table, ok = report(rows, empty, kinds)
    print(table)
    print(f"\n({time.time() - started:.0f} s, {os.cpu_count()} cores, "
          f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())})")
    (work / "results.md").write_text(table + "\n")
    (work / "results.json").write_text(json.dumps({"empty": empty, "rows": rows}, indent=1))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
