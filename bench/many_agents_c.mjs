// 64 agents calling at once, each with one tools/call in flight (bench/c/hops.c "many"), beside
// a single-thread C multiplexer over the same hops. Figures are calls per second (higher is
// better: the ratio below 1 is how far we are behind). Run: node bench/many_agents_c.mjs
// [--agents N] [--seconds S]
import { freePort, tokenEnv } from '../tests/fakes/fake-extension.mjs';
import { harness, programUnderTest, row, runHarness } from './report.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => (argv.includes(name) ? Number(argv[argv.indexOf(name) + 1]) : fallback);
const AGENTS = option('--agents', 64);
const SECONDS = option('--seconds', 3);

const bin = programUnderTest();
const hops = harness('hops');
const inherited = Object.fromEntries(Object.entries(process.env).filter(([key]) => !key.startsWith('ARUV_BROWSER_')));
const env = { ...inherited, ...(await tokenEnv()) };
const ours = runHarness(hops, ['many', 'ours', String(AGENTS), String(SECONDS), bin, '--', bin, 'mcp'], env);
const port = String(await freePort());
const raw = runHarness(hops, ['many', 'raw', String(AGENTS), String(SECONDS), hops, 'fwd-host', port, '--', hops, 'fwd-relay', port], inherited);
row(`${AGENTS} agents calling at once`, ours.calls_per_s, raw.calls_per_s, 'calls/s (higher is better)', 'C multiplexer');
row(`${AGENTS} agents, host cores busy`, ours.host_cores, raw.host_cores, 'cores', 'C multiplexer');
