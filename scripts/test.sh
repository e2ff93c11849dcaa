#!/usr/bin/env bash
# The whole test suite: set-up, then for each build (Linux, ASan+UBSan, TSan, Windows under Wine)
# the unit tests and the process-level tests, then a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

scripts/setup.sh
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}" WINEDEBUG=-all
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

passed=0
failed=0
failures=()
timings=()
step() {
  local name="$1" started=$SECONDS; shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
  timings+=("$(printf '%5d s  %s' $((SECONDS - started)) "$name")")
}

# What failed, repeated at the end where a truncated log still shows it.
details="$root/build/failure-details.txt"
mkdir -p build && : > "$details"

# The cores this run may use (nproc follows taskset and cgroup limits).
cores=$(nproc 2>/dev/null || echo 2)

# No step may hang the run: each gets a generous bound.
# Process-test files run several to a core: they spend most of their time waiting on the host,
# its children and their deadlines, not computing.
# Past a dozen the longest files alone set the time.
process_concurrency=$((cores * 3))
[ "$process_concurrency" -le 12 ] || process_concurrency=12
[ "$process_concurrency" -ge 4 ] || process_concurrency=4
process_tests() {  # $1: binary, $2: 1 under wine, $3: build name
  local log="$root/build/process-tests-$3.log" rc=0
  local sanitized=0
  case "$3" in linux-asan|linux-tsan) sanitized=1 ;; esac
  (cd tests && ARUV_BIN="$1" ARUV_WINE="$2" ARUV_SANITIZED="$sanitized" timeout 1200 node --test --test-concurrency="$process_concurrency" process/) >"$log" 2>&1 || rc=$?
  cat "$log"
  if [ "$rc" -ne 0 ]; then
    {
      echo "--- process tests $3 (exit $rc$([ "$rc" -eq 124 ] && echo ', timed out'))"
      grep -E -A14 '^ *not ok' "$log" | grep -v -E '^ *(---|\.\.\.|duration_ms|type:)' | head -60
    } >>"$details"
  fi
  return "$rc"
}

# The unit tests run in shards at once, each its own process: most of them wait on children and
# timers rather than compute. Their files go to scratch folders named by their process.
unit_shards=$((cores * 2))
[ "$unit_shards" -le 8 ] || unit_shards=8
[ "$unit_shards" -ge 2 ] || unit_shards=2
# Except these, which run by themselves once the shards are done: a folder made again under the
# same path must get the inode it freed back (or, with a folder made in between, must not), and
# other processes making and removing files meanwhile take freed inodes first. Under Wine the
# folder's identity is that inode number alone.
unit_alone=CheckWorkspace.RefusesAFolderRecreatedUnderTheSamePath
unit_alone+=:CheckWorkspace.RefusesARecreatedFolderThatGotTheOldInodeNumberBack
unit_tests() {  # $1: build name, $2: tests left out (gtest filter patterns joined by ':', or empty), then the command
  local log="$root/build/unit-tests-$1.log" rc=0 name="$1" left_out="${2:+:$2}" shard shard_rc pids=()
  shift 2
  for ((shard = 0; shard < unit_shards; shard++)); do
    GTEST_TOTAL_SHARDS="$unit_shards" GTEST_SHARD_INDEX="$shard" timeout 600 "$@" --gtest_brief=1 \
      --gtest_filter="-$unit_alone$left_out" >"$log.$shard" 2>&1 &
    pids+=($!)
  done
  for shard in "${!pids[@]}"; do
    shard_rc=0
    wait "${pids[$shard]}" || shard_rc=$?
    [ "$shard_rc" -eq 0 ] || rc=$shard_rc
    cat "$log.$shard"
    rm -f "$log.$shard"
  done >"$log"
  shard_rc=0
  timeout 600 "$@" --gtest_brief=1 --gtest_filter="$unit_alone" >>"$log" 2>&1 || shard_rc=$?
  [ "$shard_rc" -eq 0 ] || rc=$shard_rc
  cat "$log"
  if [ "$rc" -ne 0 ]; then
    {
      echo "--- unit tests $name (exit $rc$([ "$rc" -eq 124 ] && echo ', timed out'))"
      grep -E -B12 '^\[  FAILED  \]|^(==|WARNING: ThreadSanitizer|SUMMARY)' "$log" | head -80
    } >>"$details"
  fi
  return "$rc"
}

# The Windows build runs in the background, at low priority, from the first Linux process tests
# on: those spend much of their time waiting on child processes, and the machine's cores would
# otherwise idle. Its output goes to its own log, shown whole (with its own time) at its step.
windows_log="$root/build/build-windows.log"
windows_status="$root/build/build-windows.status"
start_windows_build() {
  rm -f "$windows_status"
  (
    started=$SECONDS rc=0
    nice -n 10 scripts/build.sh windows >"$windows_log" 2>&1 || rc=$?
    echo "$rc $((SECONDS - started))" >"$windows_status"
  ) &
  windows_build=$!
}
wait_windows_build() {
  local rc seconds
  wait "$windows_build" || true
  read -r rc seconds <"$windows_status" || { rc=1 seconds=0; }
  cat "$windows_log"
  echo "(built in the background in $seconds s)"
  return "$rc"
}

# Single-threaded checks of pure functions on megabytes of JSON, which TSan (a debug build, every
# access instrumented) makes minutes long while it has no thread to watch in them. They run on
# every other build, ASan's included.
tsan_skips=ChatEventFrame.SameBytesAsTheEnvelopeTree:CutToFit.LongestStringsAreCutUntilTheMessageFits
tsan_skips+=:ReadFrame.AcceptsTheLargestFrameAndRefusesBeyond:JsonView.AgreesWithTheParserOnMutatedTexts
tsan_skips+=:ChatEvent.EveryEventFitsOneNativeMessage:CompactJson.RandomBytesAreWrittenAsTheLibraryWritesThem
tsan_skips+=:TomlServers.NestingIsBoundedInEveryForm

for preset in linux linux-asan linux-tsan; do
  step "build $preset" scripts/build.sh "$preset"
  left_out=""
  [ "$preset" = linux-tsan ] && left_out="$tsan_skips"
  step "unit tests $preset" unit_tests "$preset" "$left_out" "build/$preset/unit_tests"
  [ "$preset" = linux ] && start_windows_build
  step "process tests $preset" process_tests "$root/build/$preset/aruv-browser" 0 "$preset"
done

step "build windows (background)" wait_windows_build
# One Wine server for the prefix from here to the end. Left to itself it exits once only Wine's own
# helpers remain; a console helper (conhost) still waiting on it then never ends and keeps the
# standard streams of a killed host open, so a test waiting for them would wait for good. It is
# ended however the run ends.
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
step "unit tests windows (wine)" unit_tests windows "" wine build/windows/unit_tests.exe
step "process tests windows (wine)" process_tests "$root/build/windows/aruv-browser.exe" 1 windows

if [ -x tests/fuzz/run.sh ]; then
  step "fuzzing" tests/fuzz/run.sh "${ARUV_FUZZ_SECONDS:-30}"
fi

echo
cat "$details"
printf '%s\n' "${timings[@]}"
echo "total $SECONDS s"
[ "${#failures[@]}" -eq 0 ] || printf 'FAILED: %s\n' "${failures[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
