# Sourced by the packaging tests: what `omf --help` says.

# omf_subcommands OMF: the subcommands, one a line.
omf_subcommands() {
  "$1" --help | awk '/^Subcommands:/ { on = 1; next } on && /^ +[a-z]/ { print $1 } /^$/ { on = 0 }'
}

# omf_options OMF [SUBCOMMAND]: the options it takes, short and long, one a line.
omf_options() {
  local omf=$1
  shift
  "$omf" "$@" --help | awk '/^Options:/ { on = 1; next } on && /^ +-/ { print $1 } /^$/ { on = 0 }' |
    sed 's/=.*//' | tr ',' '\n' | grep -E '^-'
}
