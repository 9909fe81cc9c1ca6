#!/bin/bash
# CI: the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then valgrind's memcheck on the sample conversion. Any sanitizer report, in the
# test binary or in a program run it starts, fails the step.
set -euo pipefail
cd "$(dirname "$0")/.."
# ctest runs the tests on every processor unless told otherwise.
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

# valgrind converts the bundled sample.
tape=examples/sample.tape
[ -f "$tape" ] || { echo "sanitize: the bundled sample $tape is missing" >&2; exit 1; }

# The asan test preset sends every report to build/asan/sanitizer.<pid>; the
# reports of programs the tests run land there too, whatever the test checks.
logs=build/asan/sanitizer
show_reports() {
  local found=0
  for f in "$logs".*; do
    [ -e "$f" ] || continue
    found=1
    echo "---- sanitizer report $f"
    cat "$f"
  done
  return $found
}

mkdir -p build/asan
rm -f "$logs".*
status=0
cmake --workflow --preset asan --fresh || status=$?
show_reports || status=1
if [ "$status" -ne 0 ]; then
  echo "sanitize: the sanitizer test run failed" >&2
  exit 1
fi

echo "== valgrind memcheck on the sample conversion"
cmake --preset debug --fresh >/dev/null
cmake --build --preset debug --target tape2fms
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
valgrind --quiet --error-exitcode=1 --leak-check=full \
  build/debug/tape2fms "$tape" "$work/sample.fms" "$work/sample.rpt" >/dev/null
echo "valgrind: no errors"
