"""The manifest request under Wine: no server, redirects and their limit, gzip, HTTPS, and the
proxy from the environment."""

import gzip
import json
import os
import ssl
import subprocess
import unittest

import support
from updater_run import MANIFEST_PATH, PANIC, Installed

PORT = 47103  # the http variant's server
BASE = f"http://127.0.0.1:{PORT}"
PROXIED_HOST = "manifest.autoupdate.invalid"  # the proxied variant's host
ANNOUNCE = "New version available 2.0"
NO_PROXY_SETTINGS = {name: None for name in ("HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                             "NO_PROXY", "no_proxy")}


def manifest(version="2.0"):
    return (200, {"Content-Type": "application/json"}, json.dumps({"Version": version}).encode())


# Where redirect k (1-based) points, in every form a Location may take, relative ones resolved
# against the request that got it.
LOCATIONS = [BASE + "/r/1", "/r/2", "3", "../r/4", "./5", f"//127.0.0.1:{PORT}/r/6", "/x/../r/7", "8?q=1",
             "/r/9#fragment", "/r/10"]
CODES = [301, 302, 303, 307, 308]


def redirect_chain(hops):
    """The manifest address answers with the first of `hops` redirects in a row; the last target
    serves the manifest."""
    routes = {}
    for k in range(hops):
        here = MANIFEST_PATH if k == 0 else f"/r/{k}"
        routes[here] = (CODES[k % len(CODES)], {"Location": LOCATIONS[k]}, b"")
    routes[f"/r/{hops}"] = manifest()
    return routes


class HttpTest(unittest.TestCase):
    def setUp(self):
        self.tmp = support.TempDir()
        self.folder = self.tmp.__enter__()

    def tearDown(self):
        self.tmp.__exit__(None, None, None)

    def one_pass(self, variant="http", env=None):
        app = Installed(os.path.join(self.folder, variant), variant)
        run = app.run(env={**NO_PROXY_SETTINGS, **(env or {})})
        messages = app.messages(self)
        os.remove(os.path.join(app.dir, app.logs()[0]))
        self.assertEqual(run.status, 0, (run, messages))
        return messages

    def assertPanicLine(self, messages, text):
        self.assertEqual(len(messages), 1, messages)
        self.assertTrue(messages[0].startswith(PANIC + text), messages)

    def test_no_server_listening(self):
        self.assertPanicLine(self.one_pass(), f'Get "{BASE}{MANIFEST_PATH}": ')

    def test_nine_redirects_reach_the_manifest_and_a_tenth_fails(self):
        with support.HttpServer(redirect_chain(9), port=PORT) as server:
            messages = self.one_pass()
            self.assertEqual(messages[:1], [ANNOUNCE], messages)
            self.assertEqual([p for p, _ in server.requests],
                             [MANIFEST_PATH] + [f"/r/{k}" for k in range(1, 8)] + ["/r/8?q=1", "/r/9"])
        with support.HttpServer(redirect_chain(10), port=PORT) as server:
            self.assertPanicLine(self.one_pass(), 'Get "' + BASE + '/r/9": stopped after 10 redirects')
            self.assertEqual(len(server.requests), 10)

    def test_redirect_without_location_is_the_answer(self):
        with support.HttpServer({MANIFEST_PATH: (302, {"Content-Type": "application/json"},
                                                 b'{"Version":"2.0"}')}, port=PORT):
            self.assertEqual(self.one_pass()[:1], [ANNOUNCE])

    def test_gzip_encoded_manifest(self):
        body = gzip.compress(b'{"Version":"2.0"}')
        with support.HttpServer({MANIFEST_PATH: (200, {"Content-Encoding": "gzip"}, body)}, port=PORT) as server:
            self.assertEqual(self.one_pass()[:1], [ANNOUNCE])
            self.assertEqual(server.requests[0][1].get("Accept-Encoding"), "gzip")

    def test_manifest_body_that_cannot_be_read(self):
        def broken(request):
            request.send_response(200)
            request.send_header("Content-Length", "1000")
            request.end_headers()
            request.wfile.write(b'{"Version":"2.0"}')
            request.close_connection = True

        cases = [
            ("cut short", broken, "unexpected EOF"),
            ("corrupt gzip", (200, {"Content-Encoding": "gzip"}, b"\x1f\x8b\x08\x00garbage"), "gzip: "),
        ]
        for name, answer, cause in cases:
            with self.subTest(name), support.HttpServer({MANIFEST_PATH: answer}, port=PORT):
                self.assertPanicLine(self.one_pass(), f'read "{BASE}{MANIFEST_PATH}": {cause}')

    def test_manifest_size_limit(self):
        def padded(size):
            """A manifest offering 2.0, padded with white space to `size` bytes."""
            doc = json.dumps({"Version": "2.0"}).encode()
            return 200, {"Content-Type": "application/json"}, doc + b" " * (size - len(doc))

        def endless(request):
            # No length: the body would run until the connection closes, and never does.
            request.send_response(200)
            request.end_headers()
            request.close_connection = True
            try:
                while True:
                    request.wfile.write(b" " * 65536)
            except OSError:
                pass

        limit = 1 << 20
        cases = [("at the limit", padded(limit), None), ("one byte over", padded(limit + 1), limit),
                 ("endless", endless, limit)]
        for name, answer, over in cases:
            with self.subTest(name), support.HttpServer({MANIFEST_PATH: answer}, port=PORT):
                messages = self.one_pass()
                if over is None:
                    self.assertEqual(messages[:1], [ANNOUNCE])
                else:
                    self.assertEqual(messages, [f"{PANIC}manifest body larger than {over} bytes"])

    def test_https_with_a_certificate_no_one_trusts(self):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                        "-days", "1", "-keyout", os.path.join(self.folder, "key.pem"),
                        "-out", os.path.join(self.folder, "cert.pem")], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(self.folder, "cert.pem"), os.path.join(self.folder, "key.pem"))
        tls = support.HttpServer({"/m": manifest()})
        tls.server.socket = context.wrap_socket(tls.server.socket, server_side=True)
        with tls:
            target = f"https://127.0.0.1:{tls.port}/m"
            with support.HttpServer({MANIFEST_PATH: (302, {"Location": target}, b"")}, port=PORT):
                self.assertPanicLine(self.one_pass(), f'Get "{target}": ')
            self.assertEqual(tls.requests, [], "nothing is asked of an unchecked peer")

    def test_proxy_from_the_environment(self):
        proxied_url = f"http://{PROXIED_HOST}{MANIFEST_PATH}"
        # The absolute form of the request line, with or without the default port (Wine adds it).
        forms = [proxied_url, f"http://{PROXIED_HOST}:80{MANIFEST_PATH}"]
        with support.HttpServer({form: manifest() for form in forms}) as proxy:
            address = f"127.0.0.1:{proxy.port}"
            for env in ({"HTTP_PROXY": "http://" + address}, {"http_proxy": address}):
                with self.subTest(env=env):
                    proxy.requests.clear()
                    self.assertEqual(self.one_pass("proxied", env)[:1], [ANNOUNCE])
                    self.assertEqual(len(proxy.requests), 1)
                    self.assertIn(proxy.requests[0][0], forms)
                    self.assertEqual(proxy.requests[0][1].get("Host"), PROXIED_HOST)
            with self.subTest("NO_PROXY exempts the host"):
                proxy.requests.clear()
                messages = self.one_pass("proxied", {"HTTP_PROXY": address, "NO_PROXY": "autoupdate.invalid"})
                self.assertPanicLine(messages, f'Get "{proxied_url}": ')
                self.assertEqual(proxy.requests, [])
            with self.subTest("loopback goes direct"), support.HttpServer({MANIFEST_PATH: manifest("1.0")},
                                                                          port=PORT) as server:
                proxy.requests.clear()
                self.assertEqual(self.one_pass("http", {"HTTP_PROXY": address}), [])
                self.assertEqual(len(server.requests), 1)
                self.assertEqual(proxy.requests, [])


if __name__ == "__main__":
    unittest.main()
