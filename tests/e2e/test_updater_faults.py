"""Platform faults under Wine, in updater variants that fault on purpose: during the pass the
fault ends the pass like any failure (one recovery line, status 0); at start-up it is a panic."""

import json
import os
import unittest

import support
from updater_run import MANIFEST_PATH, PANIC, Installed

PORT = 47104  # the faulting variants' server
ANNOUNCE = "New version available 2.0"


class FaultTest(unittest.TestCase):
    def test_faults(self):
        # variant, the fault's text, whether it comes during the pass
        cases = [
            ("pass_access_violation", "runtime error: access violation writing address 0x00000000 ", True),
            ("pass_stack_overflow", "runtime error: stack overflow ", True),
            ("startup_access_violation", "runtime error: access violation writing address 0x00000000 ", False),
        ]
        manifest = (200, {"Content-Type": "application/json"}, json.dumps({"Version": "2.0"}).encode())
        with support.TempDir() as tmp, support.HttpServer({MANIFEST_PATH: manifest}, port=PORT):
            for name, text, in_pass in cases:
                with self.subTest(name):
                    app = Installed(os.path.join(tmp, name), name)
                    run = app.run()
                    messages = app.messages(self)
                    if in_pass:
                        self.assertEqual((run.status, run.stdout, run.stderr), (0, b"", b""), run)
                        self.assertEqual(len(messages), 2, messages)
                        self.assertEqual(messages[0], ANNOUNCE)
                        self.assertTrue(messages[1].startswith(PANIC + text), messages)
                        self.assertRegex(messages[1], r"\(exception 0xc00000(05|fd) at 0x[0-9a-f]{8}\)$")
                    else:
                        self.assertEqual((run.status, run.stdout, messages), (2, b"", []), run)
                        first = run.stderr.decode().splitlines()[0]
                        self.assertTrue(first.startswith("panic: " + text), first)


if __name__ == "__main__":
    unittest.main()
