#!/usr/bin/env bash
# Installs what is missing, builds the presets and runs every test: the native unit tests, the
# fuzz targets over their corpora and the Windows tests under Wine. Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

bash scripts/setup.sh
source scripts/wine-env.sh
jobs=$(nproc)

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

wine_prefix_fresh
status=0
echo "== native tests"
ctest --preset native -j "$jobs" || status=1
echo "== fuzz targets over their corpora"
ctest --preset fuzz -j "$jobs" || status=1
echo "== Windows tests under Wine"
ctest --preset win32 -j "$jobs" || status=1
wine_stop
exit $status
