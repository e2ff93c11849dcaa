#!/usr/bin/env bash
# Builds every libFuzzer target with clang into build/fuzz and runs each for $1 seconds
# (default 30). Exits non-zero when a target finds a crash, a sanitizer report or a failed check.
set -euo pipefail

seconds="${1:-30}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DARUV_FUZZ=ON -DARUV_TESTS=OFF -DARUV_BENCH=OFF -DARUV_WERROR=ON >/dev/null
jobs="${ARUV_JOBS:-$("$root/scripts/jobs.sh")}"
cmake --build "$build" -j "$jobs"

# One target per core (as memory allows): each run is single-threaded.
jobs_max="${ARUV_FUZZ_JOBS:-$jobs}"
logs="$build/logs"
mkdir -p "$logs"
fuzz_one() {  # $1: target; prints its log once it ends, so parallel runs do not interleave
  local target="$1" name corpus artifacts seeds=() rc=0
  name="$(basename "$target")"
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  [ -d "$root/tests/fuzz/seeds/$name" ] && seeds=("$root/tests/fuzz/seeds/$name")
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" >"$logs/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/$name.rc"
  # One write per target, so that the runs at once do not interleave their lines.
  if [ "$rc" -ne 0 ]; then
    printf '== %s for %ss\n%s\n' "$name" "$seconds" "$(cat "$logs/$name.log")"
    echo "!! $name failed; reproducer in $artifacts" >&2
    return 1
  fi
  printf '== %s for %ss\n%s\n' "$name" "$seconds" "$(tail -n 15 "$logs/$name.log")"
}

status=0
count=0
rm -f "$logs"/*.rc
for target in "$build"/fuzzers/*_fuzz; do
  [ -x "$target" ] || continue
  count=$((count + 1))
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  fuzz_one "$target" &
done
wait
# Each run leaves its exit code; a missing one is a run that never finished.
for target in "$build"/fuzzers/*_fuzz; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  [ "$(cat "$logs/$name.rc" 2>/dev/null)" = 0 ] || status=1
done

if [ "$count" -eq 0 ]; then
  echo "no fuzz targets were built" >&2
  exit 1
fi
exit "$status"
