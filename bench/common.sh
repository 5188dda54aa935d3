# Helpers shared by bench/run.sh and bench/replay.sh (sourced, not run).
# The caller sets $timer (GNU time) and $case_dir before using timed.

# Seconds since the epoch, microseconds.
now() { echo "${EPOCHREALTIME/,/.}"; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# timed NAME CMD...: runs CMD under /usr/bin/time, appends its wall seconds
# to $case_dir/NAME.s and its peak RSS (KiB) to $case_dir/NAME.rss; returns
# CMD's exit status.
timed() {
  local name=$1
  shift
  local t0 t1 status=0
  t0=$(now)
  "$timer" -q -f %M -o "$case_dir/$name.rss.one" "$@" || status=$?
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >>"$case_dir/$name.s"
  cat "$case_dir/$name.rss.one" >>"$case_dir/$name.rss"
  return "$status"
}

# need_space SCRIPT FOLDER KIB: stops the script when FOLDER has less free.
need_space() {
  local free_kib
  free_kib=$(df -Pk "$2" | awk 'NR == 2 { print $4 }')
  if [ "$free_kib" -lt "$3" ]; then
    echo "$1: $2 has $((free_kib / 1024)) MiB free, needs $(($3 / 1024)) MiB" >&2
    exit 1
  fi
}

# prefault_memory: writes the machine's free memory once (a file in
# /dev/shm, removed at once). A virtual machine that is handed its memory
# by the host only when it first touches it makes every command that
# needs pages it has not used lately (a copy's page cache) several times
# slower: cp of 256 MiB took 0.07 to 0.85 s within one run. Touching the
# memory first keeps the first cases clear of that; the host takes freed
# memory back after a while, so later rounds can still meet it.
# OMF_BENCH_PREFAULT=0 skips it.
prefault_memory() {
  [ "${OMF_BENCH_PREFAULT:-1}" != 0 ] || return 0
  [ -d /dev/shm ] && [ -w /dev/shm ] || return 0
  local avail_mib shm_mib mib file
  avail_mib=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
  shm_mib=$(df -Pm /dev/shm | awk 'NR == 2 { print $4 }')
  mib=$((avail_mib - 2048))
  [ "$shm_mib" -ge $((mib + 256)) ] || mib=$((shm_mib - 256))
  [ "$mib" -gt 0 ] || return 0
  file=$(mktemp /dev/shm/omf-bench-prefault.XXXXXX)
  echo "touching $mib MiB of free memory once (OMF_BENCH_PREFAULT=0 skips this)" >&2
  dd if=/dev/zero of="$file" bs=1M count="$mib" status=none || true
  rm -f "$file"
}
