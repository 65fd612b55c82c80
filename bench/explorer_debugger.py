#!/usr/bin/env python3
"""The explorer's debugger requests, as the page sends them while stepping: POST /api/state for
hello.pas and factorial.pas at the middle of their runs and for the longest example at its last
step, and POST /api/timeline of the longest example, over HTTP on one kept-alive connection to a
server started for the purpose.

    bench/explorer_debugger.py EXPLORER [--rounds N] [--examples DIR] [--json FILE]

Prints the median and 90th percentile times in milliseconds and the verdict on the target: a
state request of hello.pas and of factorial.pas answered with a median under 30 ms. The exit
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

TARGET_MS = 30.0


def request(connection, path, body):
    data = json.dumps(body).encode()
    start = time.perf_counter()
    connection.request("POST", path, body=data, headers={"Content-Type": "application/json"})
    response = connection.getresponse()
    answer = response.read()
    elapsed = (time.perf_counter() - start) * 1000
    if response.status != 200:
        raise SystemExit("%s answered %d: %s" % (path, response.status, answer[:200]))
    return json.loads(answer), elapsed


def timed(connection, path, body, rounds):
    request(connection, path, body)  # warm-up
    times = sorted(request(connection, path, body)[1] for _ in range(rounds))
    return {"medianMs": statistics.median(times), "p90Ms": times[max(0, int(len(times) * 0.9) - 1)]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("explorer")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--examples", default=os.path.join(HERE, "..", "examples"))
    parser.add_argument("--json", help="write the figures to this file too")
    args = parser.parse_args()

    def source(name):
        with open(os.path.join(args.examples, name), encoding="utf-8") as f:
            return f.read()

    longest = max((n for n in os.listdir(args.examples) if n.endswith(".pas")),
                  key=lambda n: os.path.getsize(os.path.join(args.examples, n)))
    rows = []
    with explorer_server(args.explorer) as url:
        address = urllib.parse.urlparse(url)
        connection = http.client.HTTPConnection(address.hostname, address.port, timeout=60)
        for name in ("hello.pas", "factorial.pas"):
            total = request(connection, "/api/timeline", {"source": source(name)})[0]["total"]
            rows.append(dict(what="state of %s at %d" % (name, total // 2), target=True,
                             **timed(connection, "/api/state", {"source": source(name), "at": total // 2},
                                     args.rounds)))
        timeline, _ = request(connection, "/api/timeline", {"source": source(longest)})
        last = timeline["steps"][-1]["at"] if timeline["steps"] else 0
        rows.append(dict(what="state of %s at its last step (%d)" % (longest, last), target=False,
                         **timed(connection, "/api/state", {"source": source(longest), "at": last}, args.rounds)))
        rows.append(dict(what="timeline of %s (%d steps)" % (longest, len(timeline["steps"])), target=False,
                         **timed(connection, "/api/timeline", {"source": source(longest)}, args.rounds)))
        connection.close()

    print("| request | median ms | p90 ms |")
    print("|---|---|---|")
    for r in rows:
        print("| %s | %.1f | %.1f |" % (r["what"], r["medianMs"], r["p90Ms"]))
    missed = [r for r in rows if r["target"] and r["medianMs"] >= TARGET_MS]
    print("\ntarget: a state request of hello.pas and factorial.pas under %.0f ms: %s"
          % (TARGET_MS, "MISSED" if missed else "met"))
    if args.json:
        with open(args.json, "w") as out:
            json.dump(rows, out, indent=1)
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
