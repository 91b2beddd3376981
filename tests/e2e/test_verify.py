"""Package verification under Wine: the driver (signed by the first signer, like a release
updater) verifies ZIP packages made here, whose programs are signed here.

The odd self-test answers come from the fixture selftest_answer.exe, which notes every start
in "started.txt" beside it and answers as "<its name>.answer" says. Expected texts write <S>
for the Windows path of the case's scratch folder."""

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
OTHER_SIGNER = " is from another signer than the running updater's"
VERSION = "2.0"
BOTH_STARTED = ["updater.exe test", "launcher.exe test"]

# DLLs that Windows always takes from the system directory (KnownDLLs).
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "gdi32.dll", "gdiplus.dll",
    "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}


def run_driver(driver, *args, env=None, timeout=240):
    """Runs the driver; returns its status, its output and how long it took."""
    begin = time.monotonic()
    run = support.run_windows(driver, *args, env=env, timeout=timeout)
    return run.status, run.stdout, time.monotonic() - begin


class Case:
    """One package in a folder of its own, and what the verification left beside it."""

    def __init__(self, folder):
        self.folder = folder
        self.scratch = os.path.join(folder, f"version_{VERSION}_files")
        self.text = None

    def expected(self, template):
        return template.replace("<S>", support.win_path(self.scratch))

    def started(self):
        path = os.path.join(self.scratch, "started.txt")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()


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
        self.cases = 0

    def tearDown(self):
        self._work.__exit__(None, None, None)

    def new_case(self):
        self.cases += 1
        folder = os.path.join(self.work, f"case{self.cases}")
        os.mkdir(folder)
        return Case(folder)

    @staticmethod
    def write_package(case, entries):
        """`entries` maps a name to bytes, to a path of a file to take, or (for names ending in
        "/") to None for a directory entry."""
        path = os.path.join(case.folder, f"version{VERSION}.zip")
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

    def verify_all(self, packages, driver=None, env=None, cases=None):
        """Verifies each package in its own case folder, all in one run of the driver."""
        cases = cases or [self.new_case() for _ in packages]
        args = []
        for case, entries in zip(cases, packages):
            args += [support.win_path(self.write_package(case, entries)), VERSION]
        status, out, _ = run_driver(driver or self.driver, "verify", *args, env=env)
        self.assertEqual(status, 0, out)
        texts = out.decode("utf-8", "replace").split("\0")
        self.assertEqual(len(texts), len(cases), out)
        for case, text in zip(cases, texts):
            case.text = text
        return cases

    def verify(self, entries, **kwargs):
        return self.verify_all([entries], **kwargs)[0]

    def check_table(self, table):
        """Rows of (name, package entries, expected text, expected starts)."""
        cases = self.verify_all([row[1] for row in table])
        for (name, _, expected, starts), case in zip(table, cases):
            with self.subTest(name):
                self.assertEqual(case.text, case.expected(expected))
                self.assertEqual(case.started(), starts)

    def test_release_programs_pass_and_stay_unpacked(self):
        entries = {
            "updater.exe": self.release_updater,
            "launcher.exe": self.release_launcher,
            "TestApp.exe": self.answer["first"],
            "fendrolix.exe": self.answer["first"],
            "data/": None,
            "data/readme.txt": b"hello",
        }
        case = self.verify(entries)
        self.assertEqual(case.text, "verified")
        names = set(os.listdir(case.scratch))
        self.assertTrue({"updater.exe", "launcher.exe", "TestApp.exe", "fendrolix.exe", "data"} <= names, names)
        with open(os.path.join(case.scratch, "data", "readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"hello")
        logs = [n for n in names if n.startswith("log_") and n.endswith(".txt")]
        self.assertEqual(len(logs), 1, f"the tested updater's log file: {names}")

    def test_signatures(self):
        missing = "code signature of <S>\\{} is missing"
        table = [
            ("unsigned launcher", self.fixture_entries(launcher_exe=None), missing.format("launcher.exe"), []),
            ("unsigned updater", self.fixture_entries(updater_exe=None), missing.format("updater.exe"), []),
            ("launcher of the second signer", self.fixture_entries(launcher_exe="second"),
             "code signature of <S>\\launcher.exe" + OTHER_SIGNER, []),
            ("same subject, other authority", self.fixture_entries(launcher_exe="first_elsewhere"),
             "code signature of <S>\\launcher.exe" + OTHER_SIGNER, []),
            ("altered after signing", self.fixture_entries(launcher_exe="altered"),
             "code signature of <S>\\launcher.exe is invalid: the file was altered after it was signed", []),
            ("unsigned main executable", self.fixture_entries(TestApp_exe=None), missing.format("TestApp.exe"), []),
            ("unsigned fendrolix.exe", self.fixture_entries(fendrolix_exe=None), missing.format("fendrolix.exe"),
             []),
            ("fendrolix.exe of the second signer", self.fixture_entries(fendrolix_exe="second"),
             "code signature of <S>\\fendrolix.exe" + OTHER_SIGNER, []),
            ("renewed certificate", self.fixture_entries(launcher_exe="first_renewed", fendrolix_exe="first"),
             "verified", BOTH_STARTED),
        ]
        self.check_table(table)

    def test_main_executable_absent_or_updater_a_folder(self):
        folder = {"updater.exe/": None, "updater.exe/x.txt": b"x", **self.fixture_entries(updater_exe=False)}
        cases = self.verify_all([self.fixture_entries(TestApp_exe=False), folder])
        for case, name in zip(cases, ("TestApp.exe", "updater.exe")):
            path = case.expected("<S>\\" + name)
            self.assertTrue(case.text.startswith(f"code signature of {path} is missing: open {path}: "), case.text)
            self.assertEqual(case.started(), [])

    def test_unsigned_running_updater_accepts_nothing(self):
        driver = os.path.join(self.work, "unsigned_driver.exe")
        shutil.copyfile(os.path.join(DRIVERS, "verify_driver.exe"), driver)
        case = self.verify(self.fixture_entries(), driver=driver)
        self.assertEqual(case.text, f"code signature of the running updater {support.win_path(driver)} is missing")
        self.assertEqual(case.started(), [])

    def test_required_programs_at_top_level(self):
        first = self.answer["first"]
        self.check_table([
            ("no launcher", {"updater.exe": first, "TestApp.exe": first}, MISSING, []),
            ("no updater", {"launcher.exe": first, "TestApp.exe": first}, MISSING, []),
            ("both in a sub-folder", {"sub/": None, "sub/updater.exe": first, "sub/launcher.exe": first,
                                      "TestApp.exe": first}, MISSING, []),
        ])

    def test_self_test_answers(self):
        def answering(program, answer):
            entries = self.fixture_entries()
            entries[program + ".answer"] = answer
            return entries

        updater_only = BOTH_STARTED[:1]
        self.check_table([
            # 2 MiB on standard error around the answer: both streams are drained while it
            # runs, and standard error stays apart from the compared output.
            ("busy standard error", answering("updater.exe", b"flood\nok"), "verified", BOTH_STARTED),
            ("line end", answering("updater.exe", b"exit 0\nok\n"), "Wrong output from <S>\\updater.exe, ok\n",
             updater_only),
            ("capitals", answering("updater.exe", b"exit 0\nOK"), "Wrong output from <S>\\updater.exe, OK",
             updater_only),
            ("nothing", answering("updater.exe", b"exit 0\n"), "Wrong output from <S>\\updater.exe, ", updater_only),
            ("status 1", answering("updater.exe", b"exit 1\nok"),
             "Error running <S>\\updater.exetest exit status 1, out - [111 107]", updater_only),
            ("launcher fails", answering("launcher.exe", b"exit 3\n"),
             "Error running <S>\\launcher.exetest exit status 3, out - []", BOTH_STARTED),
        ])

    def test_leftovers_of_a_failed_pass_take_no_part(self):
        case = self.new_case()
        os.mkdir(case.scratch)
        for name in ("launcher.exe", "updater.exe"):
            shutil.copyfile(self.answer["first"], os.path.join(case.scratch, name))
        with open(os.path.join(case.scratch, "stale.txt"), "w") as f:
            f.write("from an earlier pass")
        self.verify_all([self.fixture_entries(launcher_exe=False)], cases=[case])
        self.assertEqual(case.text, MISSING)
        self.assertEqual(sorted(os.listdir(case.scratch)), ["TestApp.exe", "updater.exe"])

    def test_run_limit_and_command_line(self):
        folder = os.path.join(self.work, "with blank")
        os.mkdir(folder)
        program = os.path.join(folder, "prog.exe")
        shutil.copyfile(ANSWER, program)
        P = support.win_path(program)

        def testapp(answer, flag="test", limit_ms=1500, path=P):
            with open(program + ".answer", "wb") as f:
                f.write(answer)
            _, out, took = run_driver(self.driver, "testapp", path, flag, "ok", str(limit_ms))
            return out.decode(), took

        text, took = testapp(b"hang 30000\nok")
        self.assertEqual(text, f"Error running {P}test timed out after 1500 ms, out - [111 107]")
        self.assertLess(took, 15)
        # The program ends, but a program it started holds the output open.
        text, took = testapp(b"spawn 20000\nok")
        self.assertEqual(text, f"Error running {P}test timed out after 1500 ms: its output was still open after it "
                               "ended, out - [111 107]")
        self.assertLess(took, 15)
        text, _ = testapp(b"exit 0\nok", flag="two words", limit_ms=60000)
        self.assertEqual(text, "verified")
        with open(os.path.join(folder, "started.txt")) as f:
            self.assertEqual(f.read().splitlines()[-1], 'prog.exe "two words"')
        missing = support.win_path(os.path.join(folder, "missing.exe"))
        text, _ = testapp(b"", limit_ms=60000, path=missing)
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
        unsigned = {**self.fixture_entries(launcher_exe=None), "wintrust.dll": planted}
        release = {"updater.exe": self.release_updater, "launcher.exe": self.release_launcher,
                   "TestApp.exe": self.answer["first"], "wintrust.dll": planted, "crypt32.dll": planted}
        refused, passed = self.verify_all([unsigned, release], driver=driver, env=env)
        self.assertEqual(refused.text, refused.expected("code signature of <S>\\launcher.exe is missing"))
        self.assertEqual(passed.text, "verified")
        for folder in (home, refused.scratch, passed.scratch):
            self.assertNotIn("planted_dll_loaded.txt", os.listdir(folder))


if __name__ == "__main__":
    unittest.main()
