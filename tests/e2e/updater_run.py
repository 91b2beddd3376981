"""Running an updater variant from a version directory of its own and reading its daily log."""

import datetime
import os
import re
import shutil

import support

# The manifest path of the variants (UPDATE_ENV "E2E", APP_NAME "TestApp"), lower-cased.
MANIFEST_PATH = "/update/e2e/testapp/autoupdate_package.json"
PANIC = "Panic recovered in tryUpdate : "
LINE = re.compile(rb"(\d{4})/(\d\d)/(\d\d) \d\d:\d\d:\d\d ([^\n]*)\n")


def variant(name):
    return support.build_path("updaters", name, "updater.exe")


def log_name(day):
    return day.strftime("log_%d_%m_%Y.txt")


class Installed:
    """`variant`'s updater.exe copied to <folder>/<version>/updater.exe."""

    def __init__(self, folder, name, version="1.0"):
        self.dir = os.path.join(folder, version)
        os.makedirs(self.dir, exist_ok=True)
        self.exe = os.path.join(self.dir, "updater.exe")
        shutil.copyfile(variant(name), self.exe)

    def run(self, *args, cwd=None, env=None):
        """Runs the updater (from another folder than its own unless told); remembers the day."""
        self.days = {datetime.date.today()}
        result = support.run_windows(support.win_path(self.exe), *args, cwd=cwd or os.path.dirname(self.dir),
                                     env=env)
        self.days.add(datetime.date.today())
        return result

    def logs(self):
        return sorted(n for n in os.listdir(self.dir) if n.startswith("log_"))

    def log_bytes(self, test):
        """The bytes of the one log file, named after the day of the run."""
        names = self.logs()
        test.assertEqual(len(names), 1, names)
        test.assertIn(names[0], {log_name(d) for d in self.days})
        with open(os.path.join(self.dir, names[0]), "rb") as f:
            return f.read()

    def messages(self, test):
        """The messages of the log's lines, each line checked for its date and time stamp."""
        data = self.log_bytes(test)
        lines = LINE.findall(data)
        test.assertEqual(len(data), sum(20 + len(m[3]) + 1 for m in lines), f"not all lines well formed: {data!r}")
        stamp_days = {f"{y.decode()}{m.decode()}{d.decode()}" for y, m, d, _ in lines}
        test.assertLessEqual(stamp_days, {d.strftime("%Y%m%d") for d in self.days})
        return [m[3].decode("utf-8", "replace") for m in lines]
