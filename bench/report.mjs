// What every bench that bench/run.sh collects shares: its C harnesses, built here with the
// system's cc (only their sources are kept in the tree), and its output: one line per figure,
//   bench-row<TAB>{"figure", "ours", "baseline", "ratio", "unit", "against"}
// where ratio is ours / baseline (for a rate, baseline / ours is never used: "higher is better"
// figures say so in their unit), and, for a bench that cannot run on this machine,
//   bench-skip<TAB>reason
// Any bench/*.mjs that imports this file is run by bench/run.sh.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const harnessDir = path.join(repoRoot, 'build', 'bench-c');

// The harness bench/c/<name>.c as a program, compiled when its sources are newer.
export function harness(name) {
  const source = path.join(repoRoot, 'bench', 'c', `${name}.c`);
  const common = path.join(repoRoot, 'bench', 'c', 'common.h');
  const program = path.join(harnessDir, name);
  const stale = !existsSync(program) ||
    [source, common].some((file) => statSync(file).mtimeMs > statSync(program).mtimeMs);
  if (stale) {
    mkdirSync(harnessDir, { recursive: true });
    execFileSync('cc', ['-O2', '-Wall', '-pthread', '-o', program, source], { stdio: 'inherit' });
  }
  return program;
}

// The program under test: ARUV_BIN, else the release build, else the debug one.
export function programUnderTest() {
  if (process.env.ARUV_BIN) return path.resolve(process.env.ARUV_BIN);
  const release = path.join(repoRoot, 'build', 'release', 'aruv-browser');
  return existsSync(release) ? release : path.join(repoRoot, 'build', 'linux', 'aruv-browser');
}

// The agent stand-in of the process tests (built with the `linux` preset's tests).
export function testChild() {
  const built = process.env.ARUV_TEST_CHILD || path.join(repoRoot, 'build', 'linux', 'test_child');
  if (!existsSync(built)) skip(`${built} is not built (cmake --build build/linux --target test_child)`);
  return built;
}

// Runs a harness and reads the JSON line it prints.
export function runHarness(program, args, env = process.env) {
  const out = execFileSync(program, args, { env, encoding: 'utf8', maxBuffer: 1 << 20, stdio: ['ignore', 'pipe', 'inherit'] });
  return JSON.parse(out.trim().split('\n').pop());
}

const digits = (value) => (Math.abs(value) >= 100 ? value.toFixed(0) : Math.abs(value) >= 10 ? value.toFixed(1) : value.toFixed(2));

// One figure: ours beside its baseline from the same run.
export function row(figure, ours, baseline, unit, against) {
  const ratio = ours / baseline;
  console.log(`bench-row\t${JSON.stringify({ figure, ours: digits(ours), baseline: digits(baseline), ratio: ratio.toFixed(2), unit, against })}`);
}

export function skip(reason) {
  console.log(`bench-skip\t${reason}`);
  process.exit(0);
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
