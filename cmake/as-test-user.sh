#!/usr/bin/env bash
# Runs a command for the Windows tests: in the project's Wine prefix and, when started by root,
# as the unprivileged test user, because root ignores read-only files under Wine.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$here")
export WINEPREFIX="${WINEPREFIX:-$top/build/wine/prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
user="${AUTOUPDATE_TEST_USER:-wintest}"
if [ "$(id -u)" -eq 0 ] && id "$user" >/dev/null 2>&1; then
  home=$(getent passwd "$user" | cut -d: -f6)
  exec runuser -u "$user" -- env HOME="$home" USER="$user" WINEPREFIX="$WINEPREFIX" \
    WINEDEBUG="$WINEDEBUG" WINEDLLOVERRIDES="$WINEDLLOVERRIDES" "$@"
fi
exec "$@"
