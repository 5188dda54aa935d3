#!/usr/bin/env bash
# Runs the Windows installer under Wine, silently, in a Wine prefix of its
# own, and checks what it leaves: the installed files, the Start-menu
# entry, the *.omf association (Open and Browse), the Apps & features
# entry and, with /PATH=1, the PATH; that the installed programs start;
# then that the uninstaller takes away exactly what was added.
# The PATH: with system PATHs of 1021, 1024 and 1417 characters (around
# and past the 1024 characters of NSIS's strings), the install appends
# exactly ";C:\Program Files\omf-tool", a second install adds nothing, and
# the uninstall leaves the PATH as it was, character for character; a PATH
# that names the folder already is left alone; a PATH that cannot be
# edited (not text) is left alone and the installer fails with status 2.
# An uninstall while omf-tool.exe runs removes nothing and fails (status
# 2); once it has ended, the uninstall removes everything.
#   packaging/windows/installer_test.sh SETUP.exe PREFIX-FOLDER
set -euo pipefail
setup=$(realpath "$1")
WINEPREFIX=$(realpath -m "$2")
export WINEPREFIX
# No Mono or Gecko download, and no menu entries or .directory files in the
# host's ~/.local/share (Wine's menu builder is off).
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
env_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
folder='C:\Program Files\omf-tool'
dir="$WINEPREFIX/drive_c/Program Files/omf-tool"
fails=0
running=""
started=$(mktemp)
cleanup() {
  if [ -n "$running" ]; then kill "$running" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  rm -f "$started"
}
trap cleanup EXIT
check() {  # check WHAT COMMAND...: runs the command, counts a failure
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "ok: $what"; else echo "FAILED: $what"; fails=$((fails + 1)); fi
}
ending() {  # the last 100 characters of $1
  if [ ${#1} -gt 100 ]; then echo "...${1: -100}"; else echo "$1"; fi
}
same() {  # same WHAT EXPECTED ACTUAL: compares, shows the difference
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
    return
  fi
  echo "FAILED: $1"
  if [ "$(wc -l <<<"$2")" -eq 1 ] && [ "$(wc -l <<<"$3")" -eq 1 ]; then
    # One line: its length (a registry value's without its type) and end.
    local expected=${2#*$'\t'} found=${3#*$'\t'}
    echo "  expected (${#expected} characters): $(ending "$2")"
    echo "  found    (${#found} characters): $(ending "$3")"
  else
    diff <(echo "$2") <(echo "$3") | head -n 20 || true
  fi
  fails=$((fails + 1))
}
reg_value() { wine reg query "$1" ${2:+/v "$2"} 2>/dev/null | tr -d '\r'; }
# The system Path as stored: its type, a tab, its text.
path_value() {
  wine reg query "$env_key" /v Path 2>/dev/null | tr -d '\r' |
    sed -n 's/^    Path    \(REG_[A-Z_]*\)    /\1\t/p'
}
set_path() {  # set_path TYPE DATA
  wine reg add "$env_key" /v Path /t "$1" /d "$2" /f >/dev/null 2>&1
}
# A system Path of exactly $1 characters: Wine's own entries, variables, a
# quoted entry with spaces, a folder whose name begins like the install
# folder's, and tools' folders.
long_path() {
  local path='%SystemRoot%\system32;%SystemRoot%;%SystemRoot%\system32\wbem;%SystemRoot%\system32\WindowsPowershell\v1.0'
  path+=';"C:\Program Files\Quoted Tool";C:\Program Files\omf-tool-old;%ProgramFiles%\Other Tool\bin'
  local n=1
  while [ ${#path} -lt "$1" ]; do
    path+=";C:\\Tools\\Package $n\\bin"
    n=$((n + 1))
  done
  path=${path:0:$1}
  if [ "${path: -1}" = ";" ]; then path="${path:0:$(($1 - 1))}x"; fi
  echo "$path"
}
# What an uninstall must leave as the install found it: the program
# folders, the Start menu, and the registry keys the installer writes.
state() {
  local c=$WINEPREFIX/drive_c
  (cd "$c" && find "Program Files" "Program Files (x86)" "ProgramData/Microsoft/Windows/Start Menu" | sort)
  if [ -e "$c/omf-tool" ]; then (cd "$c" && find omf-tool | sort); fi
  for key in 'HKLM\Software\Classes\.omf' 'HKLM\Software\Classes\omf-tool.container' \
    'HKLM\Software\Classes\Applications\omf-tool.exe' 'HKLM\Software\omf-tool' \
    'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\omf-tool'; do
    echo "== $key"
    wine reg query "$key" /s 2>/dev/null | tr -d '\r' || true
  done
  path_value
}
install() {  # install ARGUMENTS...: a silent install; the installer's exit status
  wine "$setup" /S "$@"
}
# The uninstaller copies itself away and runs from there: wait for it.
uninstall() {
  wine "$dir/uninstall.exe" /S
  wineserver -w
  sleep 1
  wineserver -w
}
uninstall_leaves() {  # uninstall_leaves WHAT BEFORE: the state after an uninstall
  uninstall
  same "$1: the uninstall leaves what was there before" "$2" "$(state)"
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot -i >/dev/null 2>&1; fi
wineserver -w
# No display is needed: omf-tool.exe, started below to run while the
# uninstaller runs, draws with Qt's offscreen platform and Wine's null
# graphics driver.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
original_path=$(path_value)

# The whole install and uninstall, with a PATH of each length.
first=1
for length in 1021 1024 1417; do
  what="PATH of $length characters"
  set_path REG_EXPAND_SZ "$(long_path "$length")"
  before_path=$(path_value)
  data=${before_path#*$'\t'}
  check "$what set for the test" test "${#data}" -eq "$length"
  before=$(state)
  status=0
  install /PATH=1 || status=$?
  same "$what: the installer's exit status" 0 "$status"
  if [ $first = 1 ]; then
    first=0
    for f in omf-tool.exe omf.exe README.txt LICENSE.txt uninstall.exe; do check "installed $f" test -f "$dir/$f"; done
    check "Start-menu entry named after the window" \
      test -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Extract Insert Tool (omf-tool).lnk"
    check "README.txt is the Windows reader's text" grep -q "^omf-tool for Windows" "$dir/README.txt"
    check ".omf opens with omf-tool" grep -qF 'omf-tool.container' <<<"$(reg_value 'HKLM\Software\Classes\.omf')"
    check "Open verb" grep -qF '"C:\Program Files\omf-tool\omf-tool.exe" "%1"' \
      <<<"$(reg_value 'HKLM\Software\Classes\omf-tool.container\shell\open\command')"
    check "Browse verb" grep -qF '"C:\Program Files\omf-tool\omf-tool.exe" --browse "%1"' \
      <<<"$(reg_value 'HKLM\Software\Classes\omf-tool.container\shell\browse\command')"
    check "Apps & features entry" grep -qF 'uninstall.exe' \
      <<<"$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\omf-tool' UninstallString)"
    check "omf.exe runs" grep -q '^omf ' <<<"$(wine "$dir/omf.exe" --version 2>/dev/null | tr -d '\r')"
    check "omf-tool.exe runs" grep -q '^omf-tool ' <<<"$(wine "$dir/omf-tool.exe" --version 2>/dev/null | tr -d '\r')"
  fi
  same "$what: the install appends ;$folder" "$before_path;$folder" "$(path_value)"
  if [ "$length" = 1417 ]; then
    status=0
    install /PATH=1 || status=$?
    same "$what: a second install's exit status" 0 "$status"
    same "$what: a second install adds nothing" "$before_path;$folder" "$(path_value)"
  fi
  uninstall
  same "$what: the uninstall leaves it as it was" "$before_path" "$(path_value)"
  same "$what: the uninstall leaves what was there before" "$before" "$(state)"
done

# A PATH that names the folder already (as a variable, with a final \):
# nothing added, and nothing taken away by the uninstall.
set_path REG_EXPAND_SZ "$(long_path 300);%ProgramFiles%\\omf-tool\\"
before=$(state)
before_path=$(path_value)
status=0
install /PATH=1 || status=$?
same "PATH that has the folder already: the installer's exit status" 0 "$status"
same "PATH that has the folder already: the install leaves it" "$before_path" "$(path_value)"
uninstall_leaves "PATH that has the folder already" "$before"

# A PATH that is not text: the installer says so and fails, leaving it.
set_path REG_BINARY 41003b004200
before=$(state)
before_path=$(path_value)
status=0
install /PATH=1 || status=$?
same "PATH that is not text: the installer's exit status" 2 "$status"
same "PATH that is not text: the install leaves it" "$before_path" "$(path_value)"
check "PATH that is not text: the program is installed all the same" test -f "$dir/omf.exe"
uninstall_leaves "PATH that is not text" "$before"

# An uninstall while omf-tool.exe runs: nothing is removed and it fails.
# (Installed in C:\omf-tool: the uninstaller runs in place, for its exit
# status, with _?=FOLDER, which takes no spaces.)
set_path REG_EXPAND_SZ "$(long_path 1417)"
before=$(state)
status=0
install /PATH=1 '/D=C:\omf-tool' || status=$?
same "installed in C:\\omf-tool: the installer's exit status" 0 "$status"
installed=$(state)
QT_QPA_PLATFORM=offscreen wine 'C:\omf-tool\omf-tool.exe' >/dev/null 2>&1 &
running=$!
sleep 3
if kill -0 "$running" 2>/dev/null; then
  status=0
  wine 'C:\omf-tool\uninstall.exe' /S '_?=C:\omf-tool' || status=$?
  same "uninstall while omf-tool.exe runs: the uninstaller's exit status" 2 "$status"
  same "uninstall while omf-tool.exe runs: nothing is removed" "$installed" "$(state)"
  wine taskkill /f /im omf-tool.exe >/dev/null 2>&1 || true
  wait "$running" || true
else
  echo "FAILED: omf-tool.exe did not keep running, so the uninstall could not be tried while it runs"
  fails=$((fails + 1))
fi
running=""
wineserver -w
wine 'C:\omf-tool\uninstall.exe' /S
wineserver -w
sleep 1
wineserver -w
same "uninstall once omf-tool.exe has ended: it leaves what was there before" "$before" "$(state)"

if [ -n "$original_path" ]; then set_path "${original_path%%$'\t'*}" "${original_path#*$'\t'}"; fi
# Wine's menu builder is off: no menu entry or .directory file in the host's
# ~/.local/share.
share=${XDG_DATA_HOME:-$HOME/.local/share}
check "no menu entries in $share" test -z "$(find "$share" -newer "$started" -path '*wine*' -iname '*omf*' 2>/dev/null)"
echo "installer_test: $fails failed"
[ "$fails" -eq 0 ]
