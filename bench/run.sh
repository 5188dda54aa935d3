#!/usr/bin/env bash
# Extraction benchmark: `omf extract` against `cp`, `tar -xf`, and `tar -xf`
# followed by `sync` (omf's item files are on the disk when it returns) on
# the same data, page cache warm; then the time omf takes to refuse a
# hostile container. See bench/README.md.
#
#   bench/run.sh BUILD_DIR
#
# Settings (environment):
#   OMF_BENCH_MIB   item data per container in MiB (default 256: four
#                   containers, about 1 GiB in all)
#   OMF_BENCH_REPS  timed runs of each command per case (default 5)
#   OMF_BENCH_TMP   folder for the temporary files (default /tmp)
#   OMF_BENCH_PAR_MIB
#                   item data per container of the parallel case (default
#                   64: eight containers of small items)
#   OMF_BENCH_HOSTILE_ENTRIES
#                   directory entries of the hostile container (default
#                   349000: 16 MiB at BlockSize 4096)
#
# Every run writes into a new folder. The item files of the small-item
# cases are deleted only at the end: ext4 without a journal passes over
# recently freed inodes one by one when it allocates new ones, so thousands
# of new files right after thousands were deleted would measure that, not
# the commands (bench/README.md).
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=${1:?usage: bench/run.sh BUILD_DIR}
omf=$build/omf
mkbench=$build/bench/omf_mkbench
mib=${OMF_BENCH_MIB:-256}
reps=${OMF_BENCH_REPS:-5}
tmp_root=${OMF_BENCH_TMP:-/tmp}
timer=/usr/bin/time

for tool in "$omf" "$mkbench" "$timer"; do
  [ -x "$tool" ] || { echo "run.sh: $tool is missing (make build; the time package)" >&2; exit 1; }
done
tar --version | head -1 | grep -q 'GNU tar' || { echo "run.sh: GNU tar is needed" >&2; exit 1; }

work=$(mktemp -d "$tmp_root/omf-bench.XXXXXX")
trap 'rm -rf "$work"; sync' EXIT

# Each case holds its container, its tar, the item files and one copy of
# the data per run of omf, cp, tar and tar + sync; the small-item cases are
# kept to the end, and one large-item case at a time on top.
need_kib=$((mib * 1024 * (4 * (reps + 1) + 3) * 3))
need_space run.sh "$work" "$need_kib"

# ---------------------------------------------------------------- helpers


# A new output path for each run; sync first, so that no writeback of an
# earlier run goes on during this one. Untimed.
run_no=0
target() {
  sync
  echo "$case_dir/$1.$run_no"
}

run_omf() {
  local out
  out=$(target out.omf)
  timed omf "$omf" extract -o "$out" "$container"
  last_omf_out=$out
}
run_cp() {
  local out
  out=$(target copy.omf)
  timed cp cp "$container" "$out"
}
run_tar() {
  local out
  out=$(target out.tar)
  mkdir "$out"
  timed tar tar -xf "$tarball" -C "$out"
}
# tar's files on the disk too, as omf's are when it returns.
run_tar_sync() {
  local out
  out=$(target out.tarsync)
  mkdir "$out"
  timed tarsync sh -c 'tar -xf "$1" -C "$2" && sync' sh "$tarball" "$out"
}

# ---------------------------------------------------------------- cases

# Item counts that give about $mib MiB of item data.
small_items=$((mib * 1024 / 34))  # 4-64 KiB at random: 34 KiB on average
large_items=0
sum=0
while [ "$sum" -lt "$mib" ]; do  # 64 MiB, 128 MiB, 64 MiB, ...
  large_items=$((large_items + 1))
  sum=$((sum + (large_items % 2 ? 64 : 128)))
done

cases=(
  "small-512  512  $small_items 4K-64K"
  "small-4096 4096 $small_items 4K-64K"
  "large-512  512  $large_items 64M,128M"
  "large-4096 4096 $large_items 64M,128M"
)

prefault_memory
fs_type=$(df -PT "$work" | awk 'NR == 2 { print $2 }')
echo "omf extraction benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -1)," \
  "$(awk '/^MemTotal:/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo) GiB memory, kernel $(uname -r)"
echo "temp folder: $work ($fs_type)"
echo "page cache warm: inputs read once and every command run once untimed before timing;"
echo "$reps timed runs per command, interleaved (omf, cp, tar, tar + sync, omf, ...), each into a new folder,"
echo "sync before each; median seconds, and the median of the ratios within each repetition"
echo

rows=()
best=()
for c in "${cases[@]}"; do
  read -r name block items sizes <<<"$c"
  case_dir=$work/$name
  container=$case_dir/c.omf
  tarball=$case_dir/items.tar
  mkdir -p "$case_dir"
  echo "== $name: BlockSize $block, $items items of $sizes" >&2
  "$mkbench" --block-size "$block" --items "$items" --sizes "$sizes" "$container" >&2
  "$omf" check "$container" >&2

  # The tar holds the item files of one untimed extraction.
  "$omf" extract -o "$case_dir/items" "$container"
  (cd "$case_dir/items" && find . -name '*.dat' -printf '%P\n' | sort >../names)
  tar -cf "$tarball" -C "$case_dir/items" -T "$case_dir/names"
  data_bytes=$(cd "$case_dir/items" && find . -name '*.dat' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  files=$(wc -l <"$case_dir/names")
  [ "$files" -eq "$items" ] || { echo "run.sh: $name: $files item files, expected $items" >&2; exit 1; }

  # Warm-up: inputs into the page cache, each command once.
  cat "$container" "$tarball" >/dev/null
  for run in run_omf run_cp run_tar run_tar_sync; do "$run"; done
  run_no=$((run_no + 1))
  rm -f "$case_dir"/*.s "$case_dir"/*.rss

  for ((r = 1; r <= reps; r++)); do
    for run in run_omf run_cp run_tar run_tar_sync; do "$run"; done
    run_no=$((run_no + 1))
  done

  # The timed extractions must have written every item file.
  got=$(find "$last_omf_out" -name '*.dat' | wc -l)
  [ "$got" -eq "$items" ] || { echo "run.sh: $name: omf wrote $got item files" >&2; exit 1; }

  for cmd in omf cp tar tarsync; do echo "   $cmd s:" $(cat "$case_dir/$cmd.s") >&2; done
  t_omf=$(median <"$case_dir/omf.s")
  t_cp=$(median <"$case_dir/cp.s")
  t_tar=$(median <"$case_dir/tar.s")
  t_ts=$(median <"$case_dir/tarsync.s")
  # Ratios within each repetition (runs next to each other share the
  # machine's state), then their median.
  r_tar=$(paste "$case_dir/omf.s" "$case_dir/tar.s" | awk '{ print $1 / $2 }' | median)
  r_cp=$(paste "$case_dir/omf.s" "$case_dir/cp.s" | awk '{ print $1 / $2 }' | median)
  r_ts=$(paste "$case_dir/omf.s" "$case_dir/tarsync.s" | awk '{ print $1 / $2 }' | median)
  rss=$(sort -g "$case_dir/omf.rss" | tail -1)
  b_omf=$(sort -g "$case_dir/omf.s" | head -1)
  b_cp=$(sort -g "$case_dir/cp.s" | head -1)
  b_tar=$(sort -g "$case_dir/tar.s" | head -1)
  b_ts=$(sort -g "$case_dir/tarsync.s" | head -1)
  best+=("$(awk -v n="$name" -v o="$b_omf" -v p="$b_cp" -v x="$b_tar" -v y="$b_ts" 'BEGIN {
      printf "| %s | %.3f | %.3f | %.3f | %.2f | %.2f | %.3f | %.2f |", n, o, p, x, o / x, o / p, y, o / y }')")
  rows+=("$(awk -v n="$name" -v i="$items" -v d="$data_bytes" \
    -v c="$(stat -c %s "$container")" -v t="$(stat -c %s "$tarball")" \
    -v o="$t_omf" -v p="$t_cp" -v x="$t_tar" -v rt="$r_tar" -v rc="$r_cp" -v m="$rss" -v y="$t_ts" -v ry="$r_ts" 'BEGIN {
      printf "| %s | %d | %.0f | %.0f | %.0f | %.3f | %.3f | %.3f | %.2f | %.2f | %.1f | %.3f | %.2f |",
        n, i, d / 1048576, c / 1048576, t / 1048576, o, p, x, rt, rc, m / 1024, y, ry }')")
  [ "${name%%-*}" = small ] || rm -rf "$case_dir"  # a few inodes only
done

echo "| case | items | item data MiB | container MiB | tar MiB | omf s | cp s | tar -xf s | omf/tar | omf/cp | omf peak RSS MiB | tar -xf + sync s | omf/(tar + sync) |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
echo
echo "Best of $reps (the fastest run of each command; the least disturbed state of the machine):"
echo
echo "| case | omf s | cp s | tar -xf s | omf/tar | omf/cp | tar -xf + sync s | omf/(tar + sync) |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${best[@]}"
echo

# ---------------------------------------------------------------- targets

verdict() {
  awk -F'|' -v what="$1" -v t="$2" -v c="$3" -v r="$4" -v s="$5" '
    function trim(s) { gsub(/ /, "", s); return s }
    { n = trim($2); vs_tar[n] = $t + 0; vs_cp[n] = $c + 0; vs_ts[n] = $s + 0; if (r) rss[n] = $r + 0 }
    END {
      # omf returns with its item files on the disk: against tar, whose
      # files are on the disk once sync returns.
      worst = 0
      for (n in vs_ts) if (vs_ts[n] > worst) worst = vs_ts[n]
      printf "%s: omf <= tar -xf + sync (every case): %s (worst omf/(tar + sync) %.2f)\n", what,
        worst <= 1 ? "met" : "MISSED", worst
      ok = 1; worst = 0
      for (n in vs_tar) if (n ~ /^small/) { if (vs_tar[n] > 0.9) ok = 0; if (vs_tar[n] > worst) worst = vs_tar[n] }
      printf "%s: omf <= 0.9 x tar -xf (small items): %s (worst omf/tar %.2f)\n", what, ok ? "met" : "MISSED", worst
      ok = 1; worst = 0
      for (n in vs_cp) if (n ~ /^large/) { if (vs_cp[n] > 1.2) ok = 0; if (vs_cp[n] > worst) worst = vs_cp[n] }
      printf "%s: omf <= 1.2 x cp (large items): %s (worst omf/cp %.2f)\n", what, ok ? "met" : "MISSED", worst
      if (!r) exit
      small = 0; large = 0
      for (n in rss) if (n ~ /^small/) { if (rss[n] > small) small = rss[n] } else if (rss[n] > large) large = rss[n]
      # 64-128 MiB items against 4-64 KiB items: the large ones need at
      # most a few MiB more. (They may need less: the 7,710 small items
      # cost memory by their number, for their entries and manifest lines.)
      printf "peak RSS independent of item size: %s (small items %.1f, large items %.1f MiB)\n",
        large - small <= 4 ? "met" : "MISSED", small, large
    }'
}
printf '%s\n' "${rows[@]}" | verdict median 10 11 12 14
printf '%s\n' "${best[@]}" | verdict "best of $reps" 6 7 0 9

# ---------------------------------------------------------------- hostile container

# Many directory entries that all lead to one item whose data chain loops
# inside a block, the item claiming half the file: a reader that follows
# each entry's chain for its DataSize walks the loop once per entry. omf
# must refuse it as corrupt, `check` and `extract` alike, at once.
hostile_entries=${OMF_BENCH_HOSTILE_ENTRIES:-349000}
case_dir=$work/hostile
mkdir -p "$case_dir"
hostile=$case_dir/hostile.omf
"$mkbench" --block-size 4096 --items "$hostile_entries" --looping-item "$hostile" >&2
cat "$hostile" >/dev/null
refuse() {  # refuse NAME CMD...: times CMD, which must fail with "Corrupt container"
  local name=$1
  shift
  if timed "$name" "$@" >/dev/null 2>"$case_dir/err"; then
    echo "run.sh: hostile container: $* did not refuse it" >&2
    exit 1
  fi
  grep -q '^omf: Corrupt container ' "$case_dir/err" ||
    { echo "run.sh: hostile container: $*: $(cat "$case_dir/err")" >&2; exit 1; }
}
for ((r = 0; r <= reps; r++)); do  # the first round warms up
  [ "$r" -ne 1 ] || rm -f "$case_dir"/*.s "$case_dir"/*.rss
  refuse check "$omf" check "$hostile"
  refuse extract "$omf" extract -o "$case_dir/out.$r" "$hostile"
done
[ -z "$(find "$case_dir" -name '*.dat')" ] || { echo "run.sh: hostile container: item files written" >&2; exit 1; }
echo "Hostile container: $(stat -c %s "$hostile" | awk '{ printf "%.1f", $1 / 1048576 }') MiB, BlockSize 4096," \
  "$hostile_entries entries leading to one looping item; $reps runs each, seconds:"
echo
echo "| command | median s | slowest s | peak RSS MiB |"
echo "|---|---:|---:|---:|"
for cmd in check extract; do
  awk -v c="omf $cmd" -v m="$(median <"$case_dir/$cmd.s")" -v w="$(sort -g "$case_dir/$cmd.s" | tail -1)" \
    -v r="$(sort -g "$case_dir/$cmd.rss" | tail -1)" 'BEGIN { printf "| %s | %.3f | %.3f | %.1f |\n", c, m, w, r / 1024 }'
done
echo
sort -g "$case_dir/check.s" | tail -1 | awk '{
  printf "hostile container refused by omf check well under a second (slowest < 0.1 s): %s (%.3f s)\n",
    $1 < 0.1 ? "met" : "MISSED", $1 }'

# ---------------------------------------------------------------- parallel extraction

# Eight containers of small items: omf extract -j 1 and -j N (N = the
# processors) against tar -xf of the same item files, the eight tars one
# after another and all at once (xargs -P N).
par_mib=${OMF_BENCH_PAR_MIB:-64}
jobs=$(nproc)
case_dir=$work/parallel
mkdir -p "$case_dir"
par_items=$((par_mib * 1024 / 34))
containers=()
for k in 0 1 2 3 4 5 6 7; do
  c=$case_dir/c$k.omf
  "$mkbench" --block-size 4096 --items "$par_items" --sizes 4K-64K --seed $((k + 11)) "$c" >&2
  "$omf" extract -o "$case_dir/items$k" "$c" >/dev/null
  (cd "$case_dir/items$k" && find . -name '*.dat' -printf '%P\n' | sort >../names$k)
  tar -cf "$case_dir/items$k.tar" -C "$case_dir/items$k" -T "$case_dir/names$k"
  rm -rf "$case_dir/items$k"
  cat "$c" "$case_dir/items$k.tar" >/dev/null
  containers+=("$c")
done
run_par() {  # run_par NAME: one timed run into new folders
  local out=$case_dir/$1.$r
  sync
  case $1 in
    omf-j1) timed "$1" "$omf" extract -q -j 1 -o "$out" "${containers[@]}" ;;
    omf-jN) timed "$1" "$omf" extract -q -j "$jobs" -o "$out" "${containers[@]}" ;;
    tar-seq) mkdir -p "$out"; timed "$1" sh -c 'for t in "$@"; do d=$0/${t##*/}; mkdir -p "$d" && tar -xf "$t" -C "$d" || exit 1; done' "$out" "$case_dir"/items?.tar ;;
    tar-par) mkdir -p "$out"; timed "$1" sh -c 'printf "%s\n" "$@" | xargs -P '"$jobs"' -I{} sh -c "d=$0/\$(basename {}); mkdir -p \$d && tar -xf {} -C \$d"' "$out" "$case_dir"/items?.tar ;;
  esac
}
for ((r = 0; r <= reps; r++)); do  # the first round warms up
  [ "$r" -ne 1 ] || rm -f "$case_dir"/*.s "$case_dir"/*.rss
  for cmd in omf-j1 omf-jN tar-seq tar-par; do run_par "$cmd"; done
done
cmp -s "$case_dir/omf-j1.1/result.log" <(sed "s#omf-jN\.1#omf-j1.1#g" "$case_dir/omf-jN.1/result.log") ||
  { echo "run.sh: -j $jobs and -j 1 wrote different result.log files" >&2; exit 1; }
echo
echo "Parallel extraction: 8 containers of $par_items small items (about $par_mib MiB each), BlockSize 4096," \
  "$jobs processors; $reps runs each, median seconds:"
echo
echo "| omf -j 1 | omf -j $jobs | tar -xf, one after another | tar -xf, $jobs at once | -j $jobs / -j 1 | -j $jobs / parallel tars |"
echo "|---:|---:|---:|---:|---:|---:|"
m1=$(median <"$case_dir/omf-j1.s"); mN=$(median <"$case_dir/omf-jN.s")
ts=$(median <"$case_dir/tar-seq.s"); tp=$(median <"$case_dir/tar-par.s")
awk -v a="$m1" -v b="$mN" -v c="$ts" -v d="$tp" 'BEGIN {
  printf "| %.3f | %.3f | %.3f | %.3f | %.2f | %.2f |\n\n", a, b, c, d, b / a, b / d
  printf "omf -j N at most 0.75 x -j 1: %s (%.2f)\n", b / a <= 0.75 ? "met" : "MISSED", b / a
  printf "omf -j N no slower than the parallel tars: %s (%.2f)\n", b <= d ? "met" : "MISSED", b / d }'
rm -rf "$case_dir"
