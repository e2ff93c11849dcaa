#!/usr/bin/env bash
# Builds every libFuzzer target with clang into build/fuzz and runs each for $1 seconds
# (default 30). Exits non-zero when a target finds a crash, a sanitizer report or a failed check.
set -euo pipefail

seconds="${1:-30}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DARUV_FUZZ=ON -DARUV_TESTS=OFF -DARUV_BENCH=OFF >/dev/null
cmake --build "$build" -j2

status=0
count=0
for target in "$build"/fuzzers/*_fuzz; do
  [ -x "$target" ] || continue
  count=$((count + 1))
  name="$(basename "$target")"
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [ -d "$root/tests/fuzz/seeds/$name" ] && seeds=("$root/tests/fuzz/seeds/$name")
  echo "== $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}"; then
    echo "!! $name failed; reproducer in $artifacts" >&2
    status=1
  fi
done

if [ "$count" -eq 0 ]; then
  echo "no fuzz targets were built" >&2
  exit 1
fi
exit "$status"
