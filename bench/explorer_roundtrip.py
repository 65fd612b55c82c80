#!/usr/bin/env python3
"""The explorer's round trip: one example compiled and run through the JSON API, as the page
does it, over HTTP on one kept-alive connection to a server started for the purpose.

    bench/explorer_roundtrip.py EXPLORER [--rounds N] [--examples DIR] [--json FILE]

For each example: warm-up rounds, then N rounds of POST /api/compile {"source"} and
POST /api/run {"program", "input", "map"} with the answer of the compile, each checked (the
program compiled, the run exited with the expected output when there is an .out file).
A time runs from the request's first byte to the answer's last; the round trip is the two
together. The client's decoding of the answers is timed apart: it is this script's (Python's
json module), not the server's, and a browser's is several times faster.
Prints a Markdown table of the times (median, 90th percentile, maximum, in milliseconds) and
the verdict on the target: the median round trip of every example under 20 ms. The exit
status is 1 when the target is missed."""

import argparse
import http.client
import json
import os
import statistics
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "explorer", "tests"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from explorer_server import explorer_server  # noqa: E402

TARGET_MS = 20.0


def post(connection, path, body):
    """Sends one request; returns the answer's bytes and the time from the request's first byte
    to the answer's last, in milliseconds."""
    data = json.dumps(body).encode()
    start = time.perf_counter()
    connection.request("POST", path, body=data, headers={"Content-Type": "application/json"})
    response = connection.getresponse()
    answer = response.read()
    elapsed = (time.perf_counter() - start) * 1000
    if response.status != 200:
        raise SystemExit(path + " answered " + str(response.status) + ": " + answer.decode(errors="replace"))
    return answer, elapsed


def round_trip(connection, source, expected):
    """One compile and one run; returns the two times and the client's decoding of the answers."""
    answer, compile_ms = post(connection, "/api/compile", {"source": source})
    start = time.perf_counter()
    compiled = json.loads(answer)
    decode_ms = (time.perf_counter() - start) * 1000
    if not compiled["compiled"]:
        raise SystemExit("the example did not compile: " + json.dumps(compiled["diagnostics"]))
    answer, run_ms = post(connection, "/api/run", {"program": compiled["program"], "input": "", "map": compiled["map"]})
    start = time.perf_counter()
    ran = json.loads(answer)
    decode_ms += (time.perf_counter() - start) * 1000
    if ran["exit"] != 0 or (expected is not None and ran["output"] != expected):
        raise SystemExit("the run went wrong: exit " + str(ran["exit"]) + ", stop " + str(ran["stop"]))
    return compile_ms, run_ms, compile_ms + run_ms, decode_ms


def summary(values):
    ordered = sorted(values)
    p90 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.9))]
    return statistics.median(ordered), p90, ordered[-1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("explorer")
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--warmup", type=int, default=20)
    parser.add_argument("--examples", default=os.path.join(HERE, "..", "examples"))
    parser.add_argument("--json", help="write every figure to this file")
    args = parser.parse_args()

    names = sorted(n for n in os.listdir(args.examples) if n.endswith(".pas"))
    results = {}
    with explorer_server(args.explorer) as url:
        address = urllib.parse.urlsplit(url)
        connection = http.client.HTTPConnection(address.hostname, address.port, timeout=30)
        for name in names:
            with open(os.path.join(args.examples, name), encoding="utf-8") as f:
                source = f.read()
            out = os.path.join(args.examples, name[:-4] + ".out")
            expected = None
            if os.path.exists(out):
                with open(out, "rb") as f:
                    expected = f.read().decode("cp866")
            for _ in range(args.warmup):
                round_trip(connection, source, expected)
            times = [round_trip(connection, source, expected) for _ in range(args.rounds)]
            results[name] = {"compile": [t[0] for t in times], "run": [t[1] for t in times],
                             "total": [t[2] for t in times], "decode": [t[3] for t in times],
                             "bytes": len(source.encode())}
        connection.close()

    print("| example | source bytes | compile ms (median / p90 / max) | run ms | round trip ms | client's decoding ms |")
    print("|---|---:|---|---|---|---|")
    missed = []
    for name, r in results.items():
        cells = [" / ".join("%.2f" % v for v in summary(r[key])) for key in ("compile", "run", "total", "decode")]
        print("| %s | %d | %s | %s | %s | %s |" % (name, r["bytes"], cells[0], cells[1], cells[2], cells[3]))
        if summary(r["total"])[0] >= TARGET_MS:
            missed.append(name)
    print()
    print("%d rounds per example after %d warm-up rounds; target: median round trip under %.0f ms: %s"
          % (args.rounds, args.warmup, TARGET_MS, "missed by " + ", ".join(missed) if missed else "met"))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
