#!/usr/bin/env bash
# Comparing and hashing benchmark: `omf diff` against `cmp`, and
# `omf list --sha256` against `sha256sum` of the extracted item files. See
# bench/README.md.
#
#   bench/diff.sh BUILD_DIR
#
#  1. `omf diff` of two identical copies of a container (2 GiB of item
#     data by default) against `cmp` of the two files, runs alternating;
#     with the page cache dropped before every run where the script may
#     drop it (root: /proc/sys/vm/drop_caches), and with the cache warm;
#  2. `omf diff` of two copies that differ in one item near the end of the
#     container (one byte changed in place with `omf replace`), cache warm;
#  3. `omf list --sha256` of the container against `sha256sum` of the item
#     files an extraction gives, cache warm.
#
# Settings (environment):
#   OMF_BENCH_DIFF_MIB   item data of the container, MiB (default 2048)
#   OMF_BENCH_REPS       runs of each command per case (default 5)
#   OMF_BENCH_DIFF_COLD  1: also the cold runs when the cache can be
#                        dropped (default), 0: warm runs only
#   OMF_BENCH_TMP        folder for the temporary files (default /tmp)
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=${1:?usage: bench/diff.sh BUILD_DIR}
omf=$build/omf
mkbench=$build/bench/omf_mkbench
mib=${OMF_BENCH_DIFF_MIB:-2048}
reps=${OMF_BENCH_REPS:-5}
cold=${OMF_BENCH_DIFF_COLD:-1}
tmp_root=${OMF_BENCH_TMP:-/tmp}
timer=/usr/bin/time

for tool in "$omf" "$mkbench" "$timer"; do
  [ -x "$tool" ] || { echo "diff.sh: $tool is missing (make build; the time package)" >&2; exit 1; }
done
# Three containers and the extracted items.
need_space diff.sh "$tmp_root" $((mib * 1024 * 4 + 1024 * 1024))
work=$(mktemp -d "$tmp_root/omf-bench-diff.XXXXXX")
trap 'rm -rf "$work"' EXIT
case_dir=$work/times
mkdir -p "$case_dir"

can_drop=0
if [ "$cold" = 1 ] && [ -w /proc/sys/vm/drop_caches ]; then can_drop=1; fi
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }
warm() { cat "$@" >/dev/null; }

# report NAME...: median, min and max of each timed name.
report() {
  local name
  for name in "$@"; do
    printf '  %-28s median %7.2f s   (min %.2f, max %.2f, %d runs)\n' "$name" \
      "$(median <"$case_dir/$name.s")" "$(sort -g "$case_dir/$name.s" | head -1)" \
      "$(sort -g "$case_dir/$name.s" | tail -1)" "$(wc -l <"$case_dir/$name.s")"
  done
}
ratio() { awk -v a="$(median <"$case_dir/$1.s")" -v b="$(median <"$case_dir/$2.s")" 'BEGIN { printf "%.2f", a / b }'; }

# Items of 1 KiB to 10 MiB (about 5 MiB on average), every tenth of type 25.
items=$((mib / 5 + 1))
echo "making a container of about $mib MiB ($items items)" >&2
"$mkbench" --items "$items" --sizes 1K-10M --block-size 4096 --seed 3 "$work/a.omf" >&2
cp "$work/a.omf" "$work/b.omf"
cp "$work/a.omf" "$work/c.omf"
# c.omf: one byte of the last item of type 25 changed, in place.
last_sized=$(( (items - 2) / 10 * 10 + 1 ))
"$omf" cat --index "$last_sized" "$work/a.omf" >"$work/item.dat"
size=$(stat -c %s "$work/item.dat")
printf '\xff' | dd of="$work/item.dat" bs=1 seek=$((size / 2)) conv=notrunc status=none
"$omf" replace --index "$last_sized" "$work/c.omf" "$work/item.dat" >&2
"$omf" diff "$work/a.omf" "$work/c.omf" >&2 || true
rm -f "$work/item.dat"
prefault_memory

echo "omf diff of two identical copies against cmp; 2 cores, machine shared with other work"
if [ "$can_drop" = 1 ]; then
  for ((i = 0; i < reps; i++)); do
    drop_caches
    timed cold_cmp cmp "$work/a.omf" "$work/b.omf"
    drop_caches
    timed cold_omf_diff "$omf" diff "$work/a.omf" "$work/b.omf" >/dev/null
  done
  echo " page cache dropped before each run:"
  report cold_cmp cold_omf_diff
  echo "  omf diff / cmp: $(ratio cold_omf_diff cold_cmp)"
fi
warm "$work/a.omf" "$work/b.omf"
for ((i = 0; i < reps; i++)); do
  timed warm_cmp cmp "$work/a.omf" "$work/b.omf"
  timed warm_omf_diff "$omf" diff "$work/a.omf" "$work/b.omf" >/dev/null
done
echo " page cache warm:"
report warm_cmp warm_omf_diff
echo "  omf diff / cmp: $(ratio warm_omf_diff warm_cmp)"

echo "omf diff of two copies that differ in one item (page cache warm):"
warm "$work/a.omf" "$work/c.omf"
for ((i = 0; i < reps; i++)); do
  timed one_item_omf_diff "$omf" diff "$work/a.omf" "$work/c.omf" >/dev/null || true
done
report one_item_omf_diff

echo "omf list --sha256 against sha256sum of the extracted item files (page cache warm):"
rm -f "$work/b.omf" "$work/c.omf"
"$omf" extract -q -o "$work/items" "$work/a.omf"
warm "$work/a.omf" "$work"/items/*.dat
for ((i = 0; i < reps; i++)); do
  timed sha256sum bash -c 'sha256sum "$1"/*.dat >/dev/null' - "$work/items"
  timed omf_list_sha256 "$omf" list --sha256 "$work/a.omf" >/dev/null
done
report sha256sum omf_list_sha256
echo "  omf list --sha256 / sha256sum: $(ratio omf_list_sha256 sha256sum)"
