// korvel-lsp's features over small games on disk, each checked at exact
// positions, with LF and with CR LF line ends alike.
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { game, start, flat } from './session.mjs';

// Each line its own element; `end` joins them.
const GAME = [
  'ROOM [Hall] A draughty hall', //         0
  '  DOWN [Cellar]', //                     1
  '  UP [Attic]', //                        2
  'END_ROOM', //                            3
  '#INCLUDE parts\\cellar', //              4
  '#DEFINE [Go] GOTO [Cellar]', //          5
  'COMMAND [Go] [Lamp]', //                 6
  'END_COMMAND', //                         7
  'PrintMessage "Welcome"', //              8
];
const CELLAR = ['ROOM [Cellar] A damp cellar', '  UP [Hall]', 'END_ROOM', '#include objects'];
const OBJECTS = ['NOUN [Lamp]', 'END_NOUN', 'FLAG [Unused]', 'COMMAND [Hall]', 'END_COMMAND'];

for (const end of ['\n', '\r\n']) {
  describe(`features, lines ending in ${JSON.stringify(end)}`, async () => {
    const g = game({
      'GAME.QND': GAME.join(end) + end,
      'parts/cellar.qnd': CELLAR.join(end) + end,
      'objects.qnd': OBJECTS.join(end) + end,
    });
    const s = await start(g);
    // The editor asks about the files it has open.
    s.open('GAME.QND', GAME.join(end) + end);
    s.open('parts/cellar.qnd', CELLAR.join(end) + end);
    after(async () => {
      assert.equal(await s.stop(), 0);
      g.remove();
    });

    test('diagnostics: the undefined label, and the label nobody uses as a hint', async () => {
      const main = await s.diagnosticsOf('GAME.QND');
      assert.deepEqual(main.map((d) => [flat(d.range), d.severity, d.message]), [
        [[2, 5, 2, 12], 1, 'Label not defined'],
      ]);
      const objects = await s.diagnosticsOf('objects.qnd');
      assert.deepEqual(objects.map((d) => [flat(d.range), d.severity, d.tags]), [[[2, 6, 2, 12], 4, [1]]]);
      assert.match(objects[0].message, /\[Unused\]/);
    });

    const definitions = [
      // from        at       to                   range
      ['GAME.QND', [1, 10], 'parts/cellar.qnd', [0, 6, 0, 12]], // a use
      ['GAME.QND', [5, 21], 'parts/cellar.qnd', [0, 6, 0, 12]], // inside a DEFINE text
      ['GAME.QND', [6, 9], 'GAME.QND', [5, 9, 5, 11]], // a macro
      ['GAME.QND', [6, 15], 'objects.qnd', [0, 6, 0, 10]], // in an include of an include
      ['parts/cellar.qnd', [1, 7], 'GAME.QND', [0, 6, 0, 10]], // back from the include
      ['GAME.QND', [4, 12], 'parts/cellar.qnd', [0, 0, 0, 0]], // an INCLUDE line: its file
      ['parts/cellar.qnd', [3, 11], 'objects.qnd', [0, 0, 0, 0]], // in lower case
    ];
    for (const [from, at, to, range] of definitions) {
      test(`definition at ${from} ${at}`, async () => {
        const found = await s.request('textDocument/definition', from, at);
        assert.deepEqual(found.map((l) => [l.uri, flat(l.range)]), [[g.uri(to), range]]);
      });
    }

    test('definition where nothing is', async () => {
      assert.deepEqual(await s.request('textDocument/definition', 'GAME.QND', [3, 2]), []);
    });

    test('references: every use, the DEFINE text included, and the declaration when asked', async () => {
      const list = async (declaration) =>
        (await s.request('textDocument/references', 'parts/cellar.qnd', [0, 8], {
          context: { includeDeclaration: declaration },
        }))
          .map((l) => [l.uri, flat(l.range)])
          .sort();
      const uses = [
        [g.uri('GAME.QND'), [1, 8, 1, 14]],
        [g.uri('GAME.QND'), [5, 19, 5, 25]],
      ];
      assert.deepEqual(await list(false), uses);
      assert.deepEqual(await list(true), [...uses, [g.uri('parts/cellar.qnd'), [0, 6, 0, 12]]].sort());
    });

    test('references in a file that is not open', async () => {
      const found = await s.request('textDocument/references', 'GAME.QND', [0, 7], {
        context: { includeDeclaration: false },
      });
      assert.deepEqual(found.map((l) => [l.uri, flat(l.range)]).sort(), [
        [g.uri('objects.qnd'), [3, 9, 3, 13]],
        [g.uri('parts/cellar.qnd'), [1, 6, 1, 10]],
      ]);
    });

    const hovers = [
      // at       the text shows
      [[1, 10], /\*\*ROOM\*\* `\[Cellar\]`[\s\S]*Number 3 in the small version; 3 in the big/],
      [[6, 15], /NOUN[\s\S]*Number 200 in the small version; 300 in the big/],
      [[6, 9], /#DEFINE[\s\S]*GOTO \[Cellar\]/],
      [[8, 3], /Short-cut message 250, written to GAME\.MSG/],
      [[6, 2], /Section written to GAME\.CMD/],
    ];
    for (const [at, shows] of hovers) {
      test(`hover at ${at}`, async () => {
        const hover = await s.request('textDocument/hover', 'GAME.QND', at);
        assert.match(hover.contents.value, shows);
      });
    }

    test('completion: the labels inside the delimiters, with kind and number; none outside', async () => {
      const inside = await s.request('textDocument/completion', 'GAME.QND', [6, 9]);
      const byName = Object.fromEntries(inside.map((i) => [i.label, i.detail]));
      assert.deepEqual(byName, {
        Hall: 'ROOM 2',
        Cellar: 'ROOM 3',
        Lamp: 'NOUN 200',
        Unused: 'FLAG 1',
        Go: '#DEFINE',
      });
      assert.deepEqual(await s.request('textDocument/completion', 'GAME.QND', [6, 12]), []);
    });

    test('document symbols: the blocks with their declarations, and the macro', async () => {
      const symbols = await s.request('textDocument/documentSymbol', 'GAME.QND');
      assert.deepEqual(
        symbols.map((x) => [x.name, x.detail, flat(x.range), x.children.map((c) => c.name)]),
        [
          ['ROOM [Hall] A draughty hall', 'GAME.DAT', [0, 0, 3, 8], ['Hall']],
          ['Go', '#DEFINE', [5, 9, 5, 11], []],
          ['COMMAND [Go] [Lamp]', 'GAME.CMD', [6, 0, 7, 11], []],
        ],
      );
    });

    test('folding ranges: each block to its END_ line', async () => {
      const folds = await s.request('textDocument/foldingRange', 'GAME.QND');
      assert.deepEqual(folds.map((f) => [f.startLine, f.endLine]), [[0, 3], [6, 7]]);
    });

    test('document links: the INCLUDE name to its file', async () => {
      const links = await s.request('textDocument/documentLink', 'GAME.QND');
      assert.deepEqual(links.map((l) => [flat(l.range), l.target]), [[[4, 9, 4, 21], g.uri('parts/cellar.qnd')]]);
    });
  });
}

describe('edits', async () => {
  const g = game({ 'GAME.QND': GAME.join('\n'), 'parts/cellar.qnd': CELLAR.join('\n'), 'objects.qnd': OBJECTS.join('\n') });
  const s = await start(g);
  s.open('GAME.QND', GAME.join('\n'));
  after(async () => {
    await s.stop();
    g.remove();
  });

  test('a Fatal while typing an INCLUDE name is shown, and navigation keeps the last results', async () => {
    await s.diagnosticsOf('GAME.QND', (l) => l?.length === 1);
    const typing = GAME.slice();
    typing[4] = '#INCLUDE par';
    s.change('GAME.QND', typing.join('\n'), 2);
    const shown = await s.diagnosticsOf('GAME.QND', (l) => l?.some((d) => d.code === 'Fatal'));
    assert.deepEqual(shown.map((d) => [flat(d.range), d.message]), [[[4, 0, 4, 12], '#INCLUDE not found']]);
    const found = await s.request('textDocument/definition', 'GAME.QND', [1, 10]);
    assert.deepEqual(found.map((l) => l.uri), [g.uri('parts/cellar.qnd')]);
  });

  test('diagnostics are cleared when fixed', async () => {
    const fixed = GAME.slice();
    fixed[2] = '  UP [Hall]';
    s.change('GAME.QND', fixed.join('\n'), 3);
    assert.deepEqual(await s.diagnosticsOf('GAME.QND', (l) => l?.length === 0), []);
  });

  test('an incremental change: the range replaced, in the columns of the editor', async () => {
    // "  UP [Hall]" becomes "  UP [Naïve]": the ï counts one UTF-16 column.
    s.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri: g.uri('GAME.QND'), version: 4 },
      contentChanges: [{ range: { start: { line: 2, character: 6 }, end: { line: 2, character: 10 } }, text: 'Naïve' }],
    });
    const shown = await s.diagnosticsOf('GAME.QND', (l) => l?.length === 1);
    assert.deepEqual(shown.map((d) => [flat(d.range), d.message]), [[[2, 5, 2, 12], 'Label not defined']]);
  });
});
