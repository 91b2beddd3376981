#!/usr/bin/env bash
# CMAKE_CROSSCOMPILING_EMULATOR: runs one Windows program under Wine.
exec "$(dirname "${BASH_SOURCE[0]}")/as-test-user.sh" wine "$@"
