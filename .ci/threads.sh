#!/bin/bash
# CI: the whole test suite under ThreadSanitizer, for the thread that writes the FMS
# file; the end-to-end tests run the sanitized program.
# The memory-limit test is left out: the sanitizer's own memory does not fit the
# limit it sets. Any report, in the test binary or in a program it starts, fails
# the step.
set -euo pipefail
cd "$(dirname "$0")/.."
# ctest runs the tests on every processor unless told otherwise.
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

logs=build/tsan/sanitizer
mkdir -p build/tsan
rm -f "$logs".*
status=0
cmake --workflow --preset tsan --fresh || status=$?
for f in "$logs".*; do
  [ -e "$f" ] || continue
  echo "---- sanitizer report $f"
  cat "$f"
  status=1
done
if [ "$status" -ne 0 ]; then
  echo "threads: the ThreadSanitizer test run failed" >&2
  exit 1
fi
echo "threads: no reports"
