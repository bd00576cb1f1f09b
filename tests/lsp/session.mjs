// A session with korvel-lsp through the protocol library behind VS Code's
// client, over a small game written into a fresh folder, and the raw framing
// for the cases that the library would never send.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  createProtocolConnection,
  StreamMessageReader,
  StreamMessageWriter,
} from 'vscode-languageserver-protocol/node.js';

export const server = process.env.KORVEL_LSP;
if (!server) throw new Error('KORVEL_LSP names no server');

/// Writes `files` ({ 'GAME.QND': 'text' or Buffer }) into a fresh folder.
export function game(files) {
  const folder = mkdtempSync(join(tmpdir(), 'qlsp-'));
  for (const [name, bytes] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, name)), { recursive: true });
    writeFileSync(join(folder, name), bytes);
  }
  return {
    folder,
    uri: (name) => pathToFileURL(join(folder, name)).href,
    path: (name) => join(folder, name),
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}

/// Starts the server for `g`, initialized with `settings` (and the UTF-8
/// columns when `utf8`).
export async function start(g, { settings = {}, utf8 = false } = {}) {
  const child = spawn(server, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = createProtocolConnection(
    new StreamMessageReader(child.stdout),
    new StreamMessageWriter(child.stdin),
  );
  const diagnostics = new Map();
  const waiting = [];
  connection.onNotification('textDocument/publishDiagnostics', (params) => {
    diagnostics.set(params.uri, params.diagnostics);
    for (const w of waiting.splice(0)) w();
  });
  connection.listen();
  const ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const init = await connection.sendRequest('initialize', {
    processId: process.pid,
    rootUri: pathToFileURL(g.folder).href,
    workspaceFolders: [{ uri: pathToFileURL(g.folder).href, name: 'game' }],
    capabilities: utf8 ? { general: { positionEncodings: ['utf-8', 'utf-16'] } } : {},
    initializationOptions: { quendar: settings },
  });
  connection.sendNotification('initialized', {});
  const session = {
    connection,
    child,
    init,
    ended,
    diagnostics,
    /// Opens `name` with `text` (the file's own, decoded as code page 437, by default).
    open(name, text) {
      connection.sendNotification('textDocument/didOpen', {
        textDocument: { uri: g.uri(name), languageId: 'quendar', version: 1, text },
      });
    },
    change(name, text, version = 2) {
      connection.sendNotification('textDocument/didChange', {
        textDocument: { uri: g.uri(name), version },
        contentChanges: [{ text }],
      });
    },
    /// The diagnostics of `name` once `check` holds for them.
    async diagnosticsOf(name, check = (list) => list !== undefined) {
      const uri = g.uri(name);
      const deadline = Date.now() + 10000;
      while (!check(diagnostics.get(uri))) {
        if (Date.now() > deadline) throw new Error(`no such diagnostics for ${name}: ${JSON.stringify(diagnostics.get(uri))}`);
        await new Promise((resolve) => {
          waiting.push(resolve);
          setTimeout(resolve, 200);
        });
      }
      return diagnostics.get(uri);
    },
    request(method, name, position, extra = {}) {
      return connection.sendRequest(method, {
        textDocument: { uri: g.uri(name) },
        ...(position ? { position: { line: position[0], character: position[1] } } : {}),
        ...extra,
      });
    },
    async stop() {
      await connection.sendRequest('shutdown');
      connection.sendNotification('exit');
      const code = await ended;
      connection.dispose();
      return code;
    },
  };
  return session;
}

/// A range as [line, character, line, character].
export function flat(range) {
  return [range.start.line, range.start.character, range.end.line, range.end.character];
}

/// One message with Content-Length framing.
export function framed(message) {
  const body = Buffer.from(typeof message === 'string' ? message : JSON.stringify(message));
  return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]);
}

/// Runs the server on raw input bytes (written in `chunks`, the input then
/// closed unless `keepOpen`); gives its answers, parsed, and its status.
export function raw(chunks, { keepOpen = false, cwd } = {}) {
  return new Promise((resolve) => {
    const child = spawn(server, [], { stdio: ['pipe', 'pipe', 'inherit'], cwd });
    const out = [];
    child.stdout.on('data', (data) => out.push(data));
    child.stdin.on('error', () => {});
    const started = Date.now();
    child.on('exit', (code) => {
      const answers = [];
      let bytes = Buffer.concat(out);
      while (bytes.length > 0) {
        const end = bytes.indexOf('\r\n\r\n');
        const length = Number(/Content-Length: (\d+)/.exec(bytes.subarray(0, end).toString())[1]);
        answers.push(JSON.parse(bytes.subarray(end + 4, end + 4 + length).toString()));
        bytes = bytes.subarray(end + 4 + length);
      }
      resolve({ code, answers, milliseconds: Date.now() - started });
    });
    (async () => {
      for (const chunk of chunks) {
        if (!child.stdin.write(chunk)) await new Promise((r) => child.stdin.once('drain', r));
      }
      if (!keepOpen) child.stdin.end();
    })();
  });
}
