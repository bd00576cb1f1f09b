// The slips that KORVEL passes over in silence, each shown where it stands
// (KORVEL's own diagnostics beside them; the hints of unused labels left out),
// and none on games without a slip.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { game, start, flat } from './games.mjs';

const W = 2, I = 3, E = 1; // the protocol's severities

const rows = [
  {
    name: 'a FLAG line inside a ROOM block declares nothing',
    game: ['ROOM [Hall]', '  FLAG [Lit]', 'END_ROOM', 'COMMAND LOOK [Hall]', 'END_COMMAND'],
    expected: [
      [[1, 7, 1, 12], E, 'Error'],
      [[1, 8, 1, 11], W, 'declaration-skipped'],
    ],
  },
  {
    name: 'a tab after ROOM: no declaration',
    game: ['ROOM\t[Hall]', 'END_ROOM'],
    expected: [
      [[0, 0, 0, 5], W, 'tab-after-keyword'],
      [[0, 5, 0, 11], E, 'Error'],
    ],
  },
  {
    name: 'a block still open at the end of the input',
    game: ['ROOM [Hall]', '  UP [Hall]'],
    expected: [[[0, 0, 0, 4], W, 'block-open']],
  },
  {
    name: 'a COMMAND inside an open COMMAND block: two commands merged',
    game: ['ROOM [Hall]', 'END_ROOM', 'COMMAND GET [Hall]', '  DONE', 'COMMAND DROP [Hall]', '  DONE', 'END_COMMAND'],
    expected: [[[4, 0, 4, 7], W, 'block-in-block']],
  },
  {
    name: '#COMMENT and a blank opens a block that swallows the rest',
    game: ['ROOM [Hall]', 'END_ROOM', '#COMMENT ', 'ROOM [Cellar]', '  UP [Hall]', 'END_ROOM'],
    expected: [[[2, 0, 2, 9], W, 'comment-swallows']],
  },
  {
    name: '#COMMENT alone up to an #END_DEFINE drops the DEFINE it meant to keep',
    game: ['#COMMENT', '#DEFINE [Go]', 'GOTO', '#END_DEFINE', 'COMMAND [Go]', 'END_COMMAND'],
    expected: [
      [[0, 0, 0, 8], W, 'comment-swallows'],
      [[4, 8, 4, 12], E, 'Error'],
    ],
  },
  {
    name: 'a second label on a ROOM line is no declaration',
    game: ['ROOM [Hall] [Porch]', '  UP [Porch]', 'END_ROOM'],
    expected: [
      [[0, 12, 0, 19], E, 'Error'],
      [[0, 12, 0, 19], W, 'second-label'],
      [[1, 5, 1, 12], E, 'Error'],
    ],
  },
  {
    name: 'a reference in another letter case than its declaration',
    game: ['ROOM [Hall]', 'END_ROOM', 'COMMAND GO [hall]', 'END_COMMAND'],
    expected: [[[2, 12, 2, 16], I, 'letter-case']],
  },
  {
    name: 'the small version\'s numbers of a kind nearly used up (23 of 25 counters)',
    game: [`COUNTER ${Array.from({ length: 23 }, (_, i) => `[C${i + 1}]`).join(' ')}`],
    expected: [[[0, 132, 0, 135], I, 'numbers-used-up']],
  },
  {
    name: 'no numbers left to warn of where the big version has no more (23 of 25 questions)',
    game: Array.from({ length: 23 }, (_, i) => `QUESTION [Q${i + 1}]`),
    expected: [],
  },
  {
    name: 'a game without slips: comment blocks closed, OPTIONS changing the delimiters, macros',
    game: [
      '#COMMENT', 'ROOM [Not_A_Room]', '#END_COMMENT', '#COMMENT   ', 'ROOM [Hall]', 'END_ROOM',
      '#OPTIONS /L<>', 'ROOM <Cellar> Flag [Hall] stays text', '  UP <Hall>', 'END_ROOM',
      '#DEFINE <Down> DOWN <Cellar>', 'COMMAND GO <Down> <Hall>', 'END_COMMAND',
    ],
    expected: [],
  },
];

for (const row of rows) {
  test(row.name, async () => {
    const g = game({ 'GAME.QND': row.game });
    const s = await start(g);
    const found = s.published('GAME.QND')
      .filter((d) => d.code !== 'unreferenced')
      .map((d) => [flat(d.range), d.severity, d.code])
      .sort((a, b) => a[0][0] - b[0][0] || a[0][1] - b[0][1] || a[1] - b[1]);
    assert.deepEqual(found, row.expected);
    assert.equal(await s.stop(), 0);
    g.remove();
  });
}

test('the bundled example gives no slip', async () => {
  const examples = join(dirname(fileURLToPath(import.meta.url)), '../../examples');
  const g = game({
    'LANTERN.QND': readFileSync(join(examples, 'LANTERN.QND')),
    'KEEPER.QND': readFileSync(join(examples, 'KEEPER.QND')),
  });
  const s = await start(g, 'LANTERN.QND');
  for (const file of ['LANTERN.QND', 'KEEPER.QND']) {
    const found = s.published(file).filter((d) => d.code !== 'unreferenced');
    assert.deepEqual(found, [], file);
  }
  assert.equal(await s.stop(), 0);
  g.remove();
});
