// Semantic tokens as KORVEL reads the source: OPTIONS changing the label
// delimiters, the message delimiters and the keyword character from their
// line on; declarations, references found and not found, macros,
// directives, block keywords and END_ lines, short-cut messages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { game, start } from './games.mjs';

// The tokens as [line, character, length, type, modifiers...], by name.
function decode(data, legend) {
  const out = [];
  let line = 0;
  let character = 0;
  for (let i = 0; i < data.length; i += 5) {
    line += data[i];
    character = data[i] === 0 ? character + data[i + 1] : data[i + 1];
    const modifiers = legend.tokenModifiers.filter((_, bit) => data[i + 4] & (1 << bit));
    out.push([line, character, data[i + 2], legend.tokenTypes[data[i + 3]], ...modifiers]);
  }
  return out;
}

const rows = [
  {
    name: 'directives, declarations, references, blocks and a short-cut message',
    game: [
      '#COMMENT the hall', //                   0
      'ROOM [Hall] A hall', //                  1
      '  DOWN [Cellar] [Nowhere]', //           2
      'END_ROOM', //                            3
      '#DEFINE [Go] GOTO [Hall]', //            4
      'COMMAND GO [Go]', //                     5
      '  PrintMessage "Off you go"', //         6
      'END_COMMAND', //                         7
      'ROOM [Cellar]', //                       8
      'END_ROOM', //                            9
    ],
    expected: [
      [0, 0, 8, 'decorator'], [0, 8, 9, 'comment'],
      [1, 0, 4, 'keyword'], [1, 6, 4, 'variable', 'declaration'],
      [2, 8, 6, 'variable'], [2, 17, 7, 'variable', 'unresolved'],
      [3, 0, 8, 'keyword'],
      [4, 0, 7, 'decorator'], [4, 9, 2, 'macro', 'declaration'], [4, 19, 4, 'variable'],
      [5, 0, 7, 'keyword'], [5, 12, 2, 'macro'],
      [6, 2, 12, 'keyword'], [6, 15, 12, 'string'],
      [7, 0, 11, 'keyword'],
      [8, 0, 4, 'keyword'], [8, 6, 6, 'variable', 'declaration'],
      [9, 0, 8, 'keyword'],
    ],
  },
  {
    name: 'OPTIONS change the delimiters and the keyword character from the next line on',
    game: [
      'ROOM [Hall]', //                          0
      'END_ROOM', //                             1
      '#OPTIONS /L<> /M{} /K!', //               2
      'COMMAND GO <Hall> [Hall]', //             3
      '  PrintMessage {Gone} "x"', //            4
      'END_COMMAND', //                          5
      '#COMMENT no directive now', //            6
      '!COMMENT', //                             7
      'ROOM <Hall>', //                          8
      '!END_COMMENT', //                         9
    ],
    expected: [
      [0, 0, 4, 'keyword'], [0, 6, 4, 'variable', 'declaration'],
      [1, 0, 8, 'keyword'],
      [2, 0, 8, 'decorator'],
      [3, 0, 7, 'keyword'], [3, 12, 4, 'variable'],
      [4, 2, 12, 'keyword'], [4, 15, 6, 'string'],
      [5, 0, 11, 'keyword'],
      [7, 0, 8, 'decorator'],
      [8, 0, 11, 'comment'],
      [9, 0, 12, 'decorator'],
    ],
  },
];

for (const row of rows) {
  test(row.name, async () => {
    const g = game({ 'GAME.QND': row.game });
    const s = await start(g);
    const legend = s.init.capabilities.semanticTokensProvider.legend;
    const { data } = await s.request('textDocument/semanticTokens/full', 'GAME.QND');
    assert.deepEqual(decode(data, legend), row.expected);
    assert.equal(await s.stop(), 0);
    g.remove();
  });
}
