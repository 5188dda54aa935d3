#!/usr/bin/env bash
# Runs every fuzz target for FUZZ_SECONDS seconds each, with a seed corpus
# and findings kept under fuzz/.
# With FUZZ_CI=1 (make fuzz-ci) each target first runs its committed seeds
# one by one, then fuzzes from a fresh corpus in FUZZ_DIR, so earlier
# campaigns do not change the run. Every target runs even after a finding;
# the exit status is 1 if any target failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
ci=${FUZZ_CI:-0}
# Every rebuild syncs its file and its folder: with the work folder on disk
# fuzz_replay and fuzz_manifest managed about 70 runs a second, on tmpfs
# 300 to 1200.
if [ -z "${OMF_FUZZ_TMP:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export OMF_FUZZ_TMP=/dev/shm
fi
failed=()
found=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  found=1
  name=$(basename "$target")
  seeds="$here/seeds/$name"
  mkdir -p "$here/artifacts"
  options=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$here/artifacts/$name-")
  if [ "$ci" = 1 ]; then
    corpus="$(cd "$build" && pwd)/corpus-$name"
    rm -rf "$corpus"
    mkdir -p "$corpus"
    if [ -d "$seeds" ]; then
      echo "== $name over its seeds"
      if ! "$target" "${options[@]}" "$seeds"/*; then
        failed+=("$name (seeds)")
        continue
      fi
      seed_dirs=("$seeds")
    else
      seed_dirs=()
    fi
  else
    corpus="$here/corpus-$name"
    mkdir -p "$corpus"
    [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
    seed_dirs=()
  fi
  echo "== $name for ${seconds}s"
  if ! "$target" "$corpus" "${seed_dirs[@]}" -max_total_time="$seconds" "${options[@]}" -print_final_stats=1; then
    failed+=("$name")
  fi
done
if [ "$found" = 0 ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 1
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in fuzz/artifacts/)" >&2
  exit 1
fi
echo "fuzzing found nothing"
