"""The explorer's server for a script: `with explorer_server(EXPLORER) as url:` runs
`EXPLORER serve --port 0` on a free port of the loopback address while the block runs, with
url its address as the server gives it ("http://127.0.0.1:PORT/"), and stops it after."""

import contextlib
import subprocess


@contextlib.contextmanager
def explorer_server(explorer):
    server = subprocess.Popen([explorer, "serve", "--port", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    if not line.startswith("listening on "):
        server.kill()
        raise SystemExit("the server did not start: " + line + server.stderr.read())
    try:
        yield line.split()[-1]
    finally:
        server.terminate()
        server.wait(timeout=10)
