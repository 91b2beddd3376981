#!/usr/bin/env bash
# CMAKE_CROSSCOMPILING_EMULATOR: runs one Windows program under Wine, its streams through files.
here=$(dirname "${BASH_SOURCE[0]}")
exec "$here/through-files.sh" "$here/as-test-user.sh" wine "$@"
