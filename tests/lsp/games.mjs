// Small games written line by line (lines ending in LF), with their main
// source open in a session and analysed before the first question.
import { readFileSync } from 'node:fs';
import { game as write, start as begin } from './session.mjs';

export { flat } from './session.mjs';

/// Writes `files` ({ 'GAME.QND': [lines] or text }) into a fresh folder.
export function game(files) {
  const g = write(
    Object.fromEntries(
      Object.entries(files).map(([name, text]) => [name, Array.isArray(text) ? text.join('\n') + '\n' : text]),
    ),
  );
  g.text = (name) => readFileSync(g.path(name), 'latin1');
  return g;
}

/// A session over `g` with `name` open (its text on disk, or `text`) and the
/// game analysed; `published(file)` gives the diagnostics sent for a file.
export async function start(g, name = 'GAME.QND', text = g.text(name)) {
  const s = await begin(g);
  s.open(name, text);
  // A request is answered after the analysis, and its diagnostics go before the answer.
  await s.request('textDocument/documentSymbol', name);
  s.published = (file) => s.diagnostics.get(g.uri(file)) ?? [];
  return s;
}
