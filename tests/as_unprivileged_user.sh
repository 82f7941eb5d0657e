#!/usr/bin/env bash
# Runs the tests of a test program that skip themselves for root (root writes where a file's
# mode forbids it) once more as the unprivileged user 65534, so that a test run as root, as in
# CI, checks them too. The tests are found in the program's sources: a TEST whose body calls
# GTEST_SKIP when geteuid() is 0. Run as any other user, the ordinary run has checked them and
# this one reports itself skipped (exit 77).
#
# Usage: as_unprivileged_user.sh TEST_PROGRAM SOURCE...
set -euo pipefail

readonly kSkipped=77
readonly kUser=65534
program=$1
shift

if [[ $(id -u) -ne 0 ]]; then
  echo "Not root: the ordinary run has checked these tests as $(id -un)."
  exit "$kSkipped"
fi

# Suite.Name of each test whose body skips for root; */Suite.Name/* for a parameterised one.
mapfile -t names < <(awk '
  FNR == 1 { name = "" }
  /^TEST(_F|_P)?\(/ {
    head = $0
    sub(/^TEST(_F|_P)?\(/, "", head)
    sub(/\).*/, "", head)
    gsub(/[ \t]/, "", head)
    split(head, part, ",")
    name = ($0 ~ /^TEST_P/) ? "*/" part[1] "." part[2] "/*" : part[1] "." part[2]
  }
  /geteuid\(\) *== *0\) *GTEST_SKIP/ {
    if (name == "") { print "?" FILENAME; next }
    print name
  }' "$@" | sort -u)

if [[ ${#names[@]} -eq 0 ]]; then
  echo "No test in $* skips for root: this run has nothing to do and should be removed." >&2
  exit 1
fi
filter=$(IFS=:; echo "${names[*]}")
for name in "${names[@]}"; do
  if [[ $name == \?* ]]; then
    echo "A skip for root in ${name#?} lies outside any TEST." >&2
    exit 1
  fi
  if ! "$program" --gtest_list_tests --gtest_filter="$name" | grep -q '^  '; then
    echo "$name skips for root but is not a test of $program." >&2
    exit 1
  fi
done

# A folder the user can enter, with the program and a temporary folder of the user's own: the
# build tree may lie where the user may not go.
work=$(mktemp -d /tmp/kestul-unprivileged.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$program" "$work/"
copy="$work/$(basename "$program")"
chmod 755 "$copy"
mkdir "$work/tmp"
chown "$kUser:$kUser" "$work/tmp"

echo "As user $kUser: $filter"
status=0
setpriv --reuid="$kUser" --regid="$kUser" --clear-groups \
  env -u XDG_RUNTIME_DIR HOME="$work/tmp" TMPDIR="$work/tmp" TEST_TMPDIR="$work/tmp" \
  "$copy" --gtest_filter="$filter" >"$work/output" 2>&1 || status=$?
cat "$work/output"
if [[ $status -ne 0 ]]; then
  echo "The tests failed as user $kUser (exit $status)." >&2
  exit 1
fi
if grep -q '^\[  SKIPPED \]' "$work/output"; then
  echo "A test skipped itself as user $kUser too." >&2
  exit 1
fi
