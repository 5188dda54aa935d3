#!/usr/bin/env bash
# Replay benchmark: the two ways `omf replay` puts edited item files back,
# page cache warm. See bench/README.md.
#
#   bench/replay.sh BUILD_DIR
#
#  1. rebuild ("#Format: EOMF") of a container of type 2 items whose item
#     files all changed (other bytes, other sizes), against `tar -cf` of
#     the same item files, and against `tar -cf` followed by an fsync of
#     the tar (the rebuild fsyncs its result before renaming it into place);
#     then a rebuild where every item line is NULL (the data comes from the
#     source container's chains) of 10,000 items of 4-64 KiB and 8 of
#     64 MiB, against tar of the item files an extraction gives;
#  2. in place ("#Format: OMF") over a container of 8 items of type 25
#     (BlockSize 4096, 64 MiB each by default), against `cp` of the
#     container followed by an fsync of the copy (`sync FILE`): the
#     replay makes its work durable (journal synced before the first
#     write, container synced before the journal goes), so the fair peer
#     makes its copy durable too. Two rows: every byte of every item
#     changed (two edited versions of all item files, replayed in turn),
#     and one item of eight changed (one item file of the other version,
#     replayed and then undone); every run really changes the bytes;
#  3. peak memory of the rebuild of larger containers.
#
# Settings (environment):
#   OMF_BENCH_REPLAY_MIB  item data per container of the timed runs (1, 2), MiB
#                         (default 1024)
#   OMF_BENCH_INPLACE_MIB item data of the in-place container (2), MiB, in items
#                         of 64 MiB (default 512)
#   OMF_BENCH_INPLACE_REPS rounds of the in-place part, each with two runs
#                         of each row and four of cp + sync (default 7)
#   OMF_BENCH_RSS_MIB     item data per container of the memory runs (3), MiB
#                         (default 2048)
#   OMF_BENCH_REPS        timed runs of each command per case (default 5)
#   OMF_BENCH_RSS_REPS    runs of the rebuild per case of the memory runs,
#                         none of them a warm-up (default 2)
#   OMF_BENCH_TMP         folder for the temporary files (default /tmp)
#   OMF_BENCH_REPLAY_PARTS which of the three to run (default
#                         "rebuild inplace memory")
#
# Every timed command writes one new file, deleted (untimed) once its round
# is over; the item files of a case are deleted when the case ends.
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=${1:?usage: bench/replay.sh BUILD_DIR}
omf=$build/omf
mkbench=$build/bench/omf_mkbench
mib=${OMF_BENCH_REPLAY_MIB:-1024}
rss_mib=${OMF_BENCH_RSS_MIB:-2048}
inplace_mib=${OMF_BENCH_INPLACE_MIB:-512}
inplace_reps=${OMF_BENCH_INPLACE_REPS:-7}
reps=${OMF_BENCH_REPS:-5}
rss_reps=${OMF_BENCH_RSS_REPS:-2}
tmp_root=${OMF_BENCH_TMP:-/tmp}
parts=" ${OMF_BENCH_REPLAY_PARTS:-rebuild inplace memory} "
timer=/usr/bin/time

for tool in "$omf" "$mkbench" "$timer"; do
  [ -x "$tool" ] || { echo "replay.sh: $tool is missing (make build; the time package)" >&2; exit 1; }
done
tar --version | head -1 | grep -q 'GNU tar' || { echo "replay.sh: GNU tar is needed" >&2; exit 1; }
# The containers' stored offsets are 32-bit: stay well below 4 GiB.
for m in "$mib" "$rss_mib"; do
  [ "$m" -le 3584 ] || { echo "replay.sh: $m MiB per container is more than the format can address" >&2; exit 1; }
done

work=$(mktemp -d "$tmp_root/omf-replay-bench.XXXXXX")
trap 'rm -rf "$work"; sync' EXIT
trap 'exit 130' INT  # through the EXIT trap
trap 'exit 143' TERM
trap 'exit 129' HUP

# One case at a time: the container, its item files, and one round's
# outputs (rebuild, tar, tar + fsync; for the memory runs the rebuild
# alone), block links and slack on top.
need_kib=$((mib * 1024 * 55 / 10))
[ $((inplace_mib * 1024 * 5)) -le "$need_kib" ] || need_kib=$((inplace_mib * 1024 * 5))
rss_need_kib=$((rss_mib * 1024 * 35 / 10))
[ "$rss_need_kib" -le "$need_kib" ] || need_kib=$rss_need_kib
need_space replay.sh "$work" "$need_kib"

# ---------------------------------------------------------------- helpers

part() { [[ "$parts" == *" $1 "* ]]; }


# A new output path for each run; sync first, so that no writeback of an
# earlier run goes on during this one. Untimed.
run_no=0
target() {
  mkdir -p "$case_dir/runs"
  sync
  echo "$case_dir/runs/$1.$run_no"
}

run_rebuild() {
  local out
  out=$(target rebuilt)
  timed omf "$omf" replay -o "$out" "$case_dir/rebuild.log"
  last_rebuilt=$out/c.omf
}
# In place: replays manifest $1 (in $case_dir) as row NAME $2; then cp of
# the container and an fsync of the copy, right after it, as the peer of
# that run ("$2-cp").
run_inplace() {
  target unused >/dev/null
  timed "$2" "$omf" replay "$case_dir/$1"
  local out
  out=$(target copy.omf)
  timed "$2-cp" sh -c 'cp "$1" "$2" && sync "$2"' sh "$container" "$out"
  rm -f "$out"
}
run_tar() {
  local out
  out=$(target items.tar)
  timed tar tar -cf "$out" -C "$case_dir/items" -T "$case_dir/names"
}
# tar, then an fsync of the tar (coreutils `sync FILE`): the durability the
# rebuild gives its result.
run_tar_fsync() {
  local out
  out=$(target items-fsync.tar)
  timed tarsync sh -c 'tar -cf "$1" -C "$2" -T "$3" && sync "$1"' sh "$out" "$case_dir/items" "$case_dir/names"
}

# rounds CMD...: one untimed warm-up round, then $reps timed rounds of the
# commands in turn. Each round's outputs are deleted after it.
rounds() {
  local r run
  for ((r = 0; r <= reps; r++)); do
    [ "$r" -ne 1 ] || rm -f "$case_dir"/*.s "$case_dir"/*.rss  # drop the warm-up
    for run in "$@"; do "$run"; done
    run_no=$((run_no + 1))
    if [ "$r" -lt "$reps" ]; then rm -rf "$case_dir/runs"; fi
  done
}

# Seconds of each run of NAME, to stderr.
raw() { for n in "$@"; do echo "   $n s:" $(cat "$case_dir/$n.s") >&2; done; }
# Median of the ratios NAME1/NAME2 within each round.
ratio() { paste "$case_dir/$1.s" "$case_dir/$2.s" | awk '{ print $1 / $2 }' | median; }
best() { sort -g "$case_dir/$1.s" | head -1; }
peak() { sort -g "$case_dir/$1.rss" | tail -1; }

# make_case NAME BLOCK ITEMS SIZES SIZED_EVERY EDIT_ARGS...: the container
# $case_dir/c.omf, its extraction (item files and result.log) in
# $case_dir/items, then every item file rewritten by omf_mkbench with
# EDIT_ARGS (same names, so result.log names them); EDIT_ARGS "null"
# leaves the item files as extracted and makes every item line of the
# rebuild's manifest NULL.
make_case() {
  local name=$1 block=$2 items=$3 sizes=$4 every=$5
  shift 5
  case_dir=$work/$name
  container=$case_dir/c.omf
  mkdir -p "$case_dir/runs"
  echo "== $name: BlockSize $block, $items items of $sizes" >&2
  "$mkbench" --block-size "$block" --items "$items" --sizes "$sizes" --sized-every "$every" \
    "$container" >&2
  "$omf" check "$container" >&2
  "$omf" extract -o "$case_dir/items" "$container"
  local null=0
  if [ "$1" = null ]; then
    null=1
  else
    "$mkbench" --block-size "$block" --items "$items" --sized-every "$every" "$@" \
      --expect-dir "$case_dir/items" /dev/null >/dev/null
  fi
  (cd "$case_dir/items" && find . -name '*.dat' -printf '%P\n' | sort >../names)
  local files
  files=$(wc -l <"$case_dir/names")
  [ "$files" -eq "$items" ] || { echo "replay.sh: $name: $files item files, expected $items" >&2; exit 1; }
  edited_bytes=$(cd "$case_dir/items" && find . -name '*.dat' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  sed 's/^#Format: OMF/#Format: EOMF/' "$case_dir/items/result.log" >"$case_dir/rebuild.log"
  if [ "$null" -eq 1 ]; then
    sed -i '/^#/!s/.*/NULL/' "$case_dir/rebuild.log"
  fi
  sync
  cat "$container" >/dev/null
  (cd "$case_dir/items" && xargs cat <../names >/dev/null)
}

# check_rebuilt NAME ITEMS: the last rebuild must be a sound container with
# one item per entry.
check_rebuilt() {
  local report
  report=$("$omf" check "$last_rebuilt") || { echo "replay.sh: $1: the rebuilt container fails omf check" >&2; exit 1; }
  echo "$report" | grep -q ", $2 entries, $2 items with data," ||
    { echo "replay.sh: $1: rebuilt container: $report" >&2; exit 1; }
}

mib_of() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }

# ---------------------------------------------------------------- cases

# Item counts that give about M MiB of item data.
small_items() { echo $(($1 * 1024 / 34)); }  # 4-64 KiB at random: 34 KiB on average
large_items() {
  local n=0 sum=0
  while [ "$sum" -lt "$1" ]; do  # 64 MiB, 128 MiB, 64 MiB, ...
    n=$((n + 1))
    sum=$((sum + (n % 2 ? 64 : 128)))
  done
  echo "$n"
}

# name | BlockSize | items | sizes | sizes of the edited item files
rebuild_cases() {
  local m=$1
  echo "small-512  512  $(small_items "$m") 4K-64K   4K-64K"
  echo "small-4096 4096 $(small_items "$m") 4K-64K   4K-64K"
  echo "large-512  512  $(large_items "$m") 64M,128M 72M,120M"
  echo "large-4096 4096 $(large_items "$m") 64M,128M 72M,120M"
}
# name | BlockSize | items | sizes: every item line NULL, the same sizes
# whatever OMF_BENCH_REPLAY_MIB says (about 850 MiB)
null_cases() {
  echo "null-512   512  10008 4K-64K*1250,64M"
  echo "null-4096  4096 10008 4K-64K*1250,64M"
}

prefault_memory
fs_type=$(df -PT "$work" | awk 'NR == 2 { print $2 }')
echo "omf replay benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -1)," \
  "$(awk '/^MemTotal:/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo) GiB memory, kernel $(uname -r)"
echo "temp folder: $work ($fs_type); $(tar --version | head -1); $(cp --version | head -1)"
echo "page cache warm: inputs read once and every command run once untimed before timing;"
echo "$reps timed rounds per case ($inplace_reps in place), the commands interleaved, each run writing a new file,"
echo "sync before each; median seconds, and the median of the ratios within each round"
echo

# 1. Rebuild against tar -cf. The edited item files get other bytes and
#    other sizes (seed 2; the large items 72 and 120 MiB instead of 64 and
#    128).
rebuild_rows=()
rebuild_best=()
mapfile -t cases < <(rebuild_cases "$mib")
# The rounds and the rows of the case made last.
rebuild_case() {
  rounds run_rebuild run_tar run_tar_fsync
  check_rebuilt "$name" "$items"
  raw omf tar tarsync
  rebuild_rows+=("$(awk -v n="$name" -v i="$items" -v d="$(mib_of "$edited_bytes")" \
    -v c="$(mib_of "$(stat -c %s "$container")")" -v r="$(mib_of "$(stat -c %s "$last_rebuilt")")" \
    -v o="$(median <"$case_dir/omf.s")" -v t="$(median <"$case_dir/tar.s")" \
    -v f="$(median <"$case_dir/tarsync.s")" -v rt="$(ratio omf tar)" -v rf="$(ratio omf tarsync)" \
    -v m="$(peak omf)" 'BEGIN {
      printf "| %s | %d | %d | %d | %d | %.3f | %.3f | %.3f | %.2f | %.2f | %.1f |",
        n, i, d, c, r, o, t, f, rt, rf, m / 1024 }')")
  rebuild_best+=("$(awk -v n="$name" -v o="$(best omf)" -v t="$(best tar)" -v f="$(best tarsync)" 'BEGIN {
      printf "| %s | %.3f | %.3f | %.3f | %.2f | %.2f |", n, o, t, f, o / t, o / f }')")
  rm -rf "$case_dir"
}
for c in "${cases[@]}"; do
  part rebuild || break
  read -r name block items sizes edit_sizes <<<"$c"
  make_case "rebuild-$name" "$block" "$items" "$sizes" 0 --sizes "$edit_sizes" --seed 2
  rebuild_case
done
mapfile -t null_rows < <(null_cases)
for c in "${null_rows[@]}"; do
  part rebuild || break
  read -r name block items sizes <<<"$c"
  make_case "rebuild-$name" "$block" "$items" "$sizes" 0 null
  rebuild_case
done

# 2. In place against cp + sync. Version a of the item files (data seed
#    2), version b (seed 3), and "one": version a with the first item file
#    of version b. The container holds version a at the start of each
#    round; the round replays b, a (every byte changed, twice), one, a (one
#    item changed, twice), each followed by cp + sync.
inplace_row() { # NAME LABEL: the row of NAME against its cp + sync runs
  awk -v l="$2" -v o="$(median <"$case_dir/$1.s")" -v p="$(median <"$case_dir/$1-cp.s")" \
    -v r="$(paste "$case_dir/$1.s" "$case_dir/$1-cp.s" | awk '{ print $1 / $2 }' | sort -g | tr '\n' ' ')" 'BEGIN {
      n = split(r, v, " "); m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      printf "| %s | %.3f | %.3f | %.2f (%.2f-%.2f) |", l, o, p, m, v[1], v[n] }'
}
inplace_rows=()
if part inplace; then
  inplace_items=$(((inplace_mib + 63) / 64))
  make_case inplace 4096 "$inplace_items" 64M 1 --sizes 64M --seed 1 --data-seed 2
  for v in a b; do
    mkdir -p "$case_dir/$v"
  done
  "$mkbench" --block-size 4096 --items "$inplace_items" --sized-every 1 --sizes 64M --seed 1 --data-seed 3 \
    --expect-dir "$case_dir/b" /dev/null >/dev/null
  (cd "$case_dir/items" && xargs -I{} ln {} ../a/{} <../names)
  mkdir -p "$case_dir/one"
  (cd "$case_dir/a" && xargs -I{} ln {} ../one/{} <../names)
  first=$(head -1 "$case_dir/names")
  ln -f "$case_dir/b/$first" "$case_dir/one/$first"
  for v in a b one; do
    sed "s#^$case_dir/items/#$case_dir/$v/#" "$case_dir/items/result.log" >"$case_dir/$v.log"
    grep -q "^$case_dir/$v/" "$case_dir/$v.log" || { echo "replay.sh: in place: manifest $v names no item file" >&2; exit 1; }
  done
  "$omf" replay "$case_dir/a.log" >/dev/null  # the container holds version a
  (cd "$case_dir/b" && xargs cat <../names >/dev/null)
  for ((r = 0; r <= inplace_reps; r++)); do
    [ "$r" -ne 1 ] || rm -f "$case_dir"/*.s "$case_dir"/*.rss  # drop the warm-up
    run_inplace b.log all
    run_inplace a.log all
    run_inplace one.log one
    run_inplace a.log one
    run_no=$((run_no + 1))
  done
  "$omf" check "$container" >/dev/null || { echo "replay.sh: in place: the container fails omf check after the replays" >&2; exit 1; }
  "$omf" extract -o "$case_dir/check" "$container" >/dev/null
  (cd "$case_dir/a" && xargs -I{} cmp -s {} ../check/{} <../names) ||
    { echo "replay.sh: in place: the container does not hold version a after the rounds" >&2; exit 1; }
  raw all all-cp one one-cp
  inplace_rows+=("$(inplace_row all "every byte of every item changed")")
  inplace_rows+=("$(inplace_row one "one item of $inplace_items changed")")
  inplace_peak=$(cat "$case_dir/all.rss" "$case_dir/one.rss" | sort -g | tail -1)
  container_mib=$(mib_of "$(stat -c %s "$container")")
  rm -rf "$case_dir"
fi

# 3. Peak memory of the rebuild, larger containers, the same edits as in 1.
rss_rows=()
mapfile -t cases < <(rebuild_cases "$rss_mib")
for c in "${cases[@]}"; do
  part memory || break
  read -r name block items sizes edit_sizes <<<"$c"
  make_case "rss-$name" "$block" "$items" "$sizes" 0 --sizes "$edit_sizes" --seed 2
  for ((r = 0; r < rss_reps; r++)); do
    rm -rf "$case_dir/runs"
    run_rebuild
    run_no=$((run_no + 1))
  done
  check_rebuilt "$name" "$items"
  raw omf
  rss_rows+=("$(awk -v n="$name" -v i="$items" -v d="$(mib_of "$edited_bytes")" \
    -v c="$(mib_of "$(stat -c %s "$container")")" -v r="$(mib_of "$(stat -c %s "$last_rebuilt")")" \
    -v o="$(median <"$case_dir/omf.s")" -v m="$(peak omf)" 'BEGIN {
      printf "| %s | %d | %d | %d | %d | %.3f | %.1f |", n, i, d, c, r, o, m / 1024 }')")
  rm -rf "$case_dir"
done

# ---------------------------------------------------------------- report

if part rebuild; then
  echo "1. Rebuild (omf replay, #Format: EOMF) against tar -cf of the same item files:"
  echo
  echo "| case | items | item data MiB | container MiB | rebuilt MiB | omf s | tar -cf s | tar -cf + fsync s | omf/tar | omf/(tar + fsync) | omf peak RSS MiB |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  printf '%s\n' "${rebuild_rows[@]}"
  echo
  echo "Best of $reps:"
  echo
  echo "| case | omf s | tar -cf s | tar -cf + fsync s | omf/tar | omf/(tar + fsync) |"
  echo "|---|---:|---:|---:|---:|---:|"
  printf '%s\n' "${rebuild_best[@]}"
  echo
fi
if part inplace; then
  echo "2. In place (omf replay, #Format: OMF), $inplace_items items of 64 MiB of type 25, BlockSize 4096"
  echo "   ($container_mib MiB container), against cp of the container + sync of the copy; $inplace_reps rounds,"
  echo "   two runs of each row per round, each right before its cp + sync:"
  echo
  echo "| work | omf s | cp + sync s | omf/(cp + sync): median (min-max) |"
  echo "|---|---:|---:|---|"
  printf '%s\n' "${inplace_rows[@]}"
  echo
  echo "omf peak RSS: $(awk -v m="$inplace_peak" 'BEGIN { printf "%.1f", m / 1024 }') MiB"
  echo
fi
if part memory; then
  echo "3. Peak memory of the rebuild ($rss_reps runs per case, page cache warm but no warm-up run; the largest):"
  echo
  echo "| case | items | item data MiB | container MiB | rebuilt MiB | omf s (median) | omf peak RSS MiB |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  printf '%s\n' "${rss_rows[@]}"
  echo
fi

# ---------------------------------------------------------------- targets

if part rebuild; then
  printf '%s\n' "${rebuild_rows[@]}" | awk -F'|' '
    { if ($11 + 0 > worst) worst = $11 + 0 }
    END { printf "rebuild <= 0.8 x (tar -cf + fsync) (median of round ratios, all cases): %s (worst %.2f)\n",
            worst <= 0.8 ? "met" : "MISSED", worst }'
  printf '%s\n' "${rebuild_best[@]}" | awk -F'|' '
    { if ($7 + 0 > worst) worst = $7 + 0 }
    END { printf "rebuild <= 0.8 x (tar -cf + fsync) (best of '"$reps"', all cases): %s (worst %.2f)\n",
            worst <= 0.8 ? "met" : "MISSED", worst }'
fi
if part inplace; then
  printf '%s\n' "${inplace_rows[@]}" | awk -F'|' '
    { split($5, f, " "); r[NR] = f[1] + 0 }
    END {
      printf "in place, every byte changed <= 2.3 x (cp + sync) (median of round ratios): %s (%.2f)\n",
        r[1] <= 2.3 ? "met" : "MISSED", r[1]
      printf "in place, one item of '"$inplace_items"' changed <= 0.35 x (cp + sync) (median of round ratios): %s (%.2f)\n",
        r[2] <= 0.35 ? "met" : "MISSED", r[2]
    }'
fi
if part memory; then
  printf '%s\n' "${rss_rows[@]}" | awk -F'|' '
    { if ($8 + 0 > worst) worst = $8 + 0 }
    END { printf "rebuild peak RSS < 64 MiB ('"$rss_mib"' MiB of items): %s (largest %.1f MiB)\n",
            worst < 64 ? "met" : "MISSED", worst }'
fi
