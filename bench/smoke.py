#!/usr/bin/env python3
"""Checks that pas2com compiles every generated benchmark program to the end.

    python3 bench/smoke.py PAS2COM

One small program of each kind, the declaration kind past 50,000 variables (where a procedure
holds the rest), and the largest statement and routine programs of the benchmark, which must
still fit the largest .COM program. A run that stops early (an error, or the output limit)
fails here rather than in the middle of a benchmark.
"""

import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench  # noqa: E402
import gen  # noqa: E402

CASES = [("stmt", 30), ("routines", 20), ("decl", 2000), ("decl", 50500), ("comment", 200_000),
         ("stmt", bench.SIZES["stmt"][-1]), ("routines", bench.SIZES["routines"][-1])]
LARGEST_COM = 65280


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    pas2com = str(Path(argv[1]).resolve())
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for kind, size in CASES:
            folder = Path(work) / f"{kind}-{size}"
            folder.mkdir()
            (folder / "x.pas").write_bytes(gen.KINDS[kind](size).encode("ascii"))
            done = subprocess.run([pas2com, "x.pas"], cwd=folder, capture_output=True)
            trace = done.stdout
            com = folder / "res.com"
            problems = []
            if done.returncode != 0:
                problems.append(f"exit status {done.returncode}: {done.stderr.decode(errors='replace')}")
            if b"calling MainProgram at" not in trace:
                problems.append("no call patching: the trace ends with\n"
                                + trace[-300:].decode("cp866", errors="replace"))
            if not com.exists() or com.stat().st_size >= LARGEST_COM:
                problems.append("res.com missing or at the output limit")
            if problems:
                failures += 1
                print(f"FAILED {kind} {size}: " + "; ".join(problems))
            else:
                print(f"ok {kind} {size}: {len(trace)} bytes of trace, {com.stat().st_size} bytes of res.com")
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
