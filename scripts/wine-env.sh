# Sourced by the scripts: the test user, the project's Wine prefix and its wineserver.
# Wine tests run as an unprivileged user when root starts them, because root ignores
# read-only files under Wine.
top=${top:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export AUTOUPDATE_TEST_USER=${AUTOUPDATE_TEST_USER:-wintest}
export WINEPREFIX=${WINEPREFIX:-$top/build/wine/prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
run_as_test_user() { "$top/cmake/as-test-user.sh" "$@"; }

wine_prefix_fresh() {
  if [ "$(id -u)" -eq 0 ]; then
    id "$AUTOUPDATE_TEST_USER" >/dev/null 2>&1 || useradd -m -s /bin/bash "$AUTOUPDATE_TEST_USER"
    # The test user must reach the build tree; open the way to it where a parent is closed.
    local d="$top"
    while [ "$d" != "/" ]; do
      if ! run_as_test_user test -x "$d"; then
        echo "wine-env: letting $AUTOUPDATE_TEST_USER through $d" >&2
        chmod o+x "$d"
      fi
      d=$(dirname "$d")
    done
  fi
  run_as_test_user wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  [ "$(id -u)" -eq 0 ] && chown "$AUTOUPDATE_TEST_USER" "$(dirname "$WINEPREFIX")"
  run_as_test_user wineboot -u >/dev/null 2>&1
  run_as_test_user wineserver -w
  run_as_test_user wineserver -p </dev/null >/dev/null 2>&1
  # Start Wine's own services now, detached from any pipe: started by the first test instead,
  # they would inherit its output pipes and keep its runner waiting.
  run_as_test_user wine cmd /c exit </dev/null >/dev/null 2>&1
}

wine_stop() {
  run_as_test_user wineserver -k 2>/dev/null || true
}
