"""The package download (UpdateManager.DownloadUpdate) under Wine, through its driver, against a
local HTTP server: what lands in the download folder, and what each failure leaves there."""

import hashlib
import os
import re
import resource
import signal
import socket
import threading
import time
import unittest

import support

DRIVER = support.build_path("tests", "e2e", "drivers", "download_driver.exe")
APP = "TestApp"  # the driver's AppName
VERSION = "2.0"


def redirect_chain(name, hops, final):
    """Routes /<name>/0 .. /<name>/<hops>: `hops` redirects in a row, then `final`."""
    routes = {f"/{name}/{k}": (302, {"Location": f"/{name}/{k + 1}"}, b"") for k in range(hops)}
    routes[f"/{name}/{hops}"] = final
    return routes


def broken_body(request):
    """Announces more than it sends, then closes the connection."""
    request.send_response(200)
    request.send_header("Content-Length", "100000")
    request.end_headers()
    request.wfile.write(b"partial" * 100)
    request.wfile.flush()
    request.connection.shutdown(socket.SHUT_RDWR)
    request.close_connection = True


class LargeBody:
    """A body of `size` bytes written in 1 MiB chunks, never held whole; its SHA-256 kept."""

    def __init__(self, size):
        self.size = size
        self.sha = hashlib.sha256()

    def __call__(self, request):
        request.send_response(200)
        request.send_header("Content-Length", str(self.size))
        request.end_headers()
        block = bytearray(os.urandom(1 << 20))
        for i in range(self.size >> 20):
            block[0:8] = i.to_bytes(8, "little")
            self.sha.update(block)
            request.wfile.write(block)


def file_sha(path):
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            sha.update(chunk)
    return sha.hexdigest()


def tree(top):
    """Every path under `top`, relative, with "/" after directories; files map to their bytes."""
    out = {}
    for root, dirs, files in os.walk(top):
        rel = os.path.relpath(root, top)
        for d in dirs:
            out[os.path.normpath(os.path.join(rel, d)) + "/"] = None
        for f in files:
            with open(os.path.join(root, f), "rb") as fh:
                out[os.path.normpath(os.path.join(rel, f))] = fh.read()
    return out


class DownloadTest(unittest.TestCase):
    def download(self, url, temp, file_size_limit=None):
        """Runs DownloadUpdate with `temp` as the temporary folder; returns (status, text, stderr).
        A file size limit makes writes past it fail, as on a full disk."""
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        run = support.run_windows(DRIVER, url, VERSION, support.win_path(temp), timeout=600,
                                  preexec_fn=limit if file_size_limit else None)
        return run.status, run.stdout.decode("utf-8", "replace"), run.stderr.decode("utf-8", "replace")

    def test_outcomes(self):
        body = bytes(range(256)) * 64 + b"\r\n\x1a\x00end"
        page = b"<html><body><h1>404 Not Found</h1></body></html>"
        routes = {"/pkg.zip": (200, {"Content-Type": "application/zip"}, body),
                  "/empty.zip": (200, {}, b""),
                  "/missing.zip": (404, {"Content-Type": "text/html"}, page),
                  "/broken.zip": broken_body}
        routes.update(redirect_chain("nine", 9, (200, {}, body)))
        routes.update(redirect_chain("ten", 10, (200, {}, body)))
        package = f"{APP}/version{VERSION}.zip"
        old = b"an earlier package, longer than the new one" * 1000

        def existing_package(top):
            os.mkdir(os.path.join(top, APP))
            with open(os.path.join(top, package), "wb") as f:
                f.write(old)

        def read_only_package(top):
            existing_package(top)
            os.chmod(os.path.join(top, package), 0o444)

        def file_as_folder(top):
            with open(os.path.join(top, APP), "wb") as f:
                f.write(b"in the way")

        # name, path on the server ("" for no URL), set-up, text (None: the package path), folder afterwards
        cases = [
            ("body saved byte for byte", "/pkg.zip", None, None, {f"{APP}/": None, package: body}),
            ("empty body", "/empty.zip", None, None, {f"{APP}/": None, package: b""}),
            ("404 page saved", "/missing.zip", None, None, {f"{APP}/": None, package: page}),
            ("nine redirects", "/nine/0", None, None, {f"{APP}/": None, package: body}),
            ("earlier package replaced", "/pkg.zip", existing_package, None, {f"{APP}/": None, package: body}),
            ("no URL", "", None, "download read error: ", {}),
            ("ten redirects", "/ten/0", None, "download read error: ", {}),
            ("earlier package kept on a failed request", "/ten/0", existing_package, "download read error: ",
             {f"{APP}/": None, package: old}),
            ("earlier package kept when the body breaks off", "/broken.zip", existing_package,
             "download read error: ", {f"{APP}/": None, package: old}),
            ("nothing left when the body breaks off", "/broken.zip", None, "download read error: ", {}),
            # It could not have been truncated either; the new body stays beside it, whole.
            ("a read-only package file", "/pkg.zip", read_only_package, "download: file creation err: rename ",
             {f"{APP}/": None, package: old, package + ".part": body}),
            ("a file where the download folder belongs", "/pkg.zip", file_as_folder,
             "download: file creation err: open ", {APP: b"in the way"}),
        ]
        with support.HttpServer(routes) as server:
            for name, path, setup, text, want in cases:
                with self.subTest(name), support.TempDir() as top:
                    if setup:
                        setup(top)
                    status, out, err = self.download(server.url(path) if path else "", top)
                    if text is None:
                        self.assertEqual((status, out), (0, support.win_path(os.path.join(top, package))), err)
                    else:
                        self.assertEqual(status, 1, out + err)
                        self.assertTrue(out.startswith(text), out)
                    self.assertEqual(tree(top), want)

    def test_failed_write_leaves_what_was_there(self):
        body = os.urandom(3 << 20)
        earlier = {f"{APP}/": None, f"{APP}/version{VERSION}.zip": b"earlier"}
        with support.HttpServer({"/pkg.zip": (200, {}, body)}) as server:
            for name, before in [("an earlier package", earlier), ("no download folder", {})]:
                with self.subTest(name), support.TempDir() as top:
                    if before:
                        os.mkdir(os.path.join(top, APP))
                        with open(os.path.join(top, APP, f"version{VERSION}.zip"), "wb") as f:
                            f.write(b"earlier")
                    # Writes past 1 MiB fail, as on a full disk: the partial body must not stay.
                    status, out, err = self.download(server.url("/pkg.zip"), top, file_size_limit=1 << 20)
                    self.assertEqual(status, 1, err)
                    self.assertTrue(out.startswith("download: file write err: write "), out)
                    self.assertEqual(tree(top), before)

    def test_package_file_held_by_another_program(self):
        # As a scanner does: the new package file opened without delete sharing while it is
        # written, and let go a moment after the body has come, or not before the move gives up.
        body = os.urandom(1 << 16)
        package = f"{APP}/version{VERSION}.zip"
        cases = [("let go after a moment", 0.3, None, {f"{APP}/": None, package: body}),
                 ("held throughout", None, "download: file creation err: rename ",
                  {f"{APP}/": None, package + ".part": body})]
        for name, let_go, text, want in cases:
            with self.subTest(name), support.TempDir() as top:
                os.mkdir(os.path.join(top, APP))
                part = os.path.join(top, package + ".part")
                open(part, "wb").close()
                release = support.hold(self, part, "write")

                def serve(request):
                    request.send_response(200)
                    request.send_header("Content-Length", str(len(body)))
                    request.end_headers()
                    request.wfile.write(body)
                    request.wfile.flush()
                    if let_go is not None:
                        threading.Timer(let_go, release).start()

                with support.HttpServer({"/pkg.zip": serve}) as server:
                    started = time.monotonic()
                    status, out, err = self.download(server.url("/pkg.zip"), top)
                    took = time.monotonic() - started
                release()
                if text is None:
                    self.assertEqual((status, out), (0, support.win_path(os.path.join(top, package))), err)
                else:
                    self.assertEqual(status, 1, err)
                    self.assertTrue(out.startswith(text), out)
                    self.assertLess(took, 10, "the move gives up after a bounded time")
                self.assertEqual(tree(top), want)

    def test_missing_temporary_folder(self):
        with support.HttpServer({"/pkg.zip": (200, {}, b"x")}) as server, support.TempDir() as top:
            status, out, _ = self.download(server.url("/pkg.zip"), os.path.join(top, "gone"))
            self.assertEqual(status, 1)
            self.assertTrue(out.startswith("download: file creation err: open "), out)
            self.assertEqual(tree(top), {})

    def test_large_body_streams_in_bounded_memory(self):
        large = LargeBody(384 << 20)
        with support.HttpServer({"/large.zip": large}) as server, support.TempDir() as top:
            status, out, err = self.download(server.url("/large.zip"), top)
            self.assertEqual(status, 0, out + err)
            path = os.path.join(top, APP, f"version{VERSION}.zip")
            self.assertEqual(os.path.getsize(path), large.size)
            self.assertEqual(file_sha(path), large.sha.hexdigest())
            # Wine fills the working set from the process's resident set; the body is 384 MiB.
            peak = re.search(r"peak working set: (\d+)", err)
            self.assertIsNotNone(peak, err)
            self.assertLess(int(peak.group(1)), 64 << 20, err)


if __name__ == "__main__":
    unittest.main()
