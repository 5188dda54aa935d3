#!/usr/bin/env bash
# The bash completion of omf against the program itself: it offers every
# subcommand and every option that `omf --help` lists, and the right kind
# of file for each argument.
# Usage: completion_test.sh COMPLETION_SCRIPT OMF_BINARY
set -uo pipefail
completion=$(realpath "$1")
omf=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/cli_help.sh"

if [ ! -r /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed (make deps)" >&2
  exit 1
fi
source /usr/share/bash-completion/bash_completion
source "$completion"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch scene.omf other.omf result.log project.lst notes.txt
mkdir out

# complete WORD...: the words offered for the last WORD, sorted, on one line.
complete() {
  COMP_WORDS=(omf "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _omf omf "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
expect() {
  local want=$1
  shift
  local got
  got=$(complete "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: omf $* <TAB>: got '$got', want '$want'"
    failures=$((failures + 1))
  fi
}

subcommands=$(omf_subcommands "$omf" | sort | tr '\n' ' ' | sed 's/ $//')
[ -n "$subcommands" ] || { echo "FAIL: no subcommands in omf --help"; exit 1; }
expect "$subcommands" ''
expect "$(omf_options "$omf" | sort | tr '\n' ' ' | sed 's/ $//')" -
for sub in $subcommands; do
  expect "$(omf_options "$omf" "$sub" | sort | tr '\n' ' ' | sed 's/ $//')" "$sub" -
done

expect 'other.omf out scene.omf' extract ''
expect 'other.omf out scene.omf' extract --keep-going -o out ''
expect 'out' extract -o ''
expect 'out' extract --output ''
expect 'out result.log' replay ''
expect 'out project.lst' replay --list ''
expect 'out project.lst' replay --list --dry-run ''
expect 'out result.log' replay --dry-run --backup ''
expect 'out' replay -o ''
expect 'other.omf out scene.omf' list ''
expect 'other.omf out scene.omf' list --json ''
expect 'other.omf out scene.omf' check ''
expect 'scene.omf' check sc
expect 'other.omf out scene.omf' replace ''
expect '' replace scene.omf ''
expect 'notes.txt other.omf out project.lst result.log scene.omf' replace scene.omf 1A ''
expect 'other.omf out scene.omf' replace --index 3 ''
expect 'notes.txt other.omf out project.lst result.log scene.omf' replace --index 3 scene.omf ''

if [ "$failures" -ne 0 ]; then
  echo "$failures completion checks failed"
  exit 1
fi
echo "bash completion matches omf --help"
