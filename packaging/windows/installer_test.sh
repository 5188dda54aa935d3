#!/usr/bin/env bash
# Runs the Windows installer under Wine, silently, in a Wine prefix of its
# own, and checks what it leaves: the installed files, the Start-menu
# entry, the *.omf association (Open and Browse), the Apps & features
# entry and, with /PATH=1, the PATH; that the installed programs start;
# then that the uninstaller takes away exactly what was added.
#   packaging/windows/installer_test.sh SETUP.exe PREFIX-FOLDER
set -euo pipefail
setup=$(realpath "$1")
export WINEPREFIX=$(realpath -m "$2")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fails=0
check() {  # check WHAT COMMAND...: runs the command, counts a failure
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "ok: $what"; else echo "FAILED: $what"; fails=$((fails + 1)); fi
}
reg_value() { wine reg query "$1" ${2:+/v "$2"} 2>/dev/null | tr -d '\r'; }
# What an uninstall must leave as the install found it: the program
# folders, the Start menu, and the registry keys the installer writes.
state() {
  local c=$WINEPREFIX/drive_c
  (cd "$c" && find "Program Files" "Program Files (x86)" "ProgramData/Microsoft/Windows/Start Menu" | sort)
  for key in 'HKLM\Software\Classes\.omf' 'HKLM\Software\Classes\omf-tool.container' \
    'HKLM\Software\Classes\Applications\omf-tool.exe' 'HKLM\Software\omf-tool' \
    'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\omf-tool'; do
    echo "== $key"
    wine reg query "$key" /s 2>/dev/null | tr -d '\r' || true
  done
  reg_value 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' Path
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot -i >/dev/null 2>&1; fi
wineserver -w
before=$(state)

wine "$setup" /S /PATH=1
wineserver -w
dir="$WINEPREFIX/drive_c/Program Files/omf-tool"
for f in omf-tool.exe omf.exe README.txt LICENSE.txt uninstall.exe; do check "installed $f" test -f "$dir/$f"; done
check "Start-menu entry" test -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/omf-tool.lnk"
check ".omf opens with omf-tool" grep -qF 'omf-tool.container' <<<"$(reg_value 'HKLM\Software\Classes\.omf')"
check "Open verb" grep -qF '"C:\Program Files\omf-tool\omf-tool.exe" "%1"' \
  <<<"$(reg_value 'HKLM\Software\Classes\omf-tool.container\shell\open\command')"
check "Browse verb" grep -qF '"C:\Program Files\omf-tool\omf-tool.exe" --browse "%1"' \
  <<<"$(reg_value 'HKLM\Software\Classes\omf-tool.container\shell\browse\command')"
check "Apps & features entry" grep -qF 'uninstall.exe' \
  <<<"$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\omf-tool' UninstallString)"
check "omf.exe's folder on the PATH" grep -qF 'C:\Program Files\omf-tool' \
  <<<"$(reg_value 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' Path)"
check "omf.exe runs" grep -q '^omf ' <<<"$(wine "$dir/omf.exe" --version 2>/dev/null | tr -d '\r')"
check "omf-tool.exe runs" grep -q '^omf-tool ' <<<"$(wine "$dir/omf-tool.exe" --version 2>/dev/null | tr -d '\r')"

# The uninstaller copies itself away and runs from there: wait for it.
wine "$dir/uninstall.exe" /S
wineserver -w
sleep 1
wineserver -w
after=$(state)
if [ "$before" = "$after" ]; then
  echo "ok: uninstall leaves what was there before"
else
  echo "FAILED: uninstall leaves changes:"
  diff <(echo "$before") <(echo "$after") || true
  fails=$((fails + 1))
fi
wineserver -k 2>/dev/null || true
echo "installer_test: $fails failed"
[ "$fails" -eq 0 ]
