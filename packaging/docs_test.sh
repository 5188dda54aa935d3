#!/usr/bin/env bash
# The installed documentation and desktop files: the man pages format
# without warnings and omf(1) names every subcommand and option that
# `omf --help` lists and every exit status; the desktop entry validates
# without a hint and opens the MIME type that omf-tool.xml defines.
# Usage: docs_test.sh SOURCE_DIR OMF_BINARY [gui]
set -uo pipefail
src=$(realpath "$1")
omf=$(realpath "$2")
gui=${3:-}
source "$src/packaging/cli_help.sh"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# man_text PAGE: the page as man prints it; warnings go to the file $warnings.
warnings=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$warnings" "$work"' EXIT
man_text() {
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$1" 2>"$warnings" | col -b
}

pages=("$src/docs/man/omf.1")
[ "$gui" = gui ] && pages+=("$src/docs/man/omf-tool.1")
for page in "${pages[@]}"; do
  man_text "$page" >/dev/null
  [ -s "$warnings" ] && fail "$(basename "$page"): $(cat "$warnings")"
done

text=$(man_text "$src/docs/man/omf.1")
has() { grep -qF -- "$1" <<<"$text"; }
for sub in $(omf_subcommands "$omf"); do
  has "omf $sub" || fail "omf.1 does not show the subcommand $sub"
  for option in $(omf_options "$omf" "$sub"); do
    has "$option" || fail "omf.1 does not name the option $option of omf $sub"
  done
done
for status in 0 1 2 3 130 143; do
  grep -qE "^ {7}$status( |$)" <<<"$text" || fail "omf.1 does not list the exit status $status"
done

if [ "$gui" = gui ]; then
  desktop=$src/packaging/omf-tool.desktop
  hints=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
  [ -n "$hints" ] && fail "desktop-file-validate: $hints"
  grep -qx 'Exec=omf-tool %F' "$desktop" || fail "omf-tool.desktop: Exec is not 'omf-tool %F'"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$src/src/gui/icons/$icon.svg" ] || fail "omf-tool.desktop: no icon $icon.svg"

  mkdir -p "$work/mime/packages"
  cp "$src/packaging/omf-tool.xml" "$work/mime/packages/"
  update-mime-database "$work/mime" >/dev/null 2>"$warnings" || fail "update-mime-database: $(cat "$warnings")"
  type=$(sed -n 's/^\([^:]*\):\*\.omf$/\1/p; s/^[0-9]*:\([^:]*\):\*\.omf$/\1/p' "$work/mime/globs2" "$work/mime/globs" 2>/dev/null | sort -u)
  [ "$type" = application/x-omf-container ] || fail "omf-tool.xml: *.omf gives the type '$type'"
  grep -qx "MimeType=$type;" "$desktop" || fail "omf-tool.desktop: MimeType is not '$type;'"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures documentation checks failed"
  exit 1
fi
echo "man pages, desktop entry and MIME type are consistent"
