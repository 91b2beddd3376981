#!/usr/bin/env bash
# Benchmarks under Wine (not tests):
#   1. extraction of a large archive of many files through ExtractArchive, beside Info-ZIP's
#      unzip on the same archive and machine, as a ratio of their times, and with every
#      extracted file flushed to the disk afterwards as the installation does;
#   2. a whole update pass of a package of that archive's tree, by the real signed updater,
#      with and without the flush of the installed files (bench/full_pass.py);
#   3. the package download's peak memory against the package's size.
# Usage: bench/run.sh [win32 build dir]   (default build/win32; needs the whole build: bench/,
# the cycle releases and download_driver). BENCH_FILES, BENCH_DOWNLOAD_MIB change the sizes.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build/win32}" && pwd)
run_wine() { "$top/cmake/through-files.sh" "$top/cmake/as-test-user.sh" wine "$@"; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }

work=$(mktemp -d /tmp/autoupdate-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 777 "$work"

echo "== extraction"
python3 "$top/bench/package_tree.py" "$work/package.zip" "${BENCH_FILES:-4000}"
archive_mib=$(( $(stat -c %s "$work/package.zip") >> 20 ))

min_of() { python3 -c "import sys; a=sys.argv[1]; b=float(sys.argv[2]); print(b if a == '' else min(float(a), b))" "$1" "$2"; }
# Alternately without and with flushing every file afterwards, as the installation does.
best_ours="" best_synced="" bytes=0
for _ in 1 2 3; do
  for sync in "" sync; do
    rm -rf "$work/ours"  # a fresh destination, as for unzip
    read -r secs bytes < <(run_wine "$build/bench/extract_bench.exe" "$(winpath "$work/package.zip")" "$(winpath "$work/ours")" $sync | tr -d '\r')
    if [ -z "$sync" ]; then best_ours=$(min_of "$best_ours" "$secs"); else best_synced=$(min_of "$best_synced" "$secs"); fi
  done
done
best_unzip=""
for _ in 1 2 3; do
  rm -rf "$work/theirs"
  start=$(date +%s.%N)
  unzip -q -o "$work/package.zip" -d "$work/theirs"
  end=$(date +%s.%N)
  secs=$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$start" "$end")
  best_unzip=$(min_of "$best_unzip" "$secs")
done
diff -r "$work/ours" "$work/theirs" >/dev/null || { echo "extracted trees differ" >&2; exit 1; }
python3 - "$best_ours" "$best_unzip" "$bytes" "${BENCH_FILES:-4000}" "$archive_mib" "$best_synced" <<'PY'
import sys
ours, theirs, size, files, archive = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
synced = float(sys.argv[6])
mib = size / (1 << 20)
print(f"archive: {files} files, {mib:.0f} MiB unpacked, {archive} MiB packed (best of 3 runs each)")
print(f"ExtractArchive under Wine: {ours:.2f} s, {mib / ours:.0f} MiB/s")
print(f"  and every file flushed:  {synced:.2f} s, {mib / synced:.0f} MiB/s")
print(f"unzip (Info-ZIP, native):  {theirs:.2f} s, {mib / theirs:.0f} MiB/s")
print(f"time ratio ExtractArchive / unzip: {ours / theirs:.2f}")
print(f"time ratio with the flush / without: {synced / ours:.2f}")
PY

echo "== full update pass"
"$top/cmake/through-files.sh" "$top/cmake/as-test-user.sh" python3 "$top/bench/full_pass.py" "$build" "$work" "$work/package.zip"

echo "== download"
python3 - "$build/tests/e2e/drivers/download_driver.exe" "$work" "${BENCH_DOWNLOAD_MIB:-512}" "$top" <<'PY'
import http.server, os, re, subprocess, sys, threading
driver, work, mib, top = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
size = mib << 20
chunk = bytes(range(256)) * 4096  # 1 MiB

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        for _ in range(mib):
            self.wfile.write(chunk)
    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
url = f"http://127.0.0.1:{server.server_address[1]}/package.zip"
downloads = os.path.join(work, "downloads")
os.mkdir(downloads)
os.chmod(downloads, 0o777)
proc = subprocess.Popen([os.path.join(top, "cmake", "through-files.sh"), os.path.join(top, "cmake", "as-test-user.sh"),
                         "wine", driver, url, "2.0",
                         "Z:" + downloads.replace("/", "\\")], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
out, err = proc.communicate()
server.shutdown()
package = os.path.join(downloads, "TestApp", "version2.0.zip")
got = os.path.getsize(package) if os.path.exists(package) else None
m = re.search(rb"peak working set: (\d+)", err)
if proc.returncode != 0 or got != size or not m:
    sys.exit(f"download failed: status {proc.returncode}, {got} bytes, {out!r} {err!r}")
ws = int(m.group(1)) / (1 << 20)
print(f"package {mib} MiB: the driver's peak working set {ws:.1f} MiB ({100 * ws / mib:.1f}% of the package)")
PY
