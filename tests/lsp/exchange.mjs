// One exchange end to end, for the Windows server under Wine: initialize,
// open, diagnostics, definition into a lower-case include in a subfolder,
// shutdown and exit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { game, start, flat } from './session.mjs';

test('one exchange: initialize, open, diagnostics, definition, shutdown', async () => {
  const g = game({
    'GAME.QND': 'ROOM [Hall] A hall\r\n  DOWN [Cellar]\r\n  UP [Attic]\r\nEND_ROOM\r\n#INCLUDE parts\\cellar\r\n',
    'parts/cellar.qnd': 'ROOM [Cellar] A damp cellar\r\n  UP [Hall]\r\nEND_ROOM\r\n',
  });
  try {
    const s = await start(g);
    s.open('GAME.QND', 'ROOM [Hall] A hall\r\n  DOWN [Cellar]\r\n  UP [Attic]\r\nEND_ROOM\r\n#INCLUDE parts\\cellar\r\n');
    const shown = await s.diagnosticsOf('GAME.QND', (l) => l?.length === 1);
    assert.deepEqual(shown.map((d) => [flat(d.range), d.message]), [[[2, 5, 2, 12], 'Label not defined']]);
    const found = await s.request('textDocument/definition', 'GAME.QND', [1, 10]);
    assert.equal(found.length, 1);
    assert.match(decodeURIComponent(found[0].uri), /parts\/cellar\.qnd$/i);
    assert.deepEqual(flat(found[0].range), [0, 6, 0, 12]);
    assert.equal(await s.stop(), 0);
  } finally {
    g.remove();
  }
});
