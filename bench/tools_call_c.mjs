// tools/call through the real hops, client and extension stand-in in C (bench/c/hops.c):
//   client -> aruv-browser mcp -> host -> extension stand-in
// beside a thin C forwarder over the same hops (a stdio/TCP relay, a TCP/native-messaging host).
// Small calls (p50, p99) and a 4 MiB result (median). The two alternate, three rounds each.
// Run: node bench/tools_call_c.mjs [--iterations N] [--big-iterations N]
import { freePort, tokenEnv } from '../tests/fakes/fake-extension.mjs';
import { harness, median, programUnderTest, row, runHarness } from './report.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => (argv.includes(name) ? Number(argv[argv.indexOf(name) + 1]) : fallback);
const ITERATIONS = option('--iterations', 3000);
const BIG = option('--big-iterations', 20);
const ROUNDS = 3;

const bin = programUnderTest();
const hops = harness('hops');
const inherited = Object.fromEntries(Object.entries(process.env).filter(([key]) => !key.startsWith('ARUV_BROWSER_')));
const ours = [];
const raw = [];
for (let r = 0; r < ROUNDS; r += 1) {
  const env = { ...inherited, ...(await tokenEnv()) };
  ours.push(runHarness(hops, ['calls', 'ours', String(ITERATIONS), String(BIG), bin, '--', bin, 'mcp'], env));
  const port = String(await freePort());
  raw.push(runHarness(hops, ['calls', 'raw', String(ITERATIONS), String(BIG), hops, 'fwd-host', port, '--', hops, 'fwd-relay', port], inherited));
}
const mid = (runs, key) => median(runs.map((r) => r[key]));
row('tools/call p50', mid(ours, 'p50_us'), mid(raw, 'p50_us'), 'us', 'thin C forwarder');
row('tools/call p99', mid(ours, 'p99_us'), mid(raw, 'p99_us'), 'us', 'thin C forwarder');
row('4 MiB result', mid(ours, 'big_ms'), mid(raw, 'big_ms'), 'ms, median', 'thin C forwarder');
row('4 MiB result, host CPU', mid(ours, 'big_host_cpu_ms'), mid(raw, 'big_host_cpu_ms'), 'ms per reply', 'thin C forwarder');
console.log(`host page faults per 4 MiB reply: ours ${mid(ours, 'big_host_faults')}, forwarder ${mid(raw, 'big_host_faults')}`);
