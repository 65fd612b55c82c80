#!/usr/bin/env python3
"""The explorer's compile answer for a large program, as the page asks for it while the user
types: its size and its time, over HTTP on kept-alive connections to a server started for the
purpose.

    bench/explorer_compile.py EXPLORER [--routines N] [--rounds N] [--clients N ...] [--json FILE]

The program is bench/gen.py's `routines` kind (400 routines: a 42 KB source, the one the
targets are set for). For each number of clients (1 and 8 by default), each client sends
`rounds` compile requests one after the other, after a warm-up; a time runs from the request's
first byte to the answer's last. Prints the answer's size, the median and 90th percentile time
per request and the requests per second, and the verdicts on the targets: an answer of at most
2.5 MB and a median under 40 ms for one client. The exit status is 1 when a target is missed."""

import argparse
import http.client
import json
import os
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "explorer", "tests"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from explorer_server import explorer_server  # noqa: E402

SIZE_TARGET = 2_500_000
MEDIAN_TARGET_MS = 40.0


def compile_times(url, body, rounds, warmup=3):
    """The times of `rounds` compile requests on one connection, and the last answer's size."""
    address = urllib.parse.urlparse(url)
    connection = http.client.HTTPConnection(address.hostname, address.port, timeout=60)
    times, size = [], 0
    for i in range(warmup + rounds):
        start = time.perf_counter()
        connection.request("POST", "/api/compile", body=body, headers={"Content-Type": "application/json"})
        response = connection.getresponse()
        data = response.read()
        elapsed = (time.perf_counter() - start) * 1000
        if response.status != 200:
            raise SystemExit("compile answered %d: %s" % (response.status, data[:200]))
        if i >= warmup:
            times.append(elapsed)
        size = len(data)
    connection.close()
    return times, size


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("explorer")
    parser.add_argument("--routines", type=int, default=400)
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--clients", type=int, nargs="*", default=[1, 8])
    parser.add_argument("--json", help="write the figures to this file too")
    args = parser.parse_args()

    source = subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), "routines", str(args.routines)],
                            check=True, capture_output=True).stdout.decode("latin-1")
    body = json.dumps({"source": source}).encode()
    figures = {"sourceBytes": len(source.encode("latin-1")), "cores": os.cpu_count(), "runs": []}
    with explorer_server(args.explorer) as url:
        for clients in args.clients:
            results = [None] * clients

            def client(i):
                results[i] = compile_times(url, body, args.rounds)

            began = time.perf_counter()
            threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            wall = time.perf_counter() - began
            times = sorted(t for r in results for t in r[0])
            figures["answerBytes"] = results[0][1]
            figures["runs"].append({
                "clients": clients,
                "medianMs": statistics.median(times),
                "p90Ms": times[int(len(times) * 0.9) - 1],
                "requestsPerSecond": len(times) / wall,
            })

    print("| clients | median ms | p90 ms | requests/s |")
    print("|---|---|---|---|")
    for r in figures["runs"]:
        print("| %d | %.1f | %.1f | %.1f |" % (r["clients"], r["medianMs"], r["p90Ms"], r["requestsPerSecond"]))
    print("\nsource %d bytes, answer %d bytes, %d cores" % (figures["sourceBytes"], figures["answerBytes"],
                                                              figures["cores"]))
    single = next((r for r in figures["runs"] if r["clients"] == 1), None)
    missed = figures["answerBytes"] > SIZE_TARGET or (single and single["medianMs"] >= MEDIAN_TARGET_MS)
    print("target: answer at most %d bytes: %s" % (SIZE_TARGET, "met" if figures["answerBytes"] <= SIZE_TARGET
                                                     else "MISSED"))
    if single:
        print("target: median under %.0f ms with one client: %s" % (MEDIAN_TARGET_MS,
              "met" if single["medianMs"] < MEDIAN_TARGET_MS else "MISSED"))
    if args.json:
        with open(args.json, "w") as out:
            json.dump(figures, out, indent=1)
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
