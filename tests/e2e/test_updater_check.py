"""The update check under Wine: what each manifest makes of one update pass (the log's lines and
the exit status), from a version directory named v1.0."""

import io
import json
import os
import unittest
import zipfile

import support
from updater_run import MANIFEST_PATH, PANIC, Installed

PORT = 47102  # the check variant's server
CURRENT = "v1.0"
ANNOUNCE = "New version available "


def served(body, status=200, content_type="application/json"):
    return (status, {"Content-Type": content_type}, body if isinstance(body, bytes) else body.encode())


class CheckTest(unittest.TestCase):
    def setUp(self):
        self.tmp = support.TempDir()
        self.root = os.path.join(self.tmp.__enter__(), "root")
        self.server = support.HttpServer({}, port=PORT).__enter__()

    def tearDown(self):
        self.server.__exit__(None, None, None)
        self.tmp.__exit__(None, None, None)

    def pass_with(self, answer, fetched=()):
        """One update pass of a fresh install against `answer`, which makes it fetch `fetched`
        too; its status and log messages."""
        self.server.routes[MANIFEST_PATH] = answer
        self.server.requests.clear()
        app = Installed(self.root, "check", version=CURRENT)
        run = app.run()
        messages = app.messages(self)
        os.remove(os.path.join(app.dir, app.logs()[0]))
        self.assertEqual((run.stdout, run.stderr), (b"", b""), run)
        self.assertEqual([p for p, _ in self.server.requests], [MANIFEST_PATH, *fetched])
        return run.status, messages

    def assertAnnounces(self, answer, version):
        status, messages = self.pass_with(answer)
        self.assertEqual(status, 0)
        # The pass goes on into the installation sequence, which may log its own outcome.
        self.assertEqual(messages[:1], [ANNOUNCE + version], messages)
        self.assertFalse(any(m.startswith(ANNOUNCE) for m in messages[1:]), messages)

    def test_current_version_ends_the_pass_quietly(self):
        status, messages = self.pass_with(served(json.dumps({"Version": CURRENT, "Packages": {"Win": {"Url": "x"}}})))
        self.assertEqual((status, messages), (0, []))
        tree = [os.path.relpath(os.path.join(d, f), self.root) for d, _, files in os.walk(self.root) for f in files]
        self.assertEqual(tree, [os.path.join(CURRENT, "updater.exe")], "nothing but the (removed) log is written")

    def test_request_carries_only_the_clients_own_headers(self):
        self.pass_with(served(json.dumps({"Version": CURRENT})))
        _, headers = self.server.requests[0]
        names = {k.lower(): v for k, v in headers.items()}
        self.assertEqual(names.get("accept-encoding"), "gzip")
        self.assertTrue(names.get("user-agent"))
        self.assertLessEqual(set(names), {"host", "user-agent", "accept-encoding", "connection"}, headers)

    def test_manifests_that_offer_a_version(self):
        cases = [
            ("all fields", {"Name": "TestApp", "Version": "2.0", "ManifestUrl": "m",
                            "Packages": {"Mac": {"Url": "mac"}, "Win": {"Url": ""}}}, "2.0"),
            ("letter case of keys", '{"vERSION":"2.0","packages":{"win":{"URL":""}}}', "2.0"),
            ("later duplicate wins", '{"Version":"3.0","Version":"2.0"}', "2.0"),
            ("later case variant wins", '{"Version":"3.0","version":"2.0"}', "2.0"),
            ("later exact key wins", '{"version":"3.0","Version":"2.0"}', "2.0"),
            ("unknown keys of every kind",
             '{"a":[1,{"Version":"x"},[]],"b":{"Version":"x","c":{}},"n":1.5,"t":true,"z":null,"s":"x",'
             '"Version":"2.0","Packages":{"Linux":{"Url":[1]},"Win":{"Size":3}}}', "2.0"),
            ("version exactly as received", '{"Version":"v1.0-Beta \\u0041"}', "v1.0-Beta A"),
        ]
        for name, doc, version in cases:
            with self.subTest(name):
                self.assertAnnounces(served(doc if isinstance(doc, str) else json.dumps(doc)), version)
        with self.subTest("served with status 500"):
            self.assertAnnounces(served('{"Version":"2.0"}', status=500), "2.0")

    def test_manifests_that_do_not_decode_end_the_process(self):
        cases = [
            ("number as version", served('{"Version":2}')),
            ("number as name", served('{"Name":1,"Version":"2.0"}')),
            ("HTML error page", served("<html><body>404 Not Found</body></html>", 404, "text/html")),
            ("byte-order mark", served(b'\xef\xbb\xbf{"Version":"2.0"}')),
            ("text after the value", served('{"Version":"2.0"} trailing')),
            ("empty body", served(b"")),
        ]
        for name, answer in cases:
            with self.subTest(name):
                status, messages = self.pass_with(answer)
                self.assertEqual(status, 1, messages)
                self.assertEqual(len(messages), 1, messages)
                self.assertTrue(messages[0].startswith("json: "), messages)

    def test_offered_versions_that_name_no_plain_directory(self):
        cases = ["", ".", "..", "a\\b", "a/b", "a:b", "2.0.", "2.0 ", "V1.0", "2.0\n1", "a*b", "NUL"]
        for version in cases:
            with self.subTest(version=version):
                status, messages = self.pass_with(served(json.dumps({"Version": version})))
                self.assertEqual(status, 0)
                self.assertEqual(len(messages), 1, messages)
                self.assertTrue(messages[0].startswith(PANIC + "manifest version " + json.dumps(version) +
                                                       " is not a valid version directory name"), messages)
        for name, doc in [("null manifest", "null"), ("no version", '{"Name":"TestApp"}')]:
            with self.subTest(name):
                status, messages = self.pass_with(served(doc))
                self.assertEqual((status, messages), (0, [PANIC + 'manifest version "" is not a valid version '
                                                                  'directory name: it is empty']))

    def test_line_breaks_from_a_package_or_a_server_stay_inside_their_line(self):
        forged = "\r\n2000/01/01 00:00:00 forged line\n"
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("../" + forged, b"x")
        self.server.routes["/package.zip"] = served(archive.getvalue(), content_type="application/zip")
        escaped = json.dumps(forged)[1:-1]
        # the package address the manifest names, what is fetched, the end of the recovery line
        cases = [
            ("an entry name", "/package.zip", ["/package.zip"],
             f'illegal file path in archive: "../{escaped}" lies outside the destination directory'),
            ("a package address", "/" + forged, [], f'/{escaped}": invalid control character in URL'),
        ]
        for name, path, fetched, text in cases:
            with self.subTest(name):
                url = f"http://127.0.0.1:{PORT}{path}"
                status, messages = self.pass_with(served(json.dumps({"Version": "2.0", "Packages": {"Win": {"Url": url}}})),
                                                  fetched)
                self.assertEqual(status, 0)
                self.assertEqual(len(messages), 2, messages)
                self.assertEqual(messages[0], ANNOUNCE + "2.0")
                self.assertTrue(messages[1].startswith(PANIC) and messages[1].endswith(text), messages)


if __name__ == "__main__":
    unittest.main()
