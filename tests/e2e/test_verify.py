"""Package verification under Wine: the driver (signed by the first signer, like a release
updater) verifies ZIP packages made here, whose programs are signed here.

The odd self-test answers come from the fixture selftest_answer.exe, which notes every start
in "started.txt" beside it and answers as "<its name>.answer" says."""

import os
import shutil
import subprocess
import time
import unittest
import zipfile

import signing
import support

DRIVERS = support.build_path("tests", "e2e", "drivers")
RELEASE = os.path.join(DRIVERS, "release")
ANSWER = support.build_path("tests", "win", "fixtures", "selftest_answer.exe")
MISSING = "no updater.exe or launcher.exe found it archive"
VERSION = "2.0"

# DLLs that Windows always takes from the system directory (KnownDLLs).
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "gdi32.dll", "gdiplus.dll",
    "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}


class VerifyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._keys = support.TempDir()
        keys = cls._keys.__enter__()
        cls.signing = signing.Signing(keys)
        cls.bin = os.path.join(keys, "bin")
        os.mkdir(cls.bin)
        cls.driver = cls._signed(os.path.join(DRIVERS, "verify_driver.exe"), "driver.exe")
        cls.answer = {s: cls._signed(ANSWER, f"answer_{s}.exe", s) for s in signing.SIGNERS + (None,)}
        with open(cls.answer["first"], "rb") as f:
            altered = bytearray(f.read())
        altered[len(altered) // 2] ^= 0x01
        cls.answer["altered"] = os.path.join(cls.bin, "answer_altered.exe")
        with open(cls.answer["altered"], "wb") as f:
            f.write(altered)
        cls.release_updater = cls._signed(os.path.join(RELEASE, "updater.exe"), "updater.exe")
        cls.release_launcher = cls._signed(os.path.join(RELEASE, "launcher.exe"), "launcher.exe")
        for root, dirs, files in os.walk(keys):
            for name in dirs + files:
                os.chmod(os.path.join(root, name), 0o755)

    @classmethod
    def tearDownClass(cls):
        cls._keys.__exit__(None, None, None)

    @classmethod
    def _signed(cls, exe, name, signer="first"):
        return cls.signing.signed_copy(exe, os.path.join(cls.bin, name), signer)

    def setUp(self):
        self._work = support.TempDir()
        self.work = self._work.__enter__()
        self.scratch = os.path.join(self.work, f"version_{VERSION}_files")
        self.win_scratch = support.win_path(self.scratch)

    def tearDown(self):
        self._work.__exit__(None, None, None)

    def inside(self, name):
        """The Windows path of a file of the scratch folder, as the failure texts name it."""
        return self.win_scratch + "\\" + name

    def package(self, entries):
        """Writes the package: `entries` maps a name to bytes, to a path of a file to take, or
        (for names ending in "/") to None for a directory entry."""
        path = os.path.join(self.work, f"version{VERSION}.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, content in entries.items():
                if name.endswith("/"):
                    z.writestr(name, b"")
                elif isinstance(content, bytes):
                    z.writestr(name, content)
                else:
                    z.write(content, name)
        return path

    def fixture_entries(self, **programs):
        """A package of fixture programs signed by the first signer; `programs` replaces one by
        its signer key (None: unsigned, "altered": changed after signing) or drops it (False)."""
        entries = {"updater.exe": "first", "launcher.exe": "first", "TestApp.exe": "first"}
        entries.update({k.replace("_", "."): v for k, v in programs.items()})
        return {name: self.answer[s] for name, s in entries.items() if s is not False}

    def verify(self, entries, driver=None, env=None):
        run = support.run_windows(driver or self.driver, "verify", support.win_path(self.package(entries)), VERSION,
                                  env=env)
        self.assertIn(run.status, (0, 1), run)
        return run.stdout.decode("utf-8", "replace")

    def started(self):
        path = os.path.join(self.scratch, "started.txt")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def test_release_programs_pass_and_stay_unpacked(self):
        entries = {
            "updater.exe": self.release_updater,
            "launcher.exe": self.release_launcher,
            "TestApp.exe": self.answer["first"],
            "fendrolix.exe": self.answer["first"],
            "data/": None,
            "data/readme.txt": b"hello",
        }
        self.assertEqual(self.verify(entries), "verified")
        names = set(os.listdir(self.scratch))
        self.assertTrue({"updater.exe", "launcher.exe", "TestApp.exe", "fendrolix.exe", "data"} <= names, names)
        with open(os.path.join(self.scratch, "data", "readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"hello")

    def test_self_tests_run_in_order_with_busy_streams(self):
        # 2 MiB on standard error around the answer: both streams are drained while it runs,
        # and standard error stays apart from the compared output.
        entries = self.fixture_entries()
        entries["updater.exe.answer"] = b"flood\nok"
        self.assertEqual(self.verify(entries), "verified")
        self.assertEqual(self.started(), ["updater.exe test", "launcher.exe test"])

    def test_signatures(self):
        U, L, A, F = (self.inside(n) for n in ("updater.exe", "launcher.exe", "TestApp.exe", "fendrolix.exe"))
        other = " is from another signer than the running updater's"
        cases = [
            ("unsigned launcher", dict(launcher_exe=None), f"code signature of {L} is missing"),
            ("unsigned updater", dict(updater_exe=None), f"code signature of {U} is missing"),
            ("launcher of the second signer", dict(launcher_exe="second"), f"code signature of {L}{other}"),
            ("same subject, other authority", dict(launcher_exe="first_elsewhere"), f"code signature of {L}{other}"),
            ("altered after signing", dict(launcher_exe="altered"),
             f"code signature of {L} is invalid: the file was altered after it was signed"),
            ("unsigned main executable", dict(TestApp_exe=None), f"code signature of {A} is missing"),
            ("unsigned fendrolix.exe", dict(fendrolix_exe=None), f"code signature of {F} is missing"),
            ("fendrolix.exe of the second signer", dict(fendrolix_exe="second"), f"code signature of {F}{other}"),
            ("renewed certificate", dict(launcher_exe="first_renewed", fendrolix_exe="first"), "verified"),
        ]
        for name, programs, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.verify(self.fixture_entries(**programs)), expected)
                self.assertEqual(self.started(), [] if expected != "verified" else
                                 ["updater.exe test", "launcher.exe test"])

    def test_main_executable_absent_or_a_folder(self):
        A = self.inside("TestApp.exe")
        text = self.verify(self.fixture_entries(TestApp_exe=False))
        self.assertTrue(text.startswith(f"code signature of {A} is missing: open {A}: "), text)
        entries = self.fixture_entries(updater_exe=False)
        entries = {"updater.exe/": None, "updater.exe/x.txt": b"x", **entries}
        text = self.verify(entries)
        U = self.inside("updater.exe")
        self.assertTrue(text.startswith(f"code signature of {U} is missing: open {U}: "), text)
        self.assertEqual(self.started(), [])

    def test_unsigned_running_updater_accepts_nothing(self):
        driver = os.path.join(self.work, "unsigned_driver.exe")
        shutil.copyfile(os.path.join(DRIVERS, "verify_driver.exe"), driver)
        text = self.verify(self.fixture_entries(), driver=driver)
        self.assertEqual(text, f"code signature of the running updater {support.win_path(driver)} is missing")
        self.assertEqual(self.started(), [])

    def test_required_programs_at_top_level(self):
        first = self.answer["first"]
        cases = [
            ("no launcher", {"updater.exe": first, "TestApp.exe": first}),
            ("no updater", {"launcher.exe": first, "TestApp.exe": first}),
            ("both in a sub-folder", {"sub/": None, "sub/updater.exe": first, "sub/launcher.exe": first,
                                      "TestApp.exe": first}),
        ]
        for name, entries in cases:
            with self.subTest(name):
                self.assertEqual(self.verify(entries), MISSING)
                self.assertEqual(self.started(), [])

    def test_self_test_answers(self):
        U, L = self.inside("updater.exe"), self.inside("launcher.exe")
        cases = [
            ("updater.exe", b"exit 0\nok\n", f"Wrong output from {U}, ok\n"),
            ("updater.exe", b"exit 0\nOK", f"Wrong output from {U}, OK"),
            ("updater.exe", b"exit 0\n", f"Wrong output from {U}, "),
            ("updater.exe", b"exit 1\nok", f"Error running {U}test exit status 1, out - [111 107]"),
            ("launcher.exe", b"exit 3\n", f"Error running {L}test exit status 3, out - []"),
        ]
        for program, answer, expected in cases:
            with self.subTest(program=program, answer=answer):
                entries = self.fixture_entries()
                entries[program + ".answer"] = answer
                self.assertEqual(self.verify(entries), expected)
                self.assertEqual(self.started(), ["updater.exe test", "launcher.exe test"][:1 if program ==
                                                                                              "updater.exe" else 2])

    def test_leftovers_of_a_failed_pass_take_no_part(self):
        os.mkdir(self.scratch)
        for name in ("launcher.exe", "updater.exe"):
            shutil.copyfile(self.answer["first"], os.path.join(self.scratch, name))
        with open(os.path.join(self.scratch, "stale.txt"), "w") as f:
            f.write("from an earlier pass")
        self.assertEqual(self.verify(self.fixture_entries(launcher_exe=False)), MISSING)
        self.assertEqual(sorted(os.listdir(self.scratch)), ["TestApp.exe", "updater.exe"])

    def test_run_limit_and_command_line(self):
        folder = os.path.join(self.work, "with blank")
        os.mkdir(folder)
        program = os.path.join(folder, "prog.exe")
        shutil.copyfile(ANSWER, program)
        P = support.win_path(program)

        def testapp(answer, flag="test", limit_ms=1500):
            with open(program + ".answer", "wb") as f:
                f.write(answer)
            # Output into a file: Wine hands its Unix output on to every process started, so
            # a pipe here would stay open as long as the sleeping grandchild.
            with open(os.path.join(self.work, "out.txt"), "w+b") as out:
                begin = time.monotonic()
                subprocess.run(["wine", self.driver, "testapp", P, flag, "ok", str(limit_ms)], stdout=out,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=60)
                took = time.monotonic() - begin
                out.seek(0)
                return out.read().decode(), took

        text, took = testapp(b"hang 30000\nok")
        self.assertEqual(text, f"Error running {P}test timed out after 1500 ms, out - [111 107]")
        self.assertLess(took, 15)
        # The program ends, but a program it started holds the output open.
        text, took = testapp(b"spawn 6000\nok")
        self.assertEqual(text, f"Error running {P}test timed out after 1500 ms: its output was still open after it "
                               "ended, out - [111 107]")
        self.assertLess(took, 5)
        text, _ = testapp(b"exit 0\nok", flag="two words")
        self.assertEqual(text, "verified")
        with open(os.path.join(folder, "started.txt")) as f:
            self.assertEqual(f.read().splitlines()[-1], 'prog.exe "two words"')
        missing = support.win_path(os.path.join(folder, "missing.exe"))
        run = support.run_windows(self.driver, "testapp", missing, "test", "ok", "1500")
        text = run.stdout.decode()
        self.assertTrue(text.startswith(f"Error running {missing}test start {missing}: "), text)
        self.assertTrue(text.endswith(", out - []"), text)

    def test_programs_import_only_known_dlls(self):
        programs = [support.build_path("bin", "updater.exe"), support.build_path("bin", "launcher.exe"),
                    os.path.join(RELEASE, "updater.exe"), os.path.join(RELEASE, "launcher.exe")]
        for program in programs:
            with self.subTest(program):
                dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", program], check=True,
                                      capture_output=True, text=True).stdout
                imports = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
                           if line.strip().startswith("DLL Name:")}
                self.assertIn("kernel32.dll", imports)
                self.assertLessEqual(imports, KNOWN_DLLS)

    def test_dlls_beside_the_programs_are_not_loaded(self):
        # Wine would take its own built-in DLLs whatever lies beside the program; asking it to
        # prefer files found on disk makes a planted DLL load wherever the search reaches it.
        env = {"WINEDLLOVERRIDES": os.environ.get("WINEDLLOVERRIDES", "") + ";wintrust,crypt32=n,b"}
        planted = os.path.join(DRIVERS, "planted.dll")
        home = os.path.join(self.work, "home")
        os.mkdir(home)
        driver = shutil.copy(self.driver, home)
        for dll in ("wintrust.dll", "crypt32.dll"):
            shutil.copyfile(planted, os.path.join(home, dll))
        entries = self.fixture_entries(launcher_exe=None)
        entries["wintrust.dll"] = planted
        L = self.inside("launcher.exe")
        self.assertEqual(self.verify(entries, driver=driver, env=env), f"code signature of {L} is missing")
        entries = {"updater.exe": self.release_updater, "launcher.exe": self.release_launcher,
                   "TestApp.exe": self.answer["first"], "wintrust.dll": planted, "crypt32.dll": planted}
        self.assertEqual(self.verify(entries, driver=driver, env=env), "verified")
        for folder in (home, self.scratch):
            self.assertNotIn("planted_dll_loaded.txt", os.listdir(folder))


if __name__ == "__main__":
    unittest.main()
