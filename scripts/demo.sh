#!/usr/bin/env bash
# The end-to-end demonstration: installs what is missing, builds two releases of a small
# application, installs the first under a demo root in a fresh Wine prefix, serves the second
# from 127.0.0.1 and shows one update pass switching the application over. Leaves nothing running.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

bash scripts/setup.sh
export WINEPREFIX="$top/build/demo/prefix"
source scripts/wine-env.sh
trap wine_stop EXIT

echo "== Building (win32 preset)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" >/dev/null

echo "== Preparing a fresh Wine prefix"
mkdir -p "$top/build/demo"
[ "$(id -u)" -eq 0 ] && id "$AUTOUPDATE_TEST_USER" >/dev/null 2>&1 && chown "$AUTOUPDATE_TEST_USER" "$top/build/demo"
wine_prefix_fresh
[ "$(id -u)" -eq 0 ] && chown "$AUTOUPDATE_TEST_USER" "$top/build/demo"

AUTOUPDATE_BUILD="$top/build/win32" run_as_test_user python3 scripts/demo.py
