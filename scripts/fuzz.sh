#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 180), FUZZ_JOBS of them at a time (default 4),
# starting from the checked-in corpus. What a run adds to the corpus stays in
# build/fuzz/work/<target>/corpus; a crash input lands in build/fuzz/work/<target>/: mend the
# fault and add the input to tests/fuzz/corpus/<target>/, where the test command runs it.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
seconds=${1:-180}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(zip manifest gzip url proxy path cmdline)
parallel=${FUZZ_JOBS:-4}

bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$parallel"

work=$top/build/fuzz/work
run_one() {
  local t=$1 dir=$work/$1
  mkdir -p "$dir/corpus"
  local status=0
  "$top/build/fuzz/tests/fuzz/fuzz_$t" "$dir/corpus" "$top/tests/fuzz/corpus/$t" -max_total_time="$seconds" \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$dir/" >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "== fuzz_$t for ${seconds}s"
  run_one "$t" &
done
wait

failed=0
for t in "${targets[@]}"; do
  dir=$work/$t
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$dir/log" | tail -1 || true)
  crashes=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  printf '%-9s status %s, %s executions, %s, %s findings\n' "$t" "$(cat "$dir/status")" "${runs:-?}" "${cov:-no coverage line}" "$crashes"
  [ "$(cat "$dir/status")" = 0 ] || failed=1
done
exit $failed
