"""Whole passes under Wine that must not install what the manifest asks for: a package whose
entries Windows would take for other files, a version name that is another name of the running
directory, a folder of the application root that is no version, a referral code that cannot be
carried over; and a completed pass whose files reach the disk before the root launcher is switched.
Shares the whole-cycle module's releases, server and application layout."""

import os
import re
import signal
import subprocess
import unittest

import support
import test_cycle as cycle
from test_cycle import A, ANNOUNCE, APP, B, CYCLE, MARKER, PROGRAMS, ROOT_EXE, offer, package, read, refcode_of, write
from updater_run import PANIC

P = "7.1-preview"  # a release whose folder has an 8.3 short name
cycle.VERSIONS.append(P)
THRESHOLD = 248  # from this length on, paths reach Windows in the extended-length form
NOT_PLAIN = 'illegal file path in archive: "{name}" is not a plain name on Windows: "{component}" {why}'


def setUpModule():
    cycle.setUpModule()


def tearDownModule():
    cycle.tearDownModule()


def unsigned(name):
    """A program as built for another release, never signed: what the checks must keep out."""
    return read(os.path.join(CYCLE, cycle.D if name in ("launcher.exe", APP + ".exe") else "", name))


def short_name(path):
    """The last component of the system's 8.3 short form of `path`."""
    run = support.run_windows(os.path.join(CYCLE, "shortpath.exe"), support.win_path(path), timeout=60)
    if run.status != 0:
        raise AssertionError(f"no short name of {path}: {run}")
    return run.stdout.decode().rsplit("\\", 1)[-1]


def without_logs(tree):
    return {k: v for k, v in tree.items() if not os.path.basename(k).startswith("log_")}


class GuardTest(cycle.CycleTest):
    def assertRefused(self, offered, text, current=A, started=None):
        """The pass for `offered` ended with `text`; the running version `current` is whole with
        its referral code and started by the start script, the root launcher still starts
        `started` (default: `current`), and the user's folder is whole."""
        app = self.app
        started = started or current
        self.assertEqual(app.messages(current), [ANNOUNCE + offered, PANIC + text])
        for name, data in {**cycle.RELEASES[current], **cycle.DATA}.items():
            self.assertEqual(read(app.path(current, *name.split("/"))), data, (current, name))
        self.assertEqual(read(app.path(current, "refcode.dat")), refcode_of(current))
        self.assertEqual(app.script_target(), current)
        self.assertEqual(os.listdir(app.path("userdata")), ["settings.ini"])
        self.assertEqual(read(app.path("userdata", "settings.ini")), b"[user]\n")
        self.assertEqual(read(app.path(ROOT_EXE)), cycle.RELEASES[started]["launcher.exe"])
        self.assertEqual(app.start(), (started, f"{app.win}\\{started}\\{APP}.exe"))

    def assertLaterPassCompletes(self, current=A):
        offer(B)
        self.app.run_script()
        self.assertEqual(self.app.messages(current)[-1], ANNOUNCE + B)
        self.assertInstalled(B, with_refcode=refcode_of(current))


class EntryNameTest(GuardTest):
    def test_entries_that_windows_would_take_for_other_files(self):
        # Genuine signed programs, followed by unsigned ones under names that Windows shortens to
        # theirs. The scratch folder and the version directory lie in different folders, so one
        # version name can put the scratch folder's paths over the length from which the
        # extended form keeps such names apart, and the version directory's under it.
        app = self.fresh()
        scratch = len(cycle.DOWNLOAD_WIN + "\\version_" + "_files\\")  # plus the version and the name
        version_dir = len(app.win + "\\" + "\\")
        self.assertGreater(scratch, version_dir, "the scratch folder's paths are the longer ones here")

        def version(name, scratch_path=None, version_path=None):
            """A version name that gives `name` a path of that length in the scratch folder or
            in the version directory."""
            length = scratch_path - scratch if scratch_path else version_path - version_dir
            return "7.2-" + "x" * (length - len(name) - 4)

        dot = "ends in a period or a blank"
        cases = [
            # (version, entries added to the package: the first one is refused, and why)
            (version("launcher.exe.", scratch_path=THRESHOLD - 1), [("launcher.exe.", unsigned("launcher.exe"))], dot),
            (version("updater.exe.", scratch_path=THRESHOLD),
             [("launcher.exe.", unsigned("launcher.exe")), ("updater.exe.", unsigned("updater.exe"))], dot),
            (version("updater.exe ", version_path=THRESHOLD - 1), [("updater.exe ", unsigned("updater.exe"))], dot),
            (version(APP + ".exe.", version_path=THRESHOLD), [(APP + ".exe.", unsigned(APP + ".exe"))], dot),
            ("7.2-dots", [("data/../fendrolix.exe..", unsigned("fendrolix.exe"))], dot),
            ("7.2-device", [("data/aux.txt", b"unchecked")], "is a name that Windows reserves for a device"),
            ("7.2-stream", [("fendrolix.exe:Zone.Identifier", b"unchecked")], "holds a colon"),
        ]
        for offered, extra, why in cases:
            first = extra[0][0]
            with self.subTest(version_length=len(offered), entry=first):
                app = self.fresh()
                offer(offered, package(B, extra=extra))
                app.run_script()
                text = NOT_PLAIN.format(name=first, component=first.split("/")[-1], why=why)
                self.assertRefused(offered, text)
                self.assertFalse(os.path.exists(app.path(offered)), "nothing is installed")
        self.assertLaterPassCompletes()


class RunningDirectoryTest(GuardTest):
    def test_version_that_is_the_short_name_of_the_running_directory(self):
        cases = [
            # Installed by a setup program, the running version has no marker yet.
            ("unmarked", P),
            # A pass to B was cut off after the root launcher's switch, before the start script's:
            # the running version is marked, but the root launcher is not its own.
            ("marked, root launcher of another version", B),
        ]
        for name, started in cases:
            with self.subTest(name):
                app = self.fresh(current=P)
                if started == P:
                    os.remove(app.path(P, MARKER))
                else:
                    app.install(started)
                    write(app.path(started, "refcode.dat"), refcode_of(P))
                    write(app.path(ROOT_EXE), cycle.RELEASES[started]["launcher.exe"])
                offered = short_name(app.path(P))
                self.assertNotEqual(offered.lower(), P.lower())
                before = without_logs(cycle.tree(app.path(P)))
                offer(offered, package(B))
                app.run_script()
                self.assertRefused(offered, f"version directory {app.win}\\{offered} is the running version's "
                                            f"directory {app.win}\\{P}", current=P, started=started)
                self.assertEqual(without_logs(cycle.tree(app.path(P))), before)
                self.assertLaterPassCompletes(current=P)


class ForeignFolderTest(GuardTest):
    def test_folder_that_is_no_version(self):
        app = self.fresh()
        offer("userdata", package(B))
        app.run_script()
        self.assertRefused("userdata", f"version directory {app.win}\\userdata is no installed version and holds "
                                       f'"settings.ini", which the package does not name: it is left as it is')
        self.assertFalse(os.path.exists(app.path("userdata", MARKER)))
        # What a cut-off unpack of the package left, in other letter case, is emptied and filled.
        write(app.path(B, "DATA", "Payload.bin"), b"cut off")
        write(app.path(B, "Refcode.DAT"), b"carried over before the cut")
        self.assertLaterPassCompletes()
        self.assertEqual(read(app.path("userdata", "settings.ini")), b"[user]\n")


class ReferralCodeTest(GuardTest):
    def test_referral_code_that_cannot_be_carried_over(self):
        # The package brings a folder where the copy must go.
        app = self.fresh()
        offer(B, package(B, refcode=None))
        app.run_script()
        messages = app.messages(A)
        self.assertEqual(len(messages), 2, messages)
        self.assertTrue(messages[1].startswith(f"{PANIC}open {app.win}\\{B}\\refcode.dat: "), messages)
        self.assertRefused(B, messages[1][len(PANIC):])
        self.assertFalse(os.path.exists(app.path(B, MARKER)))
        self.assertLaterPassCompletes()


class FlushTest(GuardTest):
    def test_installed_files_reach_the_disk_before_the_root_launcher_is_switched(self):
        # Under Wine a flush is an fsync by the flushing process itself, which strace shows with
        # the file's path.
        app = self.fresh()
        offer(B)
        trace = os.path.join(cycle.WORK, "fsync.trace")
        asked = len(cycle.SERVER.requests)
        tracer = subprocess.Popen(["strace", "-f", "--seccomp-bpf", "-qq", "-y", "-e", "trace=fsync,fdatasync",
                                   "-o", trace, "wine", "wscript", app.win + "\\update.vbs"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            app.wait_for_pass(asked)
        finally:
            # Wine's helper processes may outlive the pass; strace lets go of them.
            tracer.send_signal(signal.SIGINT)
            tracer.wait(timeout=60)
        self.assertInstalled(B)
        synced = [os.path.realpath(m) for m in re.findall(r"f(?:data)?sync\(\d+<([^>]*)>", read(trace).decode())]
        switch = synced.index(os.path.realpath(app.path(ROOT_EXE + ".tmp")))
        version = os.path.realpath(app.path(B))
        installed = {os.path.join(version, name) for name in [*PROGRAMS, "refcode.dat", MARKER, *cycle.DATA]}
        self.assertEqual(installed - set(synced[:switch]), set(), "flushed before the switch")


if __name__ == "__main__":
    unittest.main()
