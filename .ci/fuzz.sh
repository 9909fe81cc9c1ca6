#!/bin/bash
# CI: builds the libFuzzer target and fuzzes it for a minute from the generated seed
# corpus. A crash, a leak, a timeout or a sanitizer report fails the step and the
# input that caused it is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset fuzz --fresh >/dev/null
cmake --build --preset fuzz

dir=build/fuzz/fuzz
rm -rf "$dir/corpus" "$dir/artifacts"
mkdir -p "$dir/corpus" "$dir/artifacts"
log=$dir/fuzz.log
status=0
# New inputs go to corpus; seeds holds the seed tapes written by the build, and
# tests/data/xml the real published grant documents.
"$dir/fuzz_tape" -max_total_time=60 -close_fd_mask=3 -timeout=10 -dict=fuzz/tape.dict \
  -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" "$dir/seeds" tests/data/xml \
  >"$log" 2>&1 || status=$?

artifacts=("$dir"/artifacts/*)
if [ "$status" -ne 0 ] || [ -e "${artifacts[0]}" ]; then
  tail -n 80 "$log"
  for f in "${artifacts[@]}"; do
    [ -e "$f" ] || continue
    echo "---- failing input $f ($(stat -c %s "$f") bytes)"
    od -A d -t x1z -v "$f"
  done
  echo "fuzz: the fuzz target failed (exit status $status); replay with $dir/fuzz_tape FILE" >&2
  exit 1
fi
grep -E '^#[0-9]+.*DONE|^stat::number_of_executed_units|^stat::peak_rss_mb' "$log"
