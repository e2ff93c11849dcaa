#!/usr/bin/env bash
# Runs every bench that reports through bench/report.mjs and prints one table of its figures:
# ours, the baseline measured in the same run, and their ratio.
#   bench/run.sh [--cores 0,1] [--no-build] [NAME.mjs ...]
# --cores pins every bench (and what it starts) to those processors with taskset.
# Builds the `release` preset, and the test child and the C++ benches of the `linux` preset, first,
# unless --no-build.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=""
build=1
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    *) only+=("$1"); shift ;;
  esac
done
if [ "$build" = 1 ]; then
  cmake --preset release >/dev/null && cmake --build build/release -j4 >/dev/null
  cmake --preset linux >/dev/null && cmake --build build/linux -j4 --target test_child stream_parse_bench hop_forwarder_bench >/dev/null
fi
export ARUV_BIN="${ARUV_BIN:-$PWD/build/release/aruv-browser}"
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")

benches=()
if [ ${#only[@]} -gt 0 ]; then
  for name in "${only[@]}"; do benches+=("bench/${name#bench/}"); done
else
  for file in bench/*.mjs; do
    [ "$file" = bench/report.mjs ] && continue
    grep -q "from './report.mjs'" "$file" && benches+=("$file")
  done
fi

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
for file in "${benches[@]}"; do
  echo "running $file${cores:+ on cores $cores}" >&2
  if ! out=$("${pin[@]}" node "$file" 2>&2); then
    printf 'failed\t%s\n' "$file" >>"$rows"
    continue
  fi
  printf '%s\n' "$out" | grep -E $'^bench-(row|skip)\t' | sed "s|^|$file\t|" >>"$rows" || true
done

node - "$rows" "${cores:-all}" <<'NODE'
const fs = require('node:fs');
const [file, cores] = process.argv.slice(2);
const lines = fs.readFileSync(file, 'utf8').split('\n').filter(Boolean);
const table = [['Figure', 'Ours', 'Baseline (same run)', 'Ratio', 'Unit']];
const notes = [];
for (const line of lines) {
  const [bench, kind, rest] = line.split('\t');
  if (bench === 'failed') { notes.push(`${kind}: failed`); continue; }
  if (kind === 'bench-skip') { notes.push(`${bench}: skipped (${rest})`); continue; }
  const r = JSON.parse(rest);
  table.push([r.figure, r.ours, `${r.baseline} (${r.against})`, `${r.ratio}x`, r.unit]);
}
const widths = table[0].map((_, i) => Math.max(...table.map((cells) => cells[i].length)));
const print = (cells) => console.log(`| ${cells.map((c, i) => c.padEnd(widths[i])).join(' | ')} |`);
console.log(`cores: ${cores}`);
print(table[0]);
console.log(`|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`);
for (const cells of table.slice(1)) print(cells);
for (const note of notes) console.log(note);
NODE
