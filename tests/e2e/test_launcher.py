"""The launcher under Wine: the settings check, the self-test answer, the start of the
application (the recorder fixture stands in for it) and the built executable's resources."""

import concurrent.futures
import json
import os
import select
import shutil
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

import support

RECORDER = support.build_path("tests", "win", "fixtures", "recorder.exe")
REFUSAL = b"panic: No AppName or Version provided\n"
MARK = "mark ü€"  # reaches the application only through a Unicode environment block
NULL_IN = {"type": "char", "console": False, "readable": True, "writable": False}
NULL_OUT = {"type": "char", "console": False, "readable": False, "writable": True}


def launcher(variant):
    return support.build_path("launchers", variant, "launcher.exe")


class Launch:
    """One launcher run. Standard output is a pipe, as a starter that reads it would give, and
    the run counts as ended when the launcher has exited and that pipe is closed, or has stayed
    open for PIPE_GRACE seconds more: a helper that Wine starts on the way may hold it. Standard
    error goes to a file: Wine hands its own Unix stderr on to every child process it starts."""

    PIPE_GRACE = 10

    def __init__(self, exe, args, env, cwd):
        with tempfile.TemporaryFile() as err:
            full_env = dict(os.environ, WINEDEBUG="-all", LC_ALL="C.UTF-8", **env)
            proc = subprocess.Popen(["wine", exe, *args], cwd=cwd, env=full_env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=err)
            with proc.stdout:
                self.status = proc.wait(timeout=120)  # its few bytes fit in the pipe
                self.stdout = b""
                while select.select([proc.stdout], [], [], self.PIPE_GRACE)[0]:
                    if not (chunk := os.read(proc.stdout.fileno(), 1 << 16)):
                        break
                    self.stdout += chunk
            err.seek(0)
            self.stderr = err.read()

    def __repr__(self):
        return f"Launch(status={self.status}, stdout={self.stdout!r}, stderr={self.stderr!r})"


class Installed:
    """A program directory holding a launcher variant, optionally the recorder as the
    application <dir>\\1.0\\TestApp.exe, and a separate working directory."""

    def __init__(self, test, variant="testapp", name="root", app=True):
        self.tmp = support.TempDir()
        base = self.tmp.__enter__()
        test.addCleanup(self.tmp.__exit__, None, None, None)
        self.dir = os.path.join(base, name)
        self.cwd = os.path.join(base, "work")
        os.makedirs(os.path.join(self.dir, "1.0"))
        os.makedirs(self.cwd)
        shutil.copy(launcher(variant), self.dir)
        self.log = os.path.join(base, "record.json")
        if app:
            shutil.copy(RECORDER, self.app_linux)

    @property
    def app_linux(self):
        return os.path.join(self.dir, "1.0", "TestApp.exe")

    def run(self, *args, exe=None, delay_ms=0, status=0):
        env = {"RECORDER_LOG": support.win_path(self.log), "RECORDER_DELAY_MS": str(delay_ms),
               "RECORDER_STATUS": str(status), "RECORDER_MARK": MARK}
        return Launch(exe or support.win_path(os.path.join(self.dir, "launcher.exe")), args, env, self.cwd)

    def finished(self):
        return os.path.exists(self.log + ".done")

    def record(self, timeout=30):
        """What the application recorded, once it has ended."""
        deadline = time.monotonic() + timeout
        while not self.finished():
            if time.monotonic() > deadline:
                raise AssertionError("the application did not run to its end")
            time.sleep(0.05)
        with open(self.log, encoding="utf-8") as f:
            return json.load(f)


class SettingsAndSelfTest(unittest.TestCase):
    def test_self_test_answers_ok_from_anywhere(self):
        for variant, args in [("testapp", ["test"]), ("testapp", ["test", "--uninstallApplication", "x"]),
                              ("near_placeholders", ["test"])]:
            with self.subTest(variant=variant, args=args):
                with support.TempDir() as bare:  # no version directory at all
                    shutil.copy(launcher(variant), bare)
                    run = Launch(support.win_path(os.path.join(bare, "launcher.exe")), args, {}, bare)
                self.assertEqual((run.status, run.stdout, run.stderr), (0, b"ok", b""), run)

    def test_unset_settings_refuse_to_run(self):
        for variant in ["no_name", "no_version", "unset"]:
            for args in [[], ["test"], ["--uninstallApplication"]]:
                with self.subTest(variant=variant, args=args):
                    run = Installed(self, variant).run(*args)
                    self.assertEqual((run.status, run.stdout, run.stderr), (2, b"", REFUSAL), run)


class ApplicationStart(unittest.TestCase):
    def assertNullStreams(self, record):
        self.assertEqual(record["stdin"], NULL_IN)
        self.assertEqual(record["stdout"], NULL_OUT)
        self.assertEqual(record["stderr"], NULL_OUT)

    def test_plain_start_passes_one_empty_argument_without_waiting(self):
        cases = [[], [""], ["TEST"], ["test "], ["x", "test"], ["--uninstallapplication"],
                 ["---uninstallApplication"]]

        def start(args):  # the application sleeps long enough to tell whether anything waited
            inst = Installed(self)
            run = inst.run(*args, delay_ms=3000)
            return inst, run, inst.finished()

        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(start, cases))
        for args, (inst, run, finished) in zip(cases, results):
            with self.subTest(args=args):
                self.assertEqual((run.status, run.stdout, run.stderr), (0, b"", b""), run)
                self.assertFalse(finished, "the launcher (or its output pipe) waited for the application")
                record = inst.record()
                app = support.win_path(inst.app_linux)
                self.assertEqual(record["cmdline"], app + ' ""')
                self.assertEqual(record["args"], [""])
                self.assertEqual(record["module"], app)
                self.assertEqual(record["cwd"], support.win_path(inst.cwd))
                self.assertEqual(record["mark"], MARK)
                self.assertNullStreams(record)

    def test_uninstall_passes_the_flag_alone_and_waits(self):
        inst = Installed(self)
        run = inst.run("--uninstallApplication", "--uninstallApplication", "more", delay_ms=1000, status=3)
        self.assertEqual((run.status, run.stdout, run.stderr), (0, b"", b""), run)
        self.assertTrue(inst.finished(), "the launcher ended before the application")
        record = inst.record()
        self.assertEqual(record["cmdline"], support.win_path(inst.app_linux) + " --uninstallApplication")
        self.assertEqual(record["args"], ["--uninstallApplication"])
        self.assertEqual(record["cwd"], support.win_path(inst.cwd))
        self.assertNullStreams(record)

    def test_program_directory_with_blank_and_non_ascii_name(self):
        inst = Installed(self, name="Prog Dir ü€")
        run = inst.run()
        self.assertEqual(run.status, 0, run)
        record = inst.record()
        app = support.win_path(inst.app_linux)
        self.assertEqual(record["cmdline"], '"' + app + '" ""')
        self.assertEqual(record["args"], [""])
        self.assertEqual(record["module"], app)

    def test_drive_root_keeps_the_double_backslash(self):
        # A drive letter of the prefix mapped to the program directory, for this test only.
        inst = Installed(self)
        devices = os.path.join(os.environ["WINEPREFIX"], "dosdevices")
        for letter in "qrstuvwxy":
            link = os.path.join(devices, letter + ":")
            try:
                os.symlink(inst.dir, link)
                break
            except FileExistsError:
                continue
        else:
            self.fail("no free drive letter in " + devices)
        self.addCleanup(os.unlink, link)
        drive = letter.upper() + ":"
        run = inst.run(exe=drive + "\\launcher.exe")
        self.assertEqual(run.status, 0, run)
        record = inst.record()
        self.assertEqual(record["cmdline"], drive + '\\\\1.0\\TestApp.exe ""')
        self.assertEqual(record["args"], [""])

    def test_missing_application_fails_and_starts_nothing(self):
        for case, args in [("missing", []), ("missing", ["--uninstallApplication"]), ("directory", [])]:
            with self.subTest(case=case, args=args):
                inst = Installed(self, app=False)
                if case == "directory":
                    os.makedirs(inst.app_linux)
                run = inst.run(*args)
                expected = f"panic: start {support.win_path(inst.app_linux)}: file does not exist\n"
                self.assertEqual((run.status, run.stdout, run.stderr), (2, b"", expected.encode()), run)

    def test_executable_extension_fallback_starts_a_batch_file(self):
        inst = Installed(self, app=False)
        with open(inst.app_linux + ".bat", "w", newline="\r\n") as f:
            f.write('@echo off\n>"%RECORDER_LOG%" echo [%*]\n>"%RECORDER_LOG%.done" echo.\n')
        run = inst.run()
        self.assertEqual((run.status, run.stderr), (0, b""), run)
        deadline = time.monotonic() + 30
        while not inst.finished() and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(inst.log, encoding="utf-8") as f:
            self.assertEqual(f.read().strip(), '[""]')


def tool(*command):
    exe = shutil.which(command[0])
    if exe is None:
        raise AssertionError(f"{command[0]} is missing (scripts/setup.sh installs it)")
    return subprocess.run([exe, *command[1:]], capture_output=True, check=True).stdout


class BuiltExecutable(unittest.TestCase):
    """The shipped launcher file, inspected from Linux."""

    EXE = support.build_path("bin", "launcher.exe")
    KNOWN_DLLS = {"advapi32.dll", "comdlg32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll",
                  "ntdll.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll",
                  "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "ws2_32.dll"}

    def resources(self):
        """(type, name, language) of every resource."""
        out = []
        for line in tool("wrestool", "-l", self.EXE).decode().splitlines():
            fields = dict(part.lstrip("-").split("=", 1) for part in line.split() if part.startswith("--"))
            out.append((fields["type"], fields["name"], fields["language"]))
        return out

    def raw(self, type_, name):
        return tool("wrestool", "-x", "--raw", f"--type={type_}", f"--name={name}", self.EXE)

    def test_resources_are_one_icon_group_and_the_manifest_in_us_english(self):
        found = self.resources()
        self.assertEqual({lang for _, _, lang in found}, {"1033"})
        kinds = sorted(t for t, _, _ in found)
        self.assertEqual(kinds, ["14", "24"] + ["3"] * 6)  # no version information (16)
        self.assertIn(("24", "1", "1033"), found)

    def test_icon_images_are_32_bit_bitmaps_with_masks(self):
        (group_name,) = [n for t, n, _ in self.resources() if t == "14"]
        group = self.raw(14, group_name)
        reserved, kind, count = int.from_bytes(group[0:2], "little"), group[2], int.from_bytes(group[4:6], "little")
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        sizes = []
        for i in range(count):
            entry = group[6 + 14 * i: 20 + 14 * i]
            width, height, bits = entry[0], entry[1], int.from_bytes(entry[6:8], "little")
            image_id = int.from_bytes(entry[12:14], "little")
            self.assertEqual((width, height, bits), (width, width, 32))
            size = width or 256
            sizes.append(width)
            image = self.raw(3, image_id)
            self.assertNotEqual(image[:8], b"\x89PNG\r\n\x1a\n", size)
            header = [int.from_bytes(image[o:o + n], "little", signed=True)
                      for o, n in [(0, 4), (4, 4), (8, 4), (14, 2), (16, 4)]]
            self.assertEqual(header, [40, size, 2 * size, 32, 0], size)  # colour + mask, uncompressed
            mask_row = (size + 31) // 32 * 4
            self.assertEqual(len(image), 40 + size * size * 4 + mask_row * size, size)
            alpha = image[40 + 3: 40 + size * size * 4: 4]
            self.assertTrue(0 in alpha and 255 in alpha and any(0 < a < 255 for a in alpha), size)
        self.assertEqual(sizes, [16, 32, 48, 64, 128, 0])

    def test_manifest_names_the_common_controls_only(self):
        text = self.raw(24, 1)
        self.assertTrue(text.startswith(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'), text)
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        root = ET.fromstring(text)
        self.assertEqual((root.tag, root.attrib), (ns + "assembly", {"manifestVersion": "1.0"}))
        self.assertEqual([c.tag for c in root], [ns + "assemblyIdentity", ns + "dependency"])
        self.assertEqual(root[0].attrib, {"type": "win32", "name": "controls", "version": "1.0.0.0",
                                          "processorArchitecture": "x86"})
        dependency = root[1]
        self.assertEqual([c.tag for c in dependency], [ns + "dependentAssembly"])
        self.assertEqual([c.tag for c in dependency[0]], [ns + "assemblyIdentity"])
        self.assertEqual(dependency[0][0].attrib, {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"})

    def test_gui_subsystem_i386_and_system_imports_only(self):
        dump = tool("i686-w64-mingw32-objdump", "-p", self.EXE).decode()
        self.assertIn("file format pei-i386", dump)
        self.assertRegex(dump, r"\nMagic\s+010b\s")  # PE32
        self.assertRegex(dump, r"\nSubsystem\s+00000002\s+\(Windows GUI\)")
        dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
        self.assertTrue(dlls, "no imports found")
        self.assertLessEqual(dlls, self.KNOWN_DLLS)


if __name__ == "__main__":
    unittest.main()
