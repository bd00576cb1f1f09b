// Rename: the declaration and every use in every file of the game (an
// include in a subfolder, one in lower case, DEFINE texts, every letter
// case that matches), and the refusals, each with its reason.
import { test, describe, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { game, start, flat } from './games.mjs';

// The edits of a WorkspaceEdit as { file: [range, ...] }, their new text checked.
function editsOf(g, answer, newText) {
  const out = {};
  for (const [uri, edits] of Object.entries(answer.changes)) {
    const file = Object.keys(g.files).find((name) => g.uri(name) === uri) ?? uri;
    out[file] = edits.map((e) => {
      assert.equal(e.newText, newText);
      return flat(e.range);
    });
  }
  return out;
}

async function refusal(promise) {
  try {
    await promise;
  } catch (error) {
    return error.message;
  }
  return 'not refused';
}

const GAMES = {
  includes: {
    'GAME.QND': ['ROOM [Hall] A hall', '  DOWN [Cellar]', 'END_ROOM', '#INCLUDE parts\\cellar',
      '#DEFINE [Go] GOTO [Cellar]', 'COMMAND GO [Go] [cellar]', 'END_COMMAND'],
    'parts/cellar.qnd': ['ROOM [Cellar] A cellar', '  UP [Hall]', 'END_ROOM', '#include objects'],
    'objects.qnd': ['NOUN [Lamp]', '  IN [CELLAR]', 'END_NOUN'],
  },
  delimiters: { 'GAME.QND': ['ROOM [Hall]', 'END_ROOM', '#OPTIONS /L<>', 'COMMAND GO <Hall>', 'END_COMMAND'] },
  caseSensitive: { 'GAME.QND': ['#OPTIONS +C', 'ROOM [Hall]', 'END_ROOM', 'ROOM [Cellar]', '  UP [Hall]', 'END_ROOM'] },
  caseBlind: { 'GAME.QND': ['ROOM [Hall]', 'END_ROOM', 'ROOM [Cellar]', '  UP [Hall]', 'END_ROOM'] },
  pieces: { 'GAME.QND': ['#DEFINE [Pre] [Cel', 'ROOM [Cellar]', '  UP [Pre]lar]', 'END_ROOM'] },
};

// game, at, new name, the edits by file or the reason of the refusal
const rows = [
  ['includes', [1, 9], 'Vault', {
    'GAME.QND': [[1, 8, 1, 14], [4, 19, 4, 25], [5, 17, 5, 23]],
    'parts/cellar.qnd': [[0, 6, 0, 12]],
    'objects.qnd': [[1, 6, 1, 12]],
  }],
  ['includes', [0, 7], 'Great_Hall', { 'GAME.QND': [[0, 6, 0, 10]], 'parts/cellar.qnd': [[1, 6, 1, 10]] }],
  ['includes', [5, 12], 'Descend', { 'GAME.QND': [[4, 9, 4, 11], [5, 12, 5, 14]] }],
  ['includes', [1, 9], '', /the new name is empty/],
  ['includes', [1, 9], 'Hall', /the new name is taken: \[Hall\] is a ROOM label declared at GAME.QND line 1/],
  ['includes', [1, 9], 'lamp', /the new name is taken: \[Lamp\] is a NOUN label declared at objects.qnd line 1/],
  ['includes', [1, 9], 'Va]lt', /the new name holds \], a label delimiter at/],
  ['delimiters', [0, 7], 'Big', { 'GAME.QND': [[0, 6, 0, 10], [3, 12, 3, 16]] }],
  ['delimiters', [0, 7], 'A<B', /the new name holds <, a label delimiter at GAME.QND line 4/],
  ['caseSensitive', [3, 7], 'HALL', { 'GAME.QND': [[3, 6, 3, 12]] }],
  ['caseBlind', [2, 7], 'HALL', /the new name is taken: \[Hall\] is a ROOM label/],
  ['caseBlind', [0, 7], 'HALL', { 'GAME.QND': [[0, 6, 0, 10], [3, 6, 3, 10]] }],
  ['pieces', [1, 7], 'Vault', /a use of \[Cellar\] at GAME.QND line 3 is built from a macro's text/],
];

const sessions = {};
before(async () => {
  for (const [name, files] of Object.entries(GAMES)) {
    const g = game(files);
    g.files = files;
    sessions[name] = { g, s: await start(g) };
  }
});
after(async () => {
  for (const { g, s } of Object.values(sessions)) {
    assert.equal(await s.stop(), 0);
    g.remove();
  }
});

describe('rename', () => {
  for (const [name, at, newName, expected] of rows) {
    test(`${name}: ${at} to ${JSON.stringify(newName)}`, async () => {
      const { g, s } = sessions[name];
      const asked = s.request('textDocument/rename', 'GAME.QND', at, { newName });
      if (expected instanceof RegExp) {
        assert.match(await refusal(asked), expected);
      } else {
        assert.deepEqual(editsOf(g, await asked, newName), expected);
      }
    });
  }

  test('prepareRename: the name under the cursor, or a refusal off a label', async () => {
    const { s } = sessions.includes;
    const found = await s.request('textDocument/prepareRename', 'GAME.QND', [5, 13]);
    assert.deepEqual([flat(found.range), found.placeholder], [[5, 12, 5, 14], 'Go']);
    assert.match(await refusal(s.request('textDocument/prepareRename', 'GAME.QND', [0, 1])), /no label here/);
  });
});
