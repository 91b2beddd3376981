"""The whole cycle under Wine: an installed application, updated by the real updater and
launcher (signed like a release) from a package served on 127.0.0.1 and started through its root
launcher. Passes that fail or are cut off leave an application that starts, and a later pass
completes.

Versions: A (7.1) is installed and runs the passes, B (7.2) is offered, C (7.0) is an older
installed version, D (7.3) a further release. Every release's main executable appends
"<version> <its path>" to started.txt in the application root."""

import hashlib
import io
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest
import zipfile

import signing
import support
from updater_run import LINE, PANIC

# The cut-off rounds kill Wine processes: ctest runs them apart from the other tests (CYCLE_CUTOFF
# set), in a Wine prefix of their own, with an updater that asks a server port of their own.
CUTOFF = os.environ.get("CYCLE_CUTOFF") == "1"
PORT = 47109 if CUTOFF else 47108  # the cycle updater's server
A, B, C, D = "7.1", "7.2", "7.0", "7.3"
VERSIONS = [A, B, C, D]  # the releases signed for the module
APP = "TestApp"
ROOT_EXE = "testapp.exe"
MARKER = "zv_versioninfo.txt"
MANIFEST_PATH = "/update/test/testapp/autoupdate_package.json"
ANNOUNCE = "New version available "
LAYERS = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers"
CYCLE = support.build_path("cycle")
UPDATER = os.path.join(CYCLE, "cutoff" if CUTOFF else "", "updater.exe")
PROGRAMS = ("launcher.exe", "updater.exe", "fendrolix.exe", APP + ".exe")
PACKAGE_REFCODE = b"refcode that came with the package\n"
# Data of every release, in a folder of its own, large enough that unpacking and removing a
# version take a while.
DATA = {"data/payload.bin": random.Random(1).randbytes(4 << 20)}
# Cut-off passes: half of them at moments spread over a whole pass, half over the steps from
# the install unpack on.
ROUNDS = int(os.environ.get("CYCLE_CUTOFF_ROUNDS", "32"))


def wine(*args, timeout=120):
    return subprocess.run(["wine", *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout).returncode


def wine_output(*args):
    run = support.run_windows(*args)
    return run.status, run.stdout.decode("utf-8", "replace")


def update_script(version_dir):
    """The start script a pass writes into the Windows folder `version_dir`: an ASCII path spelled
    out, any other found from the script's own folder."""
    if not version_dir.isascii():
        return own_folder_script("\\updater.exe")
    return (b'dim path\n\rpath = "' + version_dir.encode() + b'\\updater.exe"\n\r'
            b'CreateObject("Wscript.Shell").Run """" & path & """" , 0, False')


def root_script(root, version):
    """The start script a pass writes into the Windows application root `root` for `version`."""
    if not root.isascii():
        return own_folder_script(f"\\{version}\\updater.exe")
    return update_script(root + "\\" + version)


def own_folder_script(updater):
    """A start script that names `updater` from the folder that holds the script."""
    return (b'dim path\n\rpath = CreateObject("Scripting.FileSystemObject").GetParentFolderName(WScript.ScriptFullName)'
            b' & "' + updater.encode() + b'"\n\rCreateObject("Wscript.Shell").Run """" & path & """" , 0, False')


def refcode_of(version):
    """The "refcode.dat" installed with `version`."""
    return f"referral code of {version}\n".encode()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def tree(top):
    """Every entry below `top`: a folder maps to None, a file to the digest of its bytes."""
    out = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs:
            out[os.path.relpath(os.path.join(folder, name), top)] = None
        for name in files:
            out[os.path.relpath(os.path.join(folder, name), top)] = hashlib.sha256(
                read(os.path.join(folder, name))).hexdigest()
    return out


def processes(start, *needles):
    """Linux pids of the processes of this user and Wine prefix whose Windows command line
    starts with `start` and holds every needle (letter case ignored). A process that Wine starts
    shows its Windows command line as its own, at first after the path of Wine's loader."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.stat(f"/proc/{pid}").st_uid != os.getuid():
                continue
            args = read(f"/proc/{pid}/cmdline").split(b"\0")
            environ = read(f"/proc/{pid}/environ").split(b"\0")
        except OSError:
            continue
        if ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode() not in environ:
            continue
        if args[0].startswith(b"/") and os.path.basename(args[0]).startswith(b"wine"):
            args = args[1:]
        cmdline = b" ".join(args).decode("utf-8", "replace").strip().lower()
        if cmdline.lstrip('"').startswith(start.lower()) and all(n.lower() in cmdline for n in needles):
            found.append(int(pid))
    return found


def describe(pids):
    """State and command line of each process, for a failure's message."""
    out = []
    for pid in pids:
        try:
            state = next(line for line in read(f"/proc/{pid}/status").decode().splitlines() if line.startswith("State"))
            cmdline = read(f"/proc/{pid}/cmdline").replace(b"\0", b" ").strip()
            out.append(f"{pid} {state} {cmdline!r}")
        except OSError as e:
            out.append(f"{pid} {e}")
    return out


def manifest(version, port=PORT):
    body = ('{"Name":"TestApp","Version":"%s","ManifestUrl":"","Packages":{"Mac":{"Url":""},'
            '"Win":{"Url":"http://127.0.0.1:%d/packages/%s.zip"}}}' % (version, port, version))
    return 200, {"Content-Type": "application/json"}, body.encode()


def package(version, extra=(), refcode=PACKAGE_REFCODE):
    """The release's package: its programs (main executable last), the package's own
    refcode.dat, its data and `extra` entries (name, bytes, or None for a folder)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        entries = [*((n, RELEASES[version][n]) for n in PROGRAMS), ("refcode.dat", refcode),
                   ("data", None), *DATA.items(), *extra]
        for name, data in entries:
            if data is None:
                info = zipfile.ZipInfo(name + "/")
                info.external_attr = 0o40755 << 16 | 0x10
                z.writestr(info, b"")
            else:  # the data is random: stored as it is
                z.writestr(name, data, zipfile.ZIP_STORED if name in DATA else zipfile.ZIP_DEFLATED)
    return out.getvalue()


def offer(version, body=None):
    """The server names `version` in the manifest and serves `body` (default: its package)."""
    SERVER.routes[MANIFEST_PATH] = manifest(version)
    SERVER.routes[f"/packages/{version}.zip"] = (200, {"Content-Type": "application/zip"},
                                                 package(version) if body is None else body)


def registry_values():
    status, out = wine_output("reg", "query", LAYERS, "/reg:32")
    values = {}
    for line in out.splitlines():
        m = re.match(r"^ {4}(.+?) {4}(REG_\w+) {4}(.*)$", line)
        if m:
            values[m.group(1)] = (m.group(2), m.group(3))
    return status, values


WORK = SERVER = RELEASES = DOWNLOAD = DOWNLOAD_WIN = None
ROOTS = []  # the Windows paths of the application roots made, whose flags are removed at the end
_work = _server = None
_created_key = False


def setUpModule():
    global WORK, SERVER, RELEASES, DOWNLOAD, DOWNLOAD_WIN, _work, _server, _created_key
    _work = support.TempDir()
    WORK = _work.__enter__()
    keys = os.path.join(WORK, "keys")
    os.mkdir(keys)
    signer = signing.Signing(keys)
    RELEASES = {}
    for version in VERSIONS:
        folder = os.path.join(WORK, "release-" + version)
        os.mkdir(folder)
        for name in PROGRAMS:
            source = UPDATER if name == "updater.exe" else \
                os.path.join(CYCLE, version if name in ("launcher.exe", APP + ".exe") else "", name)
            signer.signed_copy(source, os.path.join(folder, name))
        RELEASES[version] = {name: read(os.path.join(folder, name)) for name in PROGRAMS}
    temp, temp_win = support.temp_folder()  # the download folder's parent
    DOWNLOAD = os.path.join(temp, APP)
    DOWNLOAD_WIN = temp_win + "\\" + APP
    # The compatibility-flags key exists on Windows; the prefix may lack it.
    _created_key = registry_values()[0] != 0
    if _created_key:
        wine("reg", "add", LAYERS, "/f", "/reg:32")
    _server = support.HttpServer({}, port=PORT)
    _server.server.handle_error = lambda *_: None  # a killed updater drops its connection
    SERVER = _server.__enter__()


def tearDownModule():
    _server.__exit__(None, None, None)
    for name in registry_values()[1]:
        if any(name.lower().startswith(root.lower() + "\\") for root in ROOTS):
            wine("reg", "delete", LAYERS, "/v", name, "/f", "/reg:32")
    for root in ROOTS:
        if not root.isascii():  # `reg query` shows such names in the OEM code page: deleted by name
            for name in ("updater.exe", "fendrolix.exe"):
                wine("reg", "delete", LAYERS, "/v", f"{root}\\{B}\\{name}", "/f", "/reg:32")
    if _created_key:
        wine("reg", "delete", LAYERS, "/f", "/reg:32")
    clean_download_folder()
    _work.__exit__(None, None, None)


def clean_download_folder():
    """Removes what passes for these versions left in the shared download folder."""
    if not os.path.isdir(DOWNLOAD):
        return
    for name in os.listdir(DOWNLOAD):
        if any(name.startswith(p + v) for p in ("version", "version_") for v in VERSIONS):
            path = os.path.join(DOWNLOAD, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)


class Application:
    """An installed application under <folder>/<parent>/root: version `current` (A) marked with
    its refcode.dat and start script and started by the root launcher, an older marked version C,
    and two folders without the marker (user data, and one named like a version)."""

    def __init__(self, folder, refcode=True, parent="", current=A):
        self.root = os.path.join(folder, parent, "root")
        self.win = support.win_path(self.root)
        for version in (current, C):
            self.install(version)
            if refcode:
                write(self.path(version, "refcode.dat"), refcode_of(version))
        write(self.path(current, "update.vbs"), update_script(self.win + "\\" + current))
        write(self.path("update.vbs"), root_script(self.win, current))
        shutil.copyfile(self.path(current, "launcher.exe"), self.path(ROOT_EXE))
        write(self.path("userdata", "settings.ini"), b"[user]\n")
        os.makedirs(self.path("6.9"))

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def install(self, version):
        for name, data in {**RELEASES[version], **DATA}.items():
            write(self.path(version, *name.split("/")), data)
        write(self.path(version, MARKER), b"")

    def started(self):
        path = self.path("started.txt")
        return read(path).decode().splitlines() if os.path.exists(path) else []

    def start(self):
        """Starts the application through the root launcher; (version, folder) of what started."""
        before = len(self.started())
        wine(self.win + "\\" + ROOT_EXE)
        deadline = time.monotonic() + 30
        while len(self.started()) == before:
            if time.monotonic() > deadline:
                raise AssertionError("the root launcher started no application")
            time.sleep(0.05)
        version, exe = self.started()[before].split(" ", 1)
        return version, exe

    def running(self):
        """Updaters of this application, and the self-tests of their packages."""
        return processes(self.win + "\\", "\\updater.exe") + processes(DOWNLOAD_WIN + "\\version_7.", ".exe test")

    def wait_for_pass(self, asked_before, timeout=120):
        """Until the server has been asked for the manifest and no updater of ours runs."""
        deadline = time.monotonic() + timeout
        while len(SERVER.requests) <= asked_before or self.running():
            if time.monotonic() > deadline:
                raise AssertionError(f"the update pass did not end: {SERVER.requests[asked_before:]}")
            time.sleep(0.1)

    def run_script(self, script="update.vbs"):
        """One pass as the system makes it: the root start script (or another, `script` below the
        root) run by the Script Host. The paths requested from the server."""
        asked = len(SERVER.requests)
        wine("wscript", self.win + "\\" + script.replace("/", "\\"))
        self.wait_for_pass(asked)
        return [p for p, _ in SERVER.requests[asked:]]

    def messages(self, version):
        """The messages of every log file in the version's folder."""
        out = []
        for name in sorted(os.listdir(self.path(version))):
            if name.startswith("log_"):
                out += [m[3].decode("utf-8", "replace") for m in LINE.findall(read(self.path(version, name)))]
        return out

    def script_target(self):
        """The version folder whose updater the root start script starts."""
        data = read(self.path("update.vbs"))
        for version in os.listdir(self.root):
            if data == root_script(self.win, version):
                return version
        raise AssertionError(f"the root start script names no version folder: {data!r}")


class CycleTest(unittest.TestCase):
    def fresh(self, **layout):
        """A newly installed application, and a download folder without our leftovers."""
        clean_download_folder()
        self.addCleanup(clean_download_folder)
        tmp = support.TempDir()
        self.app = Application(tmp.__enter__(), **layout)
        ROOTS.append(self.app.win)
        self.addCleanup(tmp.__exit__, None, None, None)
        return self.app

    def hold(self, path, delete_sharing=False):
        """Keeps `path` open in a Windows process until the test ends or `release` is called."""
        return support.hold(self, path, *(["delete"] if delete_sharing else []))

    def assertComplete(self, version):
        """The version's folder holds its release whole, and the empty marker."""
        for name, data in {**RELEASES[version], **DATA, MARKER: b""}.items():
            self.assertEqual(read(self.app.path(version, *name.split("/"))), data, (version, name))

    def assertInstalled(self, version, with_refcode=refcode_of(A), starts=True):
        """`version` is complete, marked and started by the root launcher and the root script."""
        app = self.app
        self.assertComplete(version)
        self.assertEqual(read(app.path(version, "refcode.dat")), with_refcode)
        self.assertEqual(read(app.path(ROOT_EXE)), RELEASES[version]["launcher.exe"])
        self.assertEqual(read(app.path(version, "update.vbs")), update_script(app.win + "\\" + version))
        self.assertEqual(read(app.path("update.vbs")), root_script(app.win, version))
        if starts:
            self.assertEqual(app.start(), (version, f"{app.win}\\{version}\\{APP}.exe"))

    def assertDownloadFolderClean(self, version):
        self.assertFalse(os.path.exists(os.path.join(DOWNLOAD, f"version{version}.zip")))
        self.assertFalse(os.path.exists(os.path.join(DOWNLOAD, f"version{version}.zip.part")))
        self.assertEqual(os.listdir(os.path.join(DOWNLOAD, f"version_{version}_files")), [])


class FullPassTest(CycleTest):
    """A pass from A to B, then a pass from B through the new start script."""

    def test_pass_installs_the_new_version_then_the_next_pass_changes_nothing(self):
        app = self.fresh()
        offer(B)
        self.assertEqual(app.start(), (A, f"{app.win}\\{A}\\{APP}.exe"))
        self.assertEqual(app.run_script(), [MANIFEST_PATH, f"/packages/{B}.zip"])

        self.assertEqual(sorted(os.listdir(app.root)), sorted([A, B, "6.9", "userdata", ROOT_EXE, "update.vbs",
                                                               "started.txt"]))
        self.assertEqual(sorted(os.listdir(app.path(B))),
                         sorted([*PROGRAMS, "refcode.dat", "data", MARKER, "update.vbs"]))
        self.assertInstalled(B)
        self.assertEqual(app.messages(A), [ANNOUNCE + B])
        self.assertEqual(sorted(n for n in os.listdir(app.path(A)) if not n.startswith("log_")),
                         sorted([*PROGRAMS, "data", MARKER, "refcode.dat", "update.vbs"]))
        self.assertComplete(A)
        self.assertEqual(read(app.path(A, "refcode.dat")), refcode_of(A))
        self.assertEqual(os.listdir(app.path("userdata")), ["settings.ini"])
        self.assertEqual(os.listdir(app.path("6.9")), [])
        self.assertDownloadFolderClean(B)
        _, values = registry_values()
        for name in ("updater.exe", "fendrolix.exe"):
            self.assertEqual(values.get(f"{app.win}\\{B}\\{name}"), ("REG_SZ", "RUNASADMIN"), values)

        offer(B)  # the manifest now names the running version
        before = tree(app.root)
        self.assertEqual(app.run_script(), [MANIFEST_PATH])
        after = tree(app.root)
        logs = {k: v for k, v in after.items() if k not in before}
        self.assertEqual(len(logs), 1, logs)
        (log, digest), = logs.items()
        self.assertEqual((os.path.dirname(log), digest), (B, hashlib.sha256(b"").hexdigest()),
                         "the pass logs nothing")
        self.assertEqual({k: v for k, v in after.items() if k != log}, before)


class NonAsciiRootTest(CycleTest):
    """Roots whose paths hold letters outside ASCII and blanks: a pass from A to B through the
    root start script, then each start script it wrote starts B's updater for a pass of its own."""

    PARENTS = {"Latin-1": "Jürgen Søren Ærø", "Cyrillic": "Сергей Иванов", "CJK": "李 日本語"}

    def test_pass_then_both_start_scripts(self):
        for name, parent in self.PARENTS.items():
            with self.subTest(name):
                app = self.fresh(parent=parent)
                offer(B)
                self.assertEqual(app.run_script(), [MANIFEST_PATH, f"/packages/{B}.zip"])
                self.assertInstalled(B)
                self.assertEqual(app.messages(A), [ANNOUNCE + B])
                self.assertFalse(os.path.exists(app.path(C)))
                self.assertDownloadFolderClean(B)
                for script in (f"{B}/update.vbs", "update.vbs"):
                    for log in [n for n in os.listdir(app.path(B)) if n.startswith("log_")]:
                        os.remove(app.path(B, log))
                    self.assertEqual(app.run_script(script), [MANIFEST_PATH], script)
                    self.assertTrue([n for n in os.listdir(app.path(B)) if n.startswith("log_")], script)


class NonAsciiVersionTest(CycleTest):
    def test_offered_version_outside_ascii_is_refused(self):
        app = self.fresh()
        version = "7.2-é"
        offer(version, body=b"not a package")
        before = tree(app.root)
        # Each pass refuses it, and the root script keeps starting A's updater.
        self.assertEqual(app.run_script(), [MANIFEST_PATH])
        self.assertEqual(app.run_script(), [MANIFEST_PATH])
        refused = (PANIC + 'manifest version "7.2-é" is not a valid version directory name: it holds a '
                   'character outside ASCII')
        self.assertEqual(app.messages(A), [refused, refused])
        self.assertEqual({k: v for k, v in tree(app.root).items() if not k.startswith(f"{A}/log_")}, before)
        self.assertFalse([n for n in os.listdir(DOWNLOAD) if n.startswith("version7.2")] if os.path.isdir(DOWNLOAD)
                         else [])


class FailedPassTest(CycleTest):
    """A pass that fails leaves A started by the root launcher; a later pass with a good
    package completes."""

    def assertFailedAt(self, text, launcher=A):
        messages = self.app.messages(A)
        self.assertEqual(len(messages), 2, messages)
        self.assertEqual(messages[0], ANNOUNCE + B)
        self.assertTrue(messages[1].startswith(PANIC), messages)
        self.assertIn(text, messages[1])
        self.assertComplete(launcher)
        self.assertEqual(self.app.start(), (launcher, f"{self.app.win}\\{launcher}\\{APP}.exe"))

    def assertLaterPassCompletes(self):
        offer(B)
        self.app.run_script()
        self.assertInstalled(B, starts=False)
        self.assertEqual(self.app.messages(A)[-1], ANNOUNCE + B)
        self.assertFalse(os.path.exists(self.app.path(C)))
        self.assertDownloadFolderClean(B)

    def test_install_unpack_fails(self):
        # The verification unpacks the very same package into the scratch folder first, so only
        # B's own place can fail the install unpack: here a folder left by an earlier pass that
        # holds a file in use. Held without delete sharing, the file stops the emptying; held
        # with it, the deletion is only pending, and the unpack stops at creating that file again
        # after the entries ahead of it.
        cases = [
            ("emptying", False, "updater.exe", []),
            ("unpack half-way", True, APP + ".exe", ["fendrolix.exe", "launcher.exe", "updater.exe"]),
        ]
        for name, delete_sharing, held, left in cases:
            with self.subTest(name):
                app = self.fresh()
                for leftover in PROGRAMS:
                    write(app.path(B, leftover), b"left by an earlier pass")
                release = self.hold(app.path(B, held), delete_sharing)
                offer(B)
                app.run_script()
                self.assertFailedAt(f"{app.win}\\{B}\\{held}")
                entries = sorted(os.listdir(app.path(B)))
                self.assertNotIn(MARKER, entries)
                self.assertNotIn("refcode.dat", entries)
                self.assertEqual(read(app.path("update.vbs")), root_script(app.win, A))
                if left:
                    self.assertEqual(entries, sorted(left + [held]))
                    for entry in left:
                        self.assertEqual(read(app.path(B, entry)), RELEASES[B][entry], entry)
                release()
                self.assertLaterPassCompletes()

    def test_marker_that_is_a_folder_in_the_package(self):
        app = self.fresh()
        offer(B, package(B, extra=[(MARKER, None)]))
        app.run_script()
        self.assertFailedAt(f"{app.win}\\{B}\\{MARKER}")
        self.assertTrue(os.path.isdir(app.path(B, MARKER)))
        self.assertEqual(read(app.path(B, "refcode.dat")), refcode_of(A), "the copy comes first")
        self.assertEqual(read(app.path("update.vbs")), root_script(app.win, A))
        self.assertTrue(os.path.exists(app.path(C)))
        self.assertLaterPassCompletes()

    def test_root_launcher_that_cannot_be_replaced(self):
        app = self.fresh()
        os.chmod(app.path(ROOT_EXE), 0o444)
        offer(B)
        app.run_script()
        self.assertFailedAt(f"{app.win}\\{B}\\..\\{ROOT_EXE}")
        self.assertEqual(sorted(n for n in os.listdir(app.root) if n.startswith(ROOT_EXE)), [ROOT_EXE])
        self.assertEqual(read(app.path("update.vbs")), root_script(app.win, A))
        self.assertEqual(read(app.path(B, MARKER)), b"")
        os.chmod(app.path(ROOT_EXE), 0o644)
        self.assertLaterPassCompletes()

    def test_old_version_that_cannot_be_removed(self):
        app = self.fresh()
        release = self.hold(app.path(C, "fendrolix.exe"))
        offer(B)
        app.run_script()
        self.assertFailedAt(f"{app.win}\\{C}\\fendrolix.exe", launcher=B)
        self.assertInstalled(B, starts=False)
        self.assertTrue(os.path.exists(app.path(C, MARKER)))
        self.assertDownloadFolderClean(B)
        release()
        # Only a pass that installs a further version tries the old one again.
        offer(D)
        app.run_script()
        self.assertEqual(app.messages(B), [ANNOUNCE + D])
        self.assertInstalled(D)
        self.assertEqual(sorted(n for n in os.listdir(app.root) if n[0].isdigit()), ["6.9", B, D])


class HeldForAMomentTest(CycleTest):
    def test_root_launcher_held_while_it_is_replaced(self):
        # As a scanner does: opened without delete sharing, and let go a moment after the pass
        # has begun to replace it (the new launcher's copy beside it shows when).
        app = self.fresh()
        release = self.hold(app.path(ROOT_EXE))
        copy = app.path(ROOT_EXE + ".tmp")

        def let_go_while_replacing():
            deadline = time.monotonic() + 120
            while not os.path.exists(copy) and time.monotonic() < deadline:
                time.sleep(0.005)
            time.sleep(0.3)
            release()

        watcher = threading.Thread(target=let_go_while_replacing, daemon=True)
        watcher.start()
        offer(B)
        app.run_script()
        watcher.join()
        self.assertEqual(app.messages(A), [ANNOUNCE + B])
        self.assertInstalled(B)
        self.assertFalse(os.path.exists(copy))


class PackageContentTest(CycleTest):
    def test_without_refcode_beside_the_updater_and_with_a_marker_in_the_package(self):
        self.fresh(refcode=False)
        offer(B, package(B, extra=[(MARKER, b"not empty")]))
        self.app.run_script()
        self.assertEqual(self.app.messages(A), [ANNOUNCE + B])
        self.assertInstalled(B, with_refcode=PACKAGE_REFCODE)
        self.assertFalse(os.path.exists(self.app.path(C)))


class CutOffTest(CycleTest):
    """Passes from A to B killed from outside, each followed by a pass through the root start
    script. Half are killed at moments spread over a whole pass, counted from the updater's
    appearance; half at moments spread over the steps from the install unpack on, counted from
    the new version's folder appearing."""

    def start_pass(self):
        """Runs the root start script; the Linux pid of the updater, once it shows, and when."""
        script = subprocess.Popen(["wine", "wscript", self.app.win + "\\update.vbs"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wait_for(lambda: processes(self.app.win + "\\", "\\updater.exe"), "no updater started", 0.002)
            return processes(self.app.win + "\\", "\\updater.exe")[0], time.monotonic()
        finally:
            script.wait(timeout=60)

    def wait_for(self, condition, what, step=0.0002, timeout=60):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(what() if callable(what) else what)
            time.sleep(step)

    def wait_for_end(self):
        """Until no updater of ours runs. Returns how many self-tests had to be killed: under
        Wine a process whose parent dies while creating it waits for the parent forever."""
        deadline = time.monotonic() + 10
        while self.app.running() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(processes(self.app.win + "\\", "\\updater.exe"), [], "the cut-off updater still runs")
        stuck = self.app.running()
        for pid in stuck:
            os.kill(pid, signal.SIGKILL)
        self.wait_for(lambda: not self.app.running(), lambda: f"killed self-tests do not end: {describe(stuck)}", 0.02)
        return len(stuck)

    def landing(self):
        """How far the cut-off pass came, told by what it left on the disk."""
        app = self.app
        package_file = os.path.join(DOWNLOAD, f"version{B}.zip")
        scratch = os.path.join(DOWNLOAD, f"version_{B}_files")
        if not app.messages(A):
            return "start-up and update check"
        if not os.path.isdir(app.path(B)):
            return "verification" if os.path.exists(package_file) else "download"
        if not os.path.exists(app.path(B, MARKER)):
            return "install unpack, refcode.dat"
        if read(app.path(ROOT_EXE)) != RELEASES[B]["launcher.exe"]:
            return "marker, root launcher"
        if app.script_target() != B:
            return "start script"
        if os.path.exists(package_file) or os.listdir(scratch):
            return "clean-up"
        if os.path.isdir(app.path(C)):
            flags = f"{app.win}\\{B}\\fendrolix.exe" in registry_values()[1]
            return "removal of old versions" if flags else "administrator flags"
        return "after the pass"

    def assertStartsACompleteVersion(self):
        app = self.app
        launcher = read(app.path(ROOT_EXE))
        versions = [v for v in (A, B) if RELEASES[v]["launcher.exe"] == launcher]
        self.assertEqual(len(versions), 1, "the root launcher is no release's launcher")
        self.assertComplete(versions[0])
        self.assertComplete(app.script_target())
        self.assertEqual(app.start(), (versions[0], f"{app.win}\\{versions[0]}\\{APP}.exe"))

    def test_cut_off_passes(self):
        seed = int(os.environ.get("CYCLE_CUTOFF_SEED", random.randrange(1 << 30)))
        rng = random.Random(seed)
        folder = support.TempDir()
        parent = folder.__enter__()
        self.addCleanup(folder.__exit__, None, None, None)
        self.addCleanup(clean_download_folder)
        offer(B)

        def fresh_install():
            clean_download_folder()
            shutil.rmtree(os.path.join(parent, "root"), ignore_errors=True)
            self.app = Application(parent)

        def uncut_pass():
            """How long a whole pass and the steps from the install unpack on take."""
            fresh_install()
            _, shown = self.start_pass()
            self.wait_for(lambda: os.path.isdir(self.app.path(B)), "no install unpack")
            unpacking = time.monotonic()
            # Polled gently: a busy test would slow the steps it measures.
            self.wait_for(lambda: not os.path.exists(self.app.path(C)), "no removal of the old version", 0.001)
            removed = time.monotonic()
            self.wait_for_end()
            return time.monotonic() - shown, removed - unpacking

        fresh_install()
        ROOTS.append(self.app.win)
        # The shorter of two: a pass under a passing load would spread the moments too wide.
        whole, install = map(min, zip(uncut_pass(), uncut_pass()))
        lengths = {"updater": whole * 1.1, "install": install * 1.1}
        # One moment in each of equal slices of those times, in random order.
        rounds = [(anchor, (i + rng.random()) * length / (ROUNDS // 2))
                  for anchor, length in lengths.items() for i in range(ROUNDS // 2)]
        rng.shuffle(rounds)
        landed = {anchor: {} for anchor in lengths}
        notes = []
        for anchor, delay in rounds:
            with self.subTest(anchor=anchor, delay=round(delay, 4), seed=seed):
                fresh_install()
                pid, shown = self.start_pass()
                if anchor == "install":
                    self.wait_for(lambda: os.path.isdir(self.app.path(B)), "no install unpack")
                    shown = time.monotonic()
                time.sleep(max(0.0, shown + delay - time.monotonic()))
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                stuck = self.wait_for_end()
                where = self.landing()
                landed[anchor].setdefault(where, []).append(round(delay, 4))
                if stuck:
                    notes.append(f"{where}: {stuck} self-test(s) caught in their creation, killed")
                self.assertStartsACompleteVersion()

                self.app.run_script()
                self.assertInstalled(B, starts=False)
                if leftovers := [n for n in os.listdir(self.app.root) if n.endswith(".tmp")]:
                    notes.append(f"{where}: {leftovers} left in the root after the next pass")
                if os.path.isdir(self.app.path(C)) and not os.path.exists(self.app.path(C, MARKER)):
                    notes.append(f"{where}: {C} left without its marker")
        print(f"\ncut-off passes (seed {seed}; moments spread over {lengths['updater']:.3f} s from the updater's "
              f"appearance and {lengths['install']:.3f} s from the install unpack's start):", file=sys.stderr)
        for anchor, places in landed.items():
            for where, at in places.items():
                print(f"  {anchor:8} {len(at):3} in {where}: {sorted(at)}", file=sys.stderr)
        for note in notes:
            print(f"  {note}", file=sys.stderr)


def load_tests(loader, tests, pattern):
    """The cut-off rounds alone, or every other test."""
    return unittest.TestSuite(t for suite in tests for t in suite if isinstance(t, CutOffTest) == CUTOFF)


if __name__ == "__main__":
    unittest.main()
