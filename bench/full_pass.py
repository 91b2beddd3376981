"""One whole update pass A -> B of a large package, made by A's real signed updater, with and
without the flush of the installed files: full_pass.py BUILD WORK TREE_PACKAGE

TREE_PACKAGE is the extraction benchmark's package; B's package is that tree with B's signed
programs at its top level, served from 127.0.0.1. Each pass starts from a fresh application root
and download folder; the two updaters take turns, three passes each, and the best of each counts.
Run as the test user in the project's Wine prefix."""

import os
import shutil
import sys
import time
import zipfile

build, work, tree_package = sys.argv[1:4]
os.environ["AUTOUPDATE_BUILD"] = build
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import signing  # noqa: E402
import support  # noqa: E402
import test_cycle as cycle  # noqa: E402  (an installed root and its start scripts, as the cycle tests make them)
from updater_run import LINE  # noqa: E402

PORT = 47190  # the bench updaters' server (bench/CMakeLists.txt)
A, B = cycle.A, cycle.B
UPDATERS = ("no_flush", "flush")
PASSES = 3


def signed_programs(signer, version, updater):
    """The programs of `version` with the bench updater `updater`, signed, by file name."""
    sources = {"updater.exe": os.path.join(build, "bench", updater, "updater.exe"),
               "launcher.exe": os.path.join(cycle.CYCLE, version, "launcher.exe"),
               cycle.APP + ".exe": os.path.join(cycle.CYCLE, version, cycle.APP + ".exe"),
               "fendrolix.exe": os.path.join(cycle.CYCLE, "fendrolix.exe")}
    return {name: cycle.read(signer.signed_copy(source, os.path.join(work, "signed.exe")))
            for name, source in sources.items()}


def make_package(programs):
    """The package's path: the tree and `programs` at its top level."""
    path = os.path.join(work, f"version{B}.zip")
    shutil.copyfile(tree_package, path)
    with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z:
        for name, data in programs.items():
            z.writestr(name, data)
    return path


def install(root, programs):
    """A root as an earlier pass leaves it: A marked, with its refcode.dat and start script, and
    the root launcher and start script."""
    win = support.win_path(root)
    files = {**programs, cycle.MARKER: b"", "refcode.dat": cycle.refcode_of(A),
             "update.vbs": cycle.update_script(win + "\\" + A)}
    for name, data in files.items():
        cycle.write(os.path.join(root, A, name), data)
    cycle.write(os.path.join(root, "update.vbs"), cycle.root_script(win, A))
    cycle.write(os.path.join(root, cycle.ROOT_EXE), programs["launcher.exe"])


def problems(root, run, entries, offered):
    """What is missing from a completed pass A -> B, as texts."""
    found = []
    if run.status != 0:
        found.append(f"the updater's status {run.status}: {run.stderr!r}")
    logs = [os.path.join(root, A, n) for n in os.listdir(os.path.join(root, A)) if n.startswith("log_")]
    messages = [m[3].decode("utf-8", "replace") for log in logs for m in LINE.findall(cycle.read(log))]
    if messages != [cycle.ANNOUNCE + B]:
        found.append(f"the log says {messages!r}")
    installed = os.path.join(root, B)
    if not os.path.isdir(installed):
        return found + [f"no folder {B}"]
    expected = {**entries, cycle.MARKER: 0, "refcode.dat": len(cycle.refcode_of(A)),
                "update.vbs": len(cycle.update_script(support.win_path(installed)))}
    got = {}
    for folder, _, names in os.walk(installed):
        for name in names:
            path = os.path.join(folder, name)
            got[os.path.relpath(path, installed).replace(os.sep, "/")] = os.path.getsize(path)
    if got != expected:
        found.append(f"{B} holds {len(got)} files, {len(set(got.items()) ^ set(expected.items()))} off the package's")
    for name, data in offered.items():
        if cycle.read(os.path.join(installed, name)) != data:
            found.append(f"{B}\\{name} is not the package's")
    if cycle.read(os.path.join(root, cycle.ROOT_EXE)) != offered["launcher.exe"]:
        found.append("the root launcher is not B's")
    if cycle.read(os.path.join(root, "update.vbs")) != cycle.root_script(support.win_path(root), B):
        found.append("the root start script does not name B")
    return found


def main():
    keys = os.path.join(work, "keys")
    os.mkdir(keys)
    signer = signing.Signing(keys)
    installed = {u: signed_programs(signer, A, u) for u in UPDATERS}
    offered = signed_programs(signer, B, "flush")
    package = make_package(offered)
    with zipfile.ZipFile(package) as z:
        entries = {i.filename: i.file_size for i in z.infolist() if not i.is_dir()}
    routes = {"/update/test/testapp/autoupdate_package.json": cycle.manifest(B, PORT),
              f"/packages/{B}.zip": (200, {"Content-Type": "application/zip"}, cycle.read(package))}
    download = os.path.join(support.temp_folder()[0], cycle.APP)
    best = {}
    with support.HttpServer(routes, port=PORT):
        for serial in range(PASSES):
            for updater in UPDATERS:
                root = os.path.join(work, f"root-{updater}-{serial}")
                install(root, installed[updater])
                shutil.rmtree(download, ignore_errors=True)
                os.sync()  # what came before is on the disk ahead of the clock's start
                start = time.monotonic()
                run = support.run_windows(support.win_path(os.path.join(root, A, "updater.exe")), cwd=root,
                                          timeout=900)
                secs = time.monotonic() - start
                found = problems(root, run, entries, offered)
                if found:
                    sys.exit(f"the pass by the {updater} updater did not complete: " + "; ".join(found))
                best[updater] = min(best.get(updater, secs), secs)
                shutil.rmtree(root)
    shutil.rmtree(download, ignore_errors=True)
    packed = os.path.getsize(package) / (1 << 20)
    print(f"package: {len(entries)} files ({len(offered)} signed programs and the archive's), "
          f"{packed:.0f} MiB packed; pass A -> B by A's signed updater (best of {PASSES} passes each)")
    print(f"with the flush:    {best['flush']:.2f} s")
    print(f"without the flush: {best['no_flush']:.2f} s")
    print(f"time ratio with the flush / without: {best['flush'] / best['no_flush']:.2f}")


main()
