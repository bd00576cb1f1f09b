// How the server reads sources as KORVEL does: lines past the reader's
// limit, carriage returns inside lines, OPTIONS changing the delimiters and
// the letter case, code page 437, two games sharing an include, the column
// counts, and the game named by the settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { game, start, flat } from './session.mjs';

// Each case: the files on disk, the file opened (its disk text, or `text`),
// and the diagnostics expected of a file, as [range, message].
const cases = [
  {
    name: 'a line past the reader\'s limit is read in pieces; positions stay those of the editor',
    files: { 'GAME.QND': `COMMAND ${'x'.repeat(1100)} [Nope]\nEND_COMMAND\n` },
    expect: { 'GAME.QND': [[[0, 1109, 0, 1115], 'Label not defined']] },
  },
  {
    name: 'a carriage return inside a line is no line end for KORVEL, but is one for the editor',
    files: { 'GAME.QND': 'ROOM [A]\n  X\rGO [Nope]\nEND_ROOM\nCOMMAND [A]\nEND_COMMAND\n' },
    expect: { 'GAME.QND': [[[2, 3, 2, 9], 'Label not defined']] },
  },
  {
    name: 'OPTIONS change the delimiters and the letter case from the next line on',
    files: {
      'GAME.QND':
        '#OPTIONS /L<>\nROOM <Hall>\nEND_ROOM\nCOMMAND <Hall> <hall> [Hall]\nEND_COMMAND\n' +
        '#OPTIONS +C\nCOMMAND <hall>\nEND_COMMAND\n',
    },
    expect: {
      'GAME.QND': [
        [[6, 8, 6, 14], 'Label not defined'],
        [[3, 16, 3, 20], 'written hall, declared Hall: the same label only while CaseSensitive is off'],
      ],
    },
    more: async (s) => {
      const found = await s.request('textDocument/definition', 'GAME.QND', [3, 17]);
      assert.deepEqual(found.map((l) => flat(l.range)), [[1, 6, 1, 10]]);
      // Completion follows the delimiters in force: < opens a reference, [ no longer does.
      assert.ok((await s.request('textDocument/completion', 'GAME.QND', [6, 9])).length > 0);
      assert.deepEqual(await s.request('textDocument/completion', 'GAME.QND', [3, 23]), []);
    },
  },
  {
    name: 'a code-page-437 label in an unopened include matches the open document\'s',
    files: {
      'GAME.QND': 'COMMAND [Küche]\nEND_COMMAND\n#INCLUDE rooms\n',
      'ROOMS.QND': Buffer.from('ROOM [K\x81che] \x84\nEND_ROOM\n', 'latin1'),
    },
    expect: { 'GAME.QND': [] },
    more: async (s, g) => {
      const found = await s.request('textDocument/definition', 'GAME.QND', [0, 10]);
      assert.deepEqual(found.map((l) => [l.uri, flat(l.range)]), [[g.uri('ROOMS.QND'), [0, 6, 0, 11]]]);
    },
  },
  {
    name: 'an include shared by two games gets the diagnostics of both',
    files: {
      'A.QND': 'ROOM [Only]\nEND_ROOM\n#INCLUDE shared\n',
      'B.QND': '#INCLUDE shared\n',
      'SHARED.QND': 'COMMAND [Only]\nEND_COMMAND\n',
    },
    open: 'SHARED.QND',
    expect: { 'SHARED.QND': [[[0, 8, 0, 14], 'Label not defined']], 'A.QND': [] },
    more: async (s, g) => {
      const found = await s.request('textDocument/definition', 'SHARED.QND', [0, 10]);
      assert.deepEqual(found.map((l) => l.uri), [g.uri('A.QND')]);
    },
  },
  {
    name: 'an include one folder above the game\'s is the one found, not a like-named folder inside it',
    files: {
      'game/GAME.QND': 'COMMAND [Common]\nEND_COMMAND\n#INCLUDE ..\\shared\\common\n',
      'shared/common.qnd': 'ROOM [Common]\nEND_ROOM\n',
      'game/shared/common.qnd': 'ROOM [Other]\nEND_ROOM\n',
    },
    open: 'game/GAME.QND',
    expect: { 'game/GAME.QND': [] },
    more: async (s, g) => {
      const found = await s.request('textDocument/definition', 'game/GAME.QND', [0, 10]);
      assert.deepEqual(found.map((l) => [l.uri, flat(l.range)]), [[g.uri('shared/common.qnd'), [0, 6, 0, 12]]]);
    },
  },
  {
    name: 'an open document in a subfolder leaves the disk files beside it in view',
    files: {
      'GAME.QND': '#INCLUDE parts\\a\n#INCLUDE parts\\b\n',
      'parts/A.QND': 'COMMAND [Hall]\nEND_COMMAND\n',
      'parts/B.QND': 'ROOM [Hall]\nEND_ROOM\n',
    },
    open: 'parts/A.QND',
    expect: { 'parts/A.QND': [], 'GAME.QND': [] },
    more: async (s, g) => {
      const found = await s.request('textDocument/definition', 'parts/A.QND', [0, 10]);
      assert.deepEqual(found.map((l) => [l.uri, flat(l.range)]), [[g.uri('parts/B.QND'), [0, 6, 0, 10]]]);
    },
  },
  {
    name: 'the setting quendar.mainSource names the game: the other source is no game of its own',
    files: { 'MAIN.QND': '#INCLUDE part\n', 'PART.QND': 'COMMAND [Here]\nEND_COMMAND\n', 'OTHER.QND': 'ROOM [Here]\nEND_ROOM\n#INCLUDE part\n' },
    settings: { mainSource: 'MAIN.QND' },
    open: 'PART.QND',
    expect: { 'PART.QND': [[[0, 8, 0, 14], 'Label not defined']] },
  },
  {
    name: 'the options of the settings are KORVEL\'s: the big version',
    files: { 'GAME.QND': 'NOUN [Lamp]\nEND_NOUN\nCOMMAND [Lamp]\nEND_COMMAND\n' },
    settings: { options: '+BigVersion' },
    expect: { 'GAME.QND': [] },
    more: async (s) => {
      const hover = await s.request('textDocument/hover', 'GAME.QND', [2, 10]);
      assert.match(hover.contents.value, /Number 300 in the big version; 200 in the small/);
    },
  },
];

for (const c of cases) {
  test(c.name, async () => {
    const g = game(c.files);
    const s = await start(g, { settings: c.settings });
    try {
      const opened = c.open ?? 'GAME.QND';
      const bytes = c.files[opened];
      s.open(opened, typeof bytes === 'string' ? bytes : bytes.toString('latin1'));
      for (const [file, expected] of Object.entries(c.expect)) {
        // A file that never had a diagnostic may never be given a list.
        const errors = (l) => (l ?? []).filter((d) => d.severity < 4);
        const shown = await s.diagnosticsOf(file, (l) => (l !== undefined || expected.length === 0) && errors(l).length === expected.length);
        assert.deepEqual(errors(shown).map((d) => [flat(d.range), d.message]), expected, file);
      }
      if (c.more) await c.more(s, g);
    } finally {
      await s.stop();
      g.remove();
    }
  });
}

// Columns: UTF-16 code units unless the editor offers UTF-8.
for (const [utf8, expected] of [[false, [0, 14, 0, 20]], [true, [0, 17, 0, 23]]]) {
  test(`columns in ${utf8 ? 'UTF-8 bytes' : 'UTF-16 code units'}`, async () => {
    const text = 'COMMAND é ü ö [Nope]\nEND_COMMAND\n';
    const g = game({ 'GAME.QND': Buffer.from(text.replace('é', '\x82').replace('ü', '\x81').replace('ö', '\x94'), 'latin1') });
    const s = await start(g, { utf8 });
    try {
      assert.equal(s.init.capabilities.positionEncoding, utf8 ? 'utf-8' : 'utf-16');
      s.open('GAME.QND', text);
      const shown = await s.diagnosticsOf('GAME.QND', (l) => l?.length === 1);
      assert.deepEqual(flat(shown[0].range), expected);
    } finally {
      await s.stop();
      g.remove();
    }
  });
}
