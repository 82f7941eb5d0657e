#!/usr/bin/env bash
# kestul-decoder's own options: --help and --version answer without a display and without
# opening the window; an unknown option is refused with the usage and exit status 2.
set -euo pipefail
decoder=$1 version=$2

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# No display and no platform named: a window could not even be tried.
for option in --help -h; do
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$decoder" "$option" \
    >"$out/help" 2>"$out/err" || status=$?
  [ "$status" -eq 0 ] || fail "$option: exit status $status: $(cat "$out/err")"
  head -1 "$out/help" | grep -q '^Usage: kestul-decoder \[options\] \[FILE\.\.\.\]$' ||
    fail "$option printed: $(head -3 "$out/help")"
  [ ! -s "$out/err" ] || fail "$option wrote to standard error: $(cat "$out/err")"
done

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$decoder" --version \
  >"$out/version" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "--version: exit status $status"
[ "$(cat "$out/version")" = "kestul-decoder $version" ] ||
  fail "--version printed: $(cat "$out/version")"

# An unknown option, also beside a FILE: refused before any window is made or file loaded.
for args in "--bogus" "--no-such-option pass.kss" "-x"; do
  status=0
  # shellcheck disable=SC2086
  QT_QPA_PLATFORM=offscreen timeout 30 "$decoder" $args >"$out/stdout" 2>"$out/err" || status=$?
  [ "$status" -eq 2 ] || fail "$args: exit status $status, not 2"
  grep -q "unknown option ${args%% *}" "$out/err" || fail "$args: $(cat "$out/err")"
  grep -q '^Usage: kestul-decoder' "$out/err" || fail "$args: no usage on standard error"
done

[ "$failures" -eq 0 ] && echo "kestul-decoder: --help, --version and unknown options as told"
exit "$failures"
