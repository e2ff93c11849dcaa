// Start-up timed from a C spawner, beside a tiny C program that writes one line (bench/c/tiny.c):
// the host from spawn to its "ready" frame, and the relay from spawn to its answer to a ping
// (its handshake with a running host included). Run: node bench/startup_c.mjs [--runs N]
import { FakeExtension, tokenEnv } from '../tests/fakes/fake-extension.mjs';
import { harness, programUnderTest, row, runHarness } from './report.mjs';

const argv = process.argv.slice(2);
const RUNS = argv.includes('--runs') ? Number(argv[argv.indexOf('--runs') + 1]) : 200;

const bin = programUnderTest();
const env = await tokenEnv();
const host = await FakeExtension.start({ env, binary: bin });
await host.ready();
// The host samples bind a port of their own.
const ownPort = (await tokenEnv()).ARUV_BROWSER_PORT;
const inherited = Object.fromEntries(Object.entries(process.env).filter(([key]) => !key.startsWith('ARUV_BROWSER_')));
const figures = runHarness(harness('startup'), [String(RUNS), harness('tiny'), bin, ownPort], { ...inherited, ...env });
await host.close();
row('host spawn -> "ready"', figures.host, figures.tiny, 'ms, median', 'tiny C program');
row('relay spawn -> ping answer', figures.relay, figures.tiny, 'ms, median', 'tiny C program');
