#!/usr/bin/env python3
"""The language server's diagnostics round trip: a document changed and its diagnostics
published, as an editor sees it while the user types.

    bench/lsp_roundtrip.py PAS2COM_LSP [--rounds N] [--examples DIR] [--generated routines:62 ...]

Starts the server, opens each example (and each generated program, bench/gen.py KIND:SIZE),
then for N rounds sends one incremental change (a blank appended to the last line, then taken
away again) and waits for the publishDiagnostics that answers it. A time runs from the change's
first byte to the diagnostics' last. Prints a Markdown table (median, 90th percentile, maximum,
in milliseconds) and the verdict on the target: the median of the largest example under 10 ms.
The exit status is 1 when the target is missed."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET_MS = 10.0


class Server:
    def __init__(self, command):
        self.process = subprocess.Popen([command], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 0

    def send(self, message):
        body = json.dumps(message).encode()
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()

    def receive(self):
        length = None
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise SystemExit("the server closed its output")
            line = line.strip()
            if not line:
                break
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        return json.loads(self.process.stdout.read(length))

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            answer = self.receive()
            if answer.get("id") == self.next_id:
                return answer

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def diagnostics(self):
        while True:
            message = self.receive()
            if message.get("method") == "textDocument/publishDiagnostics":
                return message["params"]

    def close(self):
        self.request("shutdown", None)
        self.notify("exit", None)
        self.process.wait(timeout=10)


def measure(server, uri, text, rounds):
    server.notify("textDocument/didOpen",
                  {"textDocument": {"uri": uri, "languageId": "pas2com", "version": 1, "text": text}})
    opened = server.diagnostics()
    errors = [d for d in opened["diagnostics"] if d["severity"] == 1]
    if errors:
        raise SystemExit(uri + " does not compile: " + json.dumps(errors, ensure_ascii=False))
    lines = text.split("\n")
    last, width = len(lines) - 1, len(lines[-1])
    times = []
    for r in range(rounds + 5):
        edit = ({"range": {"start": {"line": last, "character": width}, "end": {"line": last, "character": width}},
                 "text": " "} if r % 2 == 0 else
                {"range": {"start": {"line": last, "character": width}, "end": {"line": last, "character": width + 1}},
                 "text": ""})
        start = time.perf_counter()
        server.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": r + 2}, "contentChanges": [edit]})
        published = server.diagnostics()
        elapsed = (time.perf_counter() - start) * 1000
        if published["version"] != r + 2:
            raise SystemExit("diagnostics of version " + str(published["version"]) + " for " + str(r + 2))
        if r >= 5:  # the first rounds warm up
            times.append(elapsed)
    server.notify("textDocument/didClose", {"textDocument": {"uri": uri}})
    server.diagnostics()
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("server")
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--examples", default=os.path.join(HERE, "..", "examples"))
    parser.add_argument("--generated", nargs="*", default=["routines:62", "stmt:704"])
    args = parser.parse_args()

    documents = []
    for name in sorted(os.listdir(args.examples)):
        if name.endswith(".pas"):
            with open(os.path.join(args.examples, name), encoding="utf-8") as f:
                documents.append((name, f.read(), True))
    for kind_size in args.generated:
        kind, size = kind_size.split(":")
        text = subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), kind, size], check=True,
                              capture_output=True, text=True).stdout
        documents.append((kind + " " + size + " (generated)", text, False))
    largest = max((d for d in documents if d[2]), key=lambda d: len(d[1]))[0]

    server = Server(args.server)
    server.request("initialize", {"processId": None, "rootUri": None, "capabilities": {}})
    server.notify("initialized", {})
    print("| document | bytes | median ms | p90 ms | max ms |")
    print("|---|---:|---:|---:|---:|")
    verdict = None
    for name, text, _ in documents:
        times = sorted(measure(server, "file:///bench/" + name.split()[0], text, args.rounds))
        median = statistics.median(times)
        p90 = times[int(len(times) * 0.9)]
        print("| %s | %d | %.2f | %.2f | %.2f |" % (name, len(text.encode()), median, p90, times[-1]))
        if name == largest:
            verdict = median
    server.close()
    ok = verdict is not None and verdict < TARGET_MS
    print("\nTarget: the median round trip of the largest example (%s) under %.0f ms: %.2f ms, %s"
          % (largest, TARGET_MS, verdict, "met" if ok else "MISSED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
