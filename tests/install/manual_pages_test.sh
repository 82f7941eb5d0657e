#!/usr/bin/env bash
# The manual pages against the programs' --help: every option a help text names is in its
# page, no help line is wider than 100 columns, each usage line of kestul-cli is a line of its
# own in the page's SYNOPSIS, and no option of the generated page runs into its description.
set -euo pipefail
cli=$1 decoder=$2 pages=$3

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The page's text with roff's "\-" as "-" and font changes taken out.
page_text() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(-\\?>//g' "$1"; }

check_program() {
  local name=$1 help=$2 page=$3
  [ -s "$page" ] || {
    fail "$page is missing"
    return
  }
  [ -n "$help" ] || fail "$name --help printed nothing"
  local text
  text=$(page_text "$page")
  # Options: a "-" or "--" word at the start of a line, after a blank, "[", "," or "|".
  local options
  options=$({ grep -oE '(^|[][ ,|(])--?[A-Za-z][-A-Za-z]*' <<<"$help" || true; } |
    sed -E 's/^[][ ,|(]//' | sort -u)
  local count=0
  for option in $options; do
    count=$((count + 1))
    grep -qE -- "(^|[^-A-Za-z])${option}([^-A-Za-z]|$)" <<<"$text" ||
      fail "$name: $option of --help is not in $(basename "$page")"
  done
  [ "$count" -ge 2 ] || fail "$name: only $count options found in --help"
  while IFS= read -r line; do
    [ "${#line}" -le 100 ] || fail "$name --help: a line of ${#line} characters: $line"
  done <<<"$help"
}

cliHelp=$("$cli" --help)
# Without a display the window cannot open: a --help that would open it fails at once.
decoderHelp=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$decoder" --help) ||
  fail "kestul-decoder --help failed"
check_program kestul-cli "$cliHelp" "$pages/kestul-cli.1"
check_program kestul-decoder "$decoderHelp" "$pages/kestul-decoder.1"

# kestul-cli's page is made from its --help: one SYNOPSIS line per usage line.
usageLines=$(grep -cE '^(Usage|   or): kestul-cli ' <<<"$cliHelp" || true)
synopsisLines=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' "$pages/kestul-cli.1" | grep -c '^\.B kestul-cli$' ||
  true)
[ "$usageLines" -ge 5 ] || fail "kestul-cli --help has $usageLines usage lines"
[ "$synopsisLines" -eq "$usageLines" ] ||
  fail "kestul-cli.1's SYNOPSIS has $synopsisLines lines for $usageLines usage lines"
# An option's tag (the line after .TP) holds the option and its argument, not its description.
while IFS= read -r tag; do
  words=$(page_text /dev/stdin <<<"$tag" | wc -w)
  [ "$words" -le 4 ] || fail "kestul-cli.1: an option runs into its description: $tag"
done < <(sed -n '/^\.SH OPTIONS/,/^\.SH [A-Z]/{/^\.TP/{n;p}}' "$pages/kestul-cli.1")

[ "$failures" -eq 0 ] && echo "manual pages: all options of both programs documented"
exit "$failures"
