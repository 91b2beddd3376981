#!/usr/bin/env python3
"""The end-to-end demonstration: one application, two releases, one update pass under Wine.

Run through scripts/demo.sh, which installs, builds and prepares the Wine prefix first.
"""

import hashlib
import json
import os
import shutil
import sys
import tempfile
import time
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))

import signing  # noqa: E402
import support  # noqa: E402

PORT = int(os.environ.get("DEMO_PORT", "18480"))
APP = "Kerovandel"
ROOT_EXE = "kerovandel.exe"
LAYERS = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers"
MARKER = "zv_versioninfo.txt"


def step(text):
    print(f"\n== {text}", flush=True)


def say(text):
    print(f"   {text}", flush=True)


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:16]


def wine(*args, timeout=120):
    return support.run_windows(*args, timeout=timeout)


def update_script(directory):
    # What the updater writes; the installer of the first release writes the same.
    return (b"dim path\n\r" + b'path = "' + directory.encode() + b'\\updater.exe"\n\r' +
            b'CreateObject("Wscript.Shell").Run """" & path & """" , 0, False')


def started_lines(root):
    path = os.path.join(root, "started.txt")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


def start_application(root):
    before = len(started_lines(root))
    wine(os.path.join(root, ROOT_EXE))
    for _ in range(100):
        lines = started_lines(root)
        if len(lines) > before:
            return lines[-1]
        time.sleep(0.1)
    return "(the application did not start)"


def updater_running():
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"updater.exe" in f.read():
                    return True
        except OSError:
            pass
    return False


def main():
    build = support.BUILD
    work = os.path.join(TOP, "build", "demo")
    shutil.rmtree(os.path.join(work, "root"), ignore_errors=True)
    shutil.rmtree(os.path.join(work, "keys"), ignore_errors=True)
    root = os.path.join(work, "root")
    os.makedirs(os.path.join(work, "keys"))

    step("Signing both releases with a certificate made for this demonstration")
    signer = signing.Signing(os.path.join(work, "keys"))
    releases = {}
    for version in ("1.0", "2.0"):
        src = os.path.join(build, "demo", f"release-{version}")
        dst = os.path.join(work, f"signed-{version}")
        shutil.rmtree(dst, ignore_errors=True)
        os.makedirs(dst)
        for name in (f"{APP}.exe", "launcher.exe", "updater.exe", "fendrolix.exe"):
            signer.signed_copy(os.path.join(src, name), os.path.join(dst, name))
        releases[version] = dst
        say(f"release {version}: {', '.join(sorted(os.listdir(dst)))}")

    step("Installing release 1.0 under the demo root (an older version 0.9 is installed too)")
    for version in ("0.9", "1.0"):
        vdir = os.path.join(root, version)
        os.makedirs(vdir)
        for name in os.listdir(releases["1.0"]):
            shutil.copy(os.path.join(releases["1.0"], name), vdir)
        open(os.path.join(vdir, MARKER), "wb").close()
        with open(os.path.join(vdir, "refcode.dat"), "w") as f:
            f.write(f"referral code kept since {version}\n")
    with open(os.path.join(root, "1.0", "update.vbs"), "wb") as f:
        f.write(update_script(support.win_path(os.path.join(root, "1.0"))))
    shutil.copy(os.path.join(root, "1.0", "update.vbs"), os.path.join(root, "update.vbs"))
    shutil.copy(os.path.join(root, "1.0", "launcher.exe"), os.path.join(root, ROOT_EXE))
    os.makedirs(os.path.join(root, "user-data"))
    say(f"root {support.win_path(root)}: {', '.join(sorted(os.listdir(root)))}")

    step("Starting the application through the root launcher")
    say(start_application(root))

    step(f"Publishing release 2.0 on http://127.0.0.1:{PORT}")
    package = os.path.join(work, "kerovandel-2.0.zip")
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(os.listdir(releases["2.0"])):
            z.write(os.path.join(releases["2.0"], name), name)
    with open(package, "rb") as f:
        package_bytes = f.read()
    manifest = {
        "Name": APP,
        "Version": "2.0",
        "ManifestUrl": f"http://127.0.0.1:{PORT}/update/prod/kerovandel/autoupdate_package.json",
        "Packages": {"Mac": {"Url": ""}, "Win": {"Url": f"http://127.0.0.1:{PORT}/packages/kerovandel-2.0.zip"}},
    }
    routes = {
        "/update/prod/kerovandel/autoupdate_package.json":
            (200, {"Content-Type": "application/json"}, json.dumps(manifest, indent=2).encode()),
        "/packages/kerovandel-2.0.zip": (200, {"Content-Type": "application/zip"}, package_bytes),
    }
    say(json.dumps(manifest))

    step("Creating the compatibility-flags key (it exists on Windows; a fresh Wine prefix lacks it)")
    wine("reg", "add", LAYERS, "/f", "/reg:32")

    with support.HttpServer(routes, port=PORT) as server:
        step("Running the root update.vbs with Wine's Script Host (it starts the updater hidden)")
        with open(os.path.join(root, "update.vbs"), "rb") as f:
            say(f.read().decode().replace("\n\r", " | "))
        wine("wscript", support.win_path(os.path.join(root, "update.vbs")))
        deadline = time.time() + 180
        time.sleep(1)
        while updater_running() and time.time() < deadline:
            time.sleep(0.5)
        for path, _ in server.requests:
            say(f"the server was asked for {path}")

    step("After the update pass")
    say(f"root: {', '.join(sorted(os.listdir(root)))}")
    same = sha(os.path.join(root, ROOT_EXE)) == sha(os.path.join(root, "2.0", "launcher.exe"))
    say(f"root {ROOT_EXE} is release 2.0's launcher: {same}")
    with open(os.path.join(root, "update.vbs"), "rb") as f:
        named = f.read().split(b'"')[1].decode()
    say(f"root update.vbs now starts: {named}")
    say(f"old version 0.9 gone: {not os.path.exists(os.path.join(root, '0.9'))}; "
        f"1.0 (the one that ran the pass) kept: {os.path.isdir(os.path.join(root, '1.0'))}")
    say(f"2.0 holds: {', '.join(sorted(os.listdir(os.path.join(root, '2.0'))))}")
    with open(os.path.join(root, "2.0", "refcode.dat")) as f:
        say(f"2.0's refcode.dat: {f.read().strip()}")
    for log in sorted(n for n in os.listdir(os.path.join(root, "1.0")) if n.startswith("log_")):
        with open(os.path.join(root, "1.0", log)) as f:
            for line in f.read().splitlines():
                say(f"1.0\\{log}: {line}")
    query = wine("reg", "query", LAYERS, "/reg:32")
    for line in query.stdout.decode(errors="replace").splitlines():
        if "RUNASADMIN" in line:
            say(f"flag: {line.strip()}")

    step("Starting the application through the root launcher again")
    say(start_application(root))


if __name__ == "__main__":
    main()
