// Drives korvel-lsp on a workload game for bench/lsp.sh: node lsp_bench.mjs
// SERVER FOLDER REPEATS. Prints, one per line: the best time of an analysis
// after an edit (a didChange answered by a request at once, which waits for
// the analysis), the server's peak memory, and how many analyses a burst of
// 1,000 edits gave. Plain framing, no npm package.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [server, folder, repeatsText] = process.argv.slice(2);
const repeats = Number(repeatsText ?? 5);
const child = spawn(server, [], { stdio: ['pipe', 'pipe', 'inherit'] });
let pending = Buffer.alloc(0);
const answers = new Map();
let published = 0;
let wake = () => {};
child.stdout.on('data', (data) => {
  pending = Buffer.concat([pending, data]);
  for (;;) {
    const end = pending.indexOf('\r\n\r\n');
    if (end < 0) break;
    const length = Number(/Content-Length: (\d+)/i.exec(pending.subarray(0, end).toString())[1]);
    if (pending.length < end + 4 + length) break;
    const message = JSON.parse(pending.subarray(end + 4, end + 4 + length).toString());
    pending = pending.subarray(end + 4 + length);
    if (message.method === 'textDocument/publishDiagnostics' && message.params.uri.endsWith('/GAME.QND')) ++published;
    if (message.id !== undefined) answers.set(message.id, message);
  }
  wake();
});
const framed = (message) => {
  const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...message }));
  return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]);
};
const send = (message) => child.stdin.write(framed(message));
const until = async (check) => {
  while (!check()) await new Promise((resolve) => { wake = resolve; setTimeout(resolve, 50); });
};
let id = 0;
const request = async (method, params) => {
  const mine = ++id;
  send({ id: mine, method, params });
  await until(() => answers.has(mine));
  return answers.get(mine);
};

const uri = pathToFileURL(join(folder, 'GAME.QND')).href;
const text = readFileSync(join(folder, 'GAME.QND'), 'latin1');
// The workloads are games of the big version, as bench/run.sh runs them.
await request('initialize', {
  processId: process.pid,
  rootUri: pathToFileURL(folder).href,
  capabilities: {},
  initializationOptions: { quendar: { options: '+B' } },
});
send({ method: 'initialized', params: {} });
send({ method: 'textDocument/didOpen', params: { textDocument: { uri, languageId: 'quendar', version: 1, text } } });
await request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 0 } });

let version = 1;
// An edit as an editor sends it: a line typed at the end (incremental sync).
const end = { line: text.split(/\r\n|\r|\n/).length - 1, character: 0 };
const change = (n) => ({
  method: 'textDocument/didChange',
  params: { textDocument: { uri, version: ++version }, contentChanges: [{ range: { start: end, end }, text: `#COMMENT edit ${n}\n` }] },
});
const edit = (n) => send(change(n));
let best = Infinity;
for (let i = 0; i < repeats; ++i) {
  const t0 = process.hrtime.bigint();
  edit(i);
  await request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 0 } });
  best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e6);
}
console.log(`analysis_ms ${best.toFixed(1)}`);
const peak = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1];
console.log(`peak_kib ${peak}`);

// A burst of 1,000 edits, then quiet: one analysis of the last text.
await new Promise((resolve) => setTimeout(resolve, 500));
const before = published;
// Made first and written in one go, so that nothing on this side (a garbage
// collection among a thousand writes) pauses the stream.
const burst = [];
for (let n = 0; n < 1000; ++n) {
  burst.push(framed(change(1000 + n)));
}
child.stdin.write(Buffer.concat(burst));
const lastVersion = version;
await new Promise((resolve) => setTimeout(resolve, 200));
await until(() => published > before);
await new Promise((resolve) => setTimeout(resolve, 3000));
console.log(`burst_analyses ${published - before}`);
const shown = await request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 0 } });
void shown;
void lastVersion;
send({ id: ++id, method: 'shutdown' });
send({ method: 'exit' });
