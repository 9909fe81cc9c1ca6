#!/bin/bash
# CI: builds the Debian package and the tarball from the release build, unpacks both
# into scratch roots, and checks that the installed program converts a tape exactly
# as the build's own program does, that the package says what it must and carries the
# licence and the changelog, that lintian finds no error in it, and that the manual
# page renders without warnings.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$src/build/release

fail() { echo "package.sh: $*" >&2; exit 1; }

# The tape: the bundled sample, which has every section, a skipped group, a missing
# number, a gap and a second type run.
tape=$src/examples/sample.tape
[ -f "$tape" ] || fail "the bundled sample $tape is missing"

echo "-- package workflow (release build, DEB and TGZ)"
cmake --workflow --preset package --fresh >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)
deb=$build/tape2fms_${version}_${arch}.deb
tgz=$build/tape2fms-${version}-Linux.tar.gz
[ -f "$deb" ] || fail "missing $deb"
[ -f "$tgz" ] || fail "missing $tgz"

scratch=$(mktemp -d /tmp/tape2fms-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

echo "-- package metadata"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tape2fms ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', project says $version"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] || fail "no Section"
[ -n "$(field Description)" ] || fail "no Description"
# The C and C++ runtime, ISA-L and pugixml, and nothing else.
depends=$(field Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | sort)
[ "$names" = "$(printf '%s\n' libc6 libgcc-s1 libisal2 libpugixml1v5 libstdc++6)" ] ||
  fail "Depends is not the C++ runtime, ISA-L and pugixml alone: $depends"
echo "   $(field Package) $(field Version), Depends: $depends"

# Exactly the program, its manual page and its licence, under /usr; the package has
# the copyright file and the changelog in place of LICENSE.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expect=$(printf '%s\n' ./usr/bin/tape2fms ./usr/share/doc/tape2fms/changelog.gz \
                       ./usr/share/doc/tape2fms/copyright ./usr/share/man/man1/tape2fms.1.gz)
[ "$files" = "$expect" ] || fail "package files differ from the expected ones:"$'\n'"$files"
# Owned by root, folders and the program 0755, every other file 0644.
modes=$(dpkg-deb -c "$deb" | awk '{
  want = ($1 ~ /^d/ || $NF == "./usr/bin/tape2fms") ? "rwxr-xr-x" : "rw-r--r--"
  if (substr($1, 2) != want || $2 != "root/root") print $1, $2, $NF }')
[ -z "$modes" ] || fail "package entries with wrong owner or permissions:"$'\n'"$modes"
files=$(tar tzf "$tgz" | grep -v '/$' | sort)
expect=$(printf '%s\n' "tape2fms-$version-Linux/bin/tape2fms" \
                       "tape2fms-$version-Linux/share/doc/tape2fms/LICENSE" \
                       "tape2fms-$version-Linux/share/man/man1/tape2fms.1")
[ "$files" = "$expect" ] || fail "tarball files differ from the expected ones:"$'\n'"$files"

echo "-- unpack into scratch roots"
dpkg -x "$deb" "$scratch/root"
mkdir "$scratch/tgz"
tar xzf "$tgz" -C "$scratch/tgz"

echo "   tape: $tape"

echo "-- licence and changelog"
doc=$scratch/root/usr/share/doc/tape2fms
format='Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
[ "$(head -n 1 "$doc/copyright")" = "$format" ] ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'License: MIT' "$doc/copyright" || fail "the copyright file names no MIT licence"
cmp -s "$scratch/tgz/tape2fms-$version-Linux/share/doc/tape2fms/LICENSE" LICENSE ||
  fail "the tarball's LICENSE differs from the source tree's"
gzip -t "$doc/changelog.gz" || fail "changelog.gz is no gzip file"
entry=$(zcat "$doc/changelog.gz" | head -n 1)
[[ "$entry" == "tape2fms ($version) "* ]] ||
  fail "the changelog's first entry is not for version $version: $entry"
echo "   copyright (MIT), changelog.gz: $entry"
if command -v lintian >/dev/null; then
  # Errors fail the step; warnings are shown.
  report=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
  [ -z "$report" ] || printf '%s\n' "$report" | sed 's/^/   /'
  ! grep -q '^E:' <<<"$report" || fail "lintian reports errors"
  echo "   lintian: no errors"
elif [ -n "${CI:-}" ]; then
  fail "lintian is not installed"
else
  echo "   lintian not installed: not checked"
fi

# Runs one program in its own directory on the tape; its files, screen output and
# exit status land there.
run() {
  local exe=$1 dir=$2 rc=0
  mkdir -p "$dir"
  (cd "$dir" && "$exe" "$tape" out.fms out.rpt >stdout 2>stderr) || rc=$?
  echo "$rc" >"$dir/status"
}

echo "-- installed programs against the build's own"
run "$build/tape2fms" "$scratch/run/build"
run "$scratch/root/usr/bin/tape2fms" "$scratch/run/deb"
run "$scratch/tgz/tape2fms-$version-Linux/bin/tape2fms" "$scratch/run/tgz"
[ "$(cat "$scratch/run/build/status")" = 0 ] || fail "the build's program failed on $tape"
[ -s "$scratch/run/build/out.fms" ] || fail "the build's program wrote no FMS file"
for kind in deb tgz; do
  for f in out.fms out.rpt stdout stderr status; do
    cmp -s "$scratch/run/build/$f" "$scratch/run/$kind/$f" ||
      { diff "$scratch/run/build/$f" "$scratch/run/$kind/$f" | head -20 >&2 || true
        fail "$kind: $f differs from the build's own"; }
  done
  echo "   $kind: FMS file, report file, stdout, stderr and status identical"
done

echo "-- manual page"
lint() {
  local name=$1 warnings
  warnings=$(groff -man -ww -z 2>&1 >/dev/null) || fail "$name: groff failed"
  [ -z "$warnings" ] || fail "$name: groff warnings:"$'\n'"$warnings"
}
lint man/tape2fms.1 <man/tape2fms.1
zcat "$scratch/root/usr/share/man/man1/tape2fms.1.gz" | lint "packaged tape2fms.1.gz"
lint "tarball tape2fms.1" <"$scratch/tgz/tape2fms-$version-Linux/share/man/man1/tape2fms.1"
zcat "$scratch/root/usr/share/man/man1/tape2fms.1.gz" | grep -q "^\.TH .*\"tape2fms $version\"" ||
  fail "the packaged manual page does not name version $version"
if command -v mandoc >/dev/null; then
  mandoc -T lint -W all man/tape2fms.1 || fail "mandoc -T lint reports the lines above"
  echo "   groff -ww and mandoc -T lint clean"
else
  echo "   groff -ww clean (mandoc not installed)"
fi
echo "-- package checks passed"
