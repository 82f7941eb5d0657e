#!/usr/bin/env bash
# Installs the build into a staging folder as the Debian package does (prefix /usr under
# DESTDIR) and checks what an operator gets: the installed kestul-cli decodes the installed
# sample as the built one does, the window finds the installed image converter and no
# "nconvert" lands on PATH, the manual pages and the icon are there, and the desktop entry,
# the AppStream file and the file type pass their validators when those are on the machine.
set -euo pipefail
build=$1 lookup=$2 builtCli=$3 samples=$4 toolsdir=$5 appid=$6

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR="$stage/root" cmake --install "$build" --prefix /usr >"$stage/install.log"
usr=$stage/root/usr

# The installed batch decoder on the installed sample: the same CSV as the built one makes
# from the sample in the source tree, one line per record of the pass.
cli=$usr/bin/kestul-cli
if [ -x "$cli" ]; then
  "$cli" --decimal . -o "$stage/installed.csv" "$usr/share/kestul/samples/kestul-pass.kss" \
    2>"$stage/installed.log" || fail "installed kestul-cli: $(cat "$stage/installed.log")"
  "$builtCli" --decimal . -o "$stage/built.csv" "$samples/kestul-pass.kss" 2>/dev/null
  cmp -s "$stage/installed.csv" "$stage/built.csv" || fail "installed kestul-cli decodes otherwise"
  records=$(($(wc -l <"$stage/installed.csv") - 1))
  [ "$records" -eq 240 ] || fail "the installed sample gave $records records, not 240"
  cmp -s "$usr/share/kestul/samples/kestul-satnogs.csv" "$samples/kestul-satnogs.csv" ||
    fail "SatNOGS sample not installed"
else
  fail "no kestul-cli in $usr/bin"
fi

# The window in usr/bin finds the converter in its private folder, with nothing on PATH.
[ -x "$usr/bin/kestul-decoder" ] || fail "no kestul-decoder in $usr/bin"
[ -e "$usr/bin/nconvert" ] && fail "nconvert installed on PATH"
expected=$usr/$toolsdir/nconvert
found=$(PATH=/nonexistent "$lookup" "$usr/bin") || true
[ "$found" = "$expected" ] || fail "converter found: '$found', expected '$expected'"
[ -x "$expected" ] || fail "$expected is not executable"

for page in kestul-cli kestul-decoder; do
  man=$usr/share/man/man1/$page.1.gz
  if gzip -t "$man" 2>/dev/null; then
    zcat "$man" | grep -q '^\.SH NAME' || fail "$page.1 has no NAME section"
    if command -v man >/dev/null; then
      warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "$page.1: $warnings"
    fi
  else
    fail "no manual page $man"
  fi
done

# A 64 x 64 PNG: the signature, then the width and height of the header chunk.
icon=$usr/share/icons/hicolor/64x64/apps/kestul-decoder.png
header=$(od -An -tx1 -N24 "$icon" 2>/dev/null | tr -d ' \n')
[ "$header" = "89504e470d0a1a0a0000000d4948445200000040""00000040" ] ||
  fail "icon is not a 64 x 64 PNG: $header"

desktop=$usr/share/applications/kestul-decoder.desktop
metainfo=$usr/share/metainfo/$appid.metainfo.xml
[ -f "$desktop" ] || fail "no desktop entry"
[ -f "$metainfo" ] || fail "no AppStream file"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
  echo "desktop-file-validate not installed: desktop entry not validated"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
else
  echo "appstreamcli not installed: AppStream file not validated"
fi
if command -v update-mime-database >/dev/null; then
  cp -r "$usr/share/mime" "$stage/mime"
  # It tells errors in the file but still exits 0.
  update-mime-database "$stage/mime" >"$stage/mime.log" 2>&1 || fail "update-mime-database"
  grep -i "error" "$stage/mime.log" && fail "update-mime-database: errors in the file type"
  [ -f "$stage/mime/application/x-kestul-kiss.xml" ] || fail "file type not registered"
fi

[ "$failures" -eq 0 ] || exit 1
echo "install checks passed"
