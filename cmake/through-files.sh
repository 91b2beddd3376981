#!/usr/bin/env bash
# Runs a command with the null device as its standard input and files as its output and error,
# copies what it writes there to this script's own output and error as it comes, and ends with
# the command's exit status as soon as the command ends.
# Wine hands a program's standard handles on to the helpers it starts on demand (its desktop,
# conhost) and its server keeps a copy of every handle's descriptor, so a pipe given to a Wine
# program can stay open long after the program ends, and whoever reads it (ctest) waits. A file
# that such a helper keeps open keeps nobody waiting.
set -uo pipefail
out=$(mktemp) && err=$out
# One pipe for both (as ctest gives): one file keeps their order.
[ /dev/stdout -ef /dev/stderr ] || err=$(mktemp)
exec 3>>"$out" 4>>"$err" 5<"$out" 6<"$err"
rm -f "$out" "$err"  # nothing is left behind, whatever ends this script

"$@" </dev/null >&3 2>&4 3>&- 4>&- 5<&- 6<&- &
command=$!
exec 3>&- 4>&-
# A background command ignores the interrupts meant for it: pass them on.
trap 'kill -TERM "$command" 2>/dev/null' INT TERM HUP

follow() { tail -c +1 -s 0.1 -f --pid="$command" 5<&- 6<&-; }
follow <&5 &
copiers=($!)
if [ "$err" != "$out" ]; then
  follow <&6 >&2 &
  copiers+=($!)
fi
while :; do
  wait "$command"
  status=$?
  kill -0 "$command" 2>/dev/null || break  # not a wait cut short by an interrupt
done
wait "${copiers[@]}"
exit "$status"
