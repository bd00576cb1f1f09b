// Bad input at the protocol layer, how the server ends, and that an
// exchange leaves the folder's files as they were.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { game, raw, framed, start } from './session.mjs';

const initialize = (id = 1) => framed({ jsonrpc: '2.0', id, method: 'initialize', params: { capabilities: {} } });
const shutdown = framed({ jsonrpc: '2.0', id: 99, method: 'shutdown' });
const exit = framed({ jsonrpc: '2.0', method: 'exit' });

// Each case: what is sent, and the answers expected: [id, error code or 'result'].
const cases = [
  ['a request before initialize', [framed({ jsonrpc: '2.0', id: 5, method: 'textDocument/hover', params: {} }), initialize(), shutdown, exit],
    [[5, -32002], [1, 'result'], [99, 'result']]],
  ['an unknown request', [initialize(), framed({ jsonrpc: '2.0', id: 2, method: 'quendar/nothing' }), shutdown, exit],
    [[1, 'result'], [2, -32601], [99, 'result']]],
  ['JSON that does not parse: its id where the text shows one', [initialize(), framed('{"jsonrpc":"2.0","id":7,"method":'), framed('{nothing'), shutdown, exit],
    [[1, 'result'], [7, -32700], [null, -32700], [99, 'result']]],
  ['a header without Content-Length is skipped', [Buffer.from('Content-Type: x\r\n\r\n'), initialize(), shutdown, exit],
    [[null, -32700], [1, 'result'], [99, 'result']]],
  ['a message that is no request', [initialize(), framed('[1,2]'), framed({ jsonrpc: '2.0', id: 3 }), shutdown, exit],
    [[1, 'result'], [null, -32600], [3, -32600], [99, 'result']]],
  ['bad parameters', [initialize(), framed({ jsonrpc: '2.0', id: 4, method: 'textDocument/hover', params: { textDocument: 1 } }), shutdown, exit],
    [[1, 'result'], [4, -32602], [99, 'result']]],
  ['a request after shutdown', [initialize(), shutdown, framed({ jsonrpc: '2.0', id: 6, method: 'textDocument/hover', params: {} }), exit],
    [[1, 'result'], [99, 'result'], [6, -32600]]],
];

function summary(answers) {
  return answers.filter((a) => a.id !== undefined).map((a) => [a.id, a.error ? a.error.code : 'result']);
}

for (const [name, chunks, expected] of cases) {
  test(name, async () => {
    const { code, answers } = await raw(chunks);
    assert.deepEqual(summary(answers), expected);
    assert.equal(code, 0);
  });
}

test('a message larger than 64 MB is refused and the server goes on', async () => {
  const size = 64 * 1024 * 1024 + 1;
  const block = Buffer.alloc(1024 * 1024, 0x20);
  const chunks = [Buffer.from(`Content-Length: ${size}\r\n\r\n`)];
  for (let left = size; left > 0; left -= block.length) chunks.push(block.subarray(0, Math.min(left, block.length)));
  chunks.push(initialize(), shutdown, exit);
  const { code, answers } = await raw(chunks);
  assert.deepEqual(summary(answers), [[null, -32600], [1, 'result'], [99, 'result']]);
  assert.match(answers[0].error.message, /64 MB/);
  assert.equal(code, 0);
});

test('exit without shutdown ends with status 1', async () => {
  const { code } = await raw([initialize(), exit]);
  assert.equal(code, 1);
});

test('the end of the input ends the server', async () => {
  const { code, answers } = await raw([initialize()]);
  assert.deepEqual(summary(answers), [[1, 'result']]);
  assert.equal(code, 1);
});

test('an exchange creates, changes and deletes no file', async () => {
  const g = game({
    'GAME.QND': 'ROOM [Hall]\nEND_ROOM\n#INCLUDE sub\\part\nCOMMAND [Hall] [Nope]\nEND_COMMAND\nPrintMessage "x"\n',
    'sub/part.qnd': 'NOUN [Lamp]\nEND_NOUN\n',
  });
  const listing = () => {
    const out = [];
    const walk = (folder) => {
      for (const name of readdirSync(folder).sort()) {
        const path = join(folder, name);
        const stat = statSync(path);
        out.push([path, stat.size, stat.mtimeMs, stat.isDirectory()]);
        if (stat.isDirectory()) walk(path);
      }
    };
    walk(g.folder);
    return out;
  };
  const before = listing();
  const s = await start(g, { settings: { options: '+Document' } });
  s.open('GAME.QND', 'ROOM [Hall]\nEND_ROOM\n#INCLUDE sub\\part\nCOMMAND [Hall] [Lamp]\nEND_COMMAND\nPrintMessage "y"\n');
  await s.diagnosticsOf('GAME.QND');
  await s.request('textDocument/definition', 'GAME.QND', [3, 17]);
  assert.equal(await s.stop(), 0);
  assert.deepEqual(listing(), before);
  g.remove();
});
