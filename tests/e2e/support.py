"""Shared pieces of the end-to-end tests: Wine paths, running Windows programs, a local HTTP
server. The tests already run as the test user inside the project's Wine prefix."""

import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import time

BUILD = os.environ.get("AUTOUPDATE_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build", "win32"))
BUILD = os.path.abspath(BUILD)


def win_path(linux_path):
    """The Z: form under which Wine shows a Linux path."""
    return "Z:" + os.path.abspath(linux_path).replace("/", "\\")


def build_path(*parts):
    return os.path.join(BUILD, *parts)


class Run:
    def __init__(self, status, stdout, stderr):
        self.status, self.stdout, self.stderr = status, stdout, stderr

    def __repr__(self):
        return f"Run(status={self.status}, stdout={self.stdout!r}, stderr={self.stderr!r})"


def run_windows(exe, *args, cwd=None, env=None, timeout=120, preexec_fn=None):
    """Runs a Windows program under Wine with the given arguments; returns its status and output.
    `env` adds variables to the environment; a value of None removes one. `preexec_fn` runs in
    the child before Wine starts."""
    full_env = dict(os.environ)
    full_env.setdefault("WINEDEBUG", "-all")
    for name, value in (env or {}).items():
        if value is None:
            full_env.pop(name, None)
        else:
            full_env[name] = value
    # Files, not pipes: Wine hands a program's pipes on to what it starts (its self-tests, its
    # own helper processes), and reading a pipe would wait for all of them.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.run(["wine", exe, *args], cwd=cwd, env=full_env, stdin=subprocess.DEVNULL,
                              stdout=out, stderr=err, timeout=timeout, preexec_fn=preexec_fn)
        out.seek(0)
        err.seek(0)
        return Run(proc.returncode, out.read(), err.read())


def temp_folder():
    """The test user's %TMP% under Wine: its Linux path, reached through the prefix's drive links,
    and its Windows path."""
    temp = run_windows("cmd", "/c", "echo %TMP%").stdout.decode().strip()
    drive = os.path.realpath(os.path.join(os.environ["WINEPREFIX"], "dosdevices", temp[:2].lower()))
    return os.path.join(drive, *temp[3:].split("\\")), temp


def hold(test, path, *sharing):
    """Keeps `path` open in a Windows process until the test ends or the returned release is
    called (from any thread). It shares reading, and writing or deletion where `sharing` names
    "write" or "delete"."""
    # Its answer comes through a file: a process that Wine starts on the way may keep a pipe
    # open. The pipe to its input is safe: only this process writes to it.
    said = tempfile.TemporaryFile()
    test.addCleanup(said.close)
    proc = subprocess.Popen(["wine", build_path("cycle", "holder.exe"), win_path(path), *sharing],
                            stdin=subprocess.PIPE, stdout=said, stderr=subprocess.DEVNULL)

    def answer():
        said.seek(0)
        return said.read()

    deadline = time.monotonic() + 60
    while not answer() and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    test.assertEqual(answer(), b"held\n")
    lock = threading.Lock()

    def release():
        with lock:
            if proc.poll() is None:
                proc.stdin.close()
                proc.wait(timeout=60)

    test.addCleanup(release)
    return release


class TempDir:
    """A fresh folder, removed afterwards (read-only bits cleared first)."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="autoupdate-e2e-")
        return self.path

    def __exit__(self, *exc):
        for root, dirs, files in os.walk(self.path):
            for name in dirs + files:
                try:
                    os.chmod(os.path.join(root, name), 0o755)
                except OSError:
                    pass
        shutil.rmtree(self.path, ignore_errors=True)


class HttpServer:
    """A tiny HTTP server on 127.0.0.1. `routes` maps a path to a handler(request) that returns
    (status, headers, body) or calls request methods itself. Records every request path."""

    def __init__(self, routes=None, port=0):
        self.routes = dict(routes or {})
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                outer.requests.append((self.path, dict(self.headers)))
                route = outer.routes.get(self.path.split("?", 1)[0])
                if route is None:
                    status, headers, body = 404, {"Content-Type": "text/html"}, b"<html>404 not found</html>"
                else:
                    result = route(self) if callable(route) else route
                    if result is None:
                        return
                    status, headers, body = result
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"
