"""The updater's start-up under Wine: the daily log file, the settings checks, the self-test
answer and the exit statuses."""

import datetime
import json
import os
import unittest

import support
from updater_run import MANIFEST_PATH, Installed, log_name

PORT = 47101  # the startup variant's server


def manifest(version):
    return (200, {"Content-Type": "application/json"}, json.dumps({"Version": version}).encode())


class StartupTest(unittest.TestCase):
    def test_first_argument_test_answers_ok_else_one_pass(self):
        cases = [
            (("test",), True),
            (("test", "more", "args"), True),
            (("Test",), False),
            (("test ",), False),
            (("-test",), False),
            (("other", "test"), False),
            ((), False),
        ]
        with support.TempDir() as tmp, support.HttpServer({MANIFEST_PATH: manifest("1.0")}, port=PORT) as server:
            app = Installed(os.path.join(tmp, "root"), "startup")
            for args, answers in cases:
                with self.subTest(args=args):
                    server.requests.clear()
                    run = app.run(*args)
                    self.assertEqual(run.status, 0, run)
                    self.assertEqual(run.stdout, b"ok" if answers else b"", run)
                    self.assertEqual(run.stderr, b"", run)
                    # A pass fetches the manifest; the self-test does not.
                    self.assertEqual([p for p, _ in server.requests], [] if answers else [MANIFEST_PATH])
                    # The manifest names the running version: the log stays empty.
                    self.assertEqual(app.log_bytes(self), b"")
            self.assertEqual(sorted(os.listdir(app.dir)), sorted(["updater.exe"] + app.logs()))

    def test_self_test_from_a_scratch_folder(self):
        with support.TempDir() as tmp:
            app = Installed(os.path.join(tmp, "TestApp"), "startup", version="version_2.0_files")
            run = app.run("test", cwd=app.dir)
            self.assertEqual((run.status, run.stdout, run.stderr), (0, b"ok", b""), run)
            self.assertEqual(app.log_bytes(self), b"")

    def test_settings_at_their_placeholders(self):
        cases = [
            ("no_env", "No env provided"),
            ("no_name", "No AppName or AppExe provided"),
            ("no_exe", "No AppName or AppExe provided"),
            ("unset", "No env provided"),  # Env is examined first
        ]
        with support.TempDir() as tmp:
            for name, text in cases:
                with self.subTest(variant=name):
                    app = Installed(os.path.join(tmp, name), name)
                    run = app.run("test")
                    self.assertEqual(run.status, 2, run)
                    self.assertEqual(run.stdout, b"", run)
                    self.assertEqual(run.stderr.decode().splitlines()[0], "panic: " + text, run)
                    self.assertEqual(app.log_bytes(self), b"", "the log file is opened, and left empty")

    def test_log_file_that_cannot_be_opened(self):
        with support.TempDir() as tmp:
            app = Installed(os.path.join(tmp, "root"), "startup")
            blocker = os.path.join(app.dir, log_name(datetime.date.today()))
            os.mkdir(blocker)
            run = app.run("test")
            if len(app.days) > 1:
                self.skipTest("the day changed during the run")
            self.assertEqual(run.status, 2, run)
            self.assertEqual(run.stdout, b"", run)
            first = run.stderr.decode().splitlines()[0]
            self.assertTrue(first.startswith("panic: open " + support.win_path(blocker) + ": "), first)

    def test_runs_of_one_day_append_to_one_file(self):
        with support.TempDir() as tmp, support.HttpServer({MANIFEST_PATH: manifest("2.0")}, port=PORT):
            app = Installed(os.path.join(tmp, "root"), "startup")
            earlier = b"2000/01/01 00:00:00 an earlier line\n"
            with open(os.path.join(app.dir, log_name(datetime.date.today())), "wb") as f:
                f.write(earlier)
            for _ in range(2):
                self.assertEqual(app.run().status, 0)
            if len(app.logs()) != 1:
                self.skipTest("the day changed between the runs")
            with open(os.path.join(app.dir, app.logs()[0]), "rb") as f:
                data = f.read()
            self.assertTrue(data.startswith(earlier), data)
            self.assertEqual(data.count(b" New version available 2.0\n"), 2, data)


if __name__ == "__main__":
    unittest.main()
