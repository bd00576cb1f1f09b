// The VS Code client without VS Code (node --test): where it looks for
// korvel-lsp and in which order, what it hands the server, and the korvel
// task, through extension.js itself with stand-ins for the `vscode` module
// and the language client.
// Usage: node --test vscode_client_test.js (QUENDAR_EXTENSION = the
// extension's folder)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');

const extensionDir = process.env.QUENDAR_EXTENSION || path.join(__dirname, '../../editors/vscode');
const korvel = require(path.join(extensionDir, 'korvel.js'));

test('server lookup: beside the extension, then the setting, then PATH', () => {
  // Each row: the programs that exist, the setting, PATH, and what is found.
  const posix = [
    [['/ext/korvel-lsp', '/opt/lsp', '/bin/korvel-lsp'], '/opt/lsp', '/bin', '/ext/korvel-lsp', 'extension'],
    [['/opt/lsp', '/bin/korvel-lsp'], '/opt/lsp', '/bin', '/opt/lsp', 'setting'],
    [['/work/tools/lsp'], 'tools/lsp', '', '/work/tools/lsp', 'setting'],
    [['/bin/korvel-lsp'], '/opt/missing', '/bin', '/bin/korvel-lsp', 'PATH'],
    [['/b/korvel-lsp', '/c/korvel-lsp'], '', '::/a:/b:/c', '/b/korvel-lsp', 'PATH'],
    // The current folder (an empty PATH entry) is not looked in, nor is any
    // relative one.
    [['korvel-lsp'], '', ':', null, null],
    [['korvel-lsp', './korvel-lsp', 'bin/korvel-lsp', '/c/korvel-lsp'], '', '.:bin:./:/c', '/c/korvel-lsp', 'PATH'],
  ];
  for (const [programs, configuredPath, pathEnv, command, origin] of posix) {
    const found = korvel.findServer({
      extensionDir: '/ext', configuredPath, workspaceDir: '/work', pathEnv, platform: 'linux',
      isProgramAt: (file) => programs.includes(file),
    });
    assert.deepEqual([found.command, found.origin || null], [command, origin], JSON.stringify(programs));
  }
  const windows = korvel.findServer({
    extensionDir: 'C:\\ext', configuredPath: '', workspaceDir: 'C:\\work',
    pathEnv: 'C:\\Windows;C:\\Tools\\Quendar', platform: 'win32',
    isProgramAt: (file) => file === 'C:\\Tools\\Quendar\\korvel-lsp.exe',
  });
  assert.deepEqual([windows.command, windows.origin], ['C:\\Tools\\Quendar\\korvel-lsp.exe', 'PATH']);
  const relative = korvel.findServer({
    extensionDir: 'C:\\ext', configuredPath: '', workspaceDir: 'C:\\work', pathEnv: '.;bin;C:bin', platform: 'win32',
    isProgramAt: (file) => file !== 'C:\\ext\\korvel-lsp.exe',
  });
  assert.deepEqual([relative.command, relative.tried], [null, ['C:\\ext\\korvel-lsp.exe']]);
});

test('server lookup: nothing found names every place looked at, in order', () => {
  const found = korvel.findServer({
    extensionDir: '/ext', configuredPath: 'lsp', workspaceDir: '/work', pathEnv: '/a:/b',
    platform: 'linux', isProgramAt: () => false,
  });
  assert.deepEqual(found, { command: null, tried: ['/ext/korvel-lsp', '/work/lsp', '/a/korvel-lsp', '/b/korvel-lsp'] });
});

test('a server that cannot be started is passed over', { skip: process.platform === 'win32' }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quendar-client-'));
  try {
    for (const [name, mode] of [['plain', 0o644], ['program', 0o755]]) {
      fs.writeFileSync(path.join(dir, name), '#!/bin/sh\n', { mode });
    }
    fs.mkdirSync(path.join(dir, 'folder'));
    assert.equal(korvel.isProgram(path.join(dir, 'program'), 'linux'), true);
    for (const name of ['plain', 'folder', 'missing']) {
      assert.equal(korvel.isProgram(path.join(dir, name), 'linux'), false, name);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the korvel task runs in the source folder with the name and the option words', () => {
  const rows = [
    ['/games/WELL.QND', '', 'linux', ['WELL'], '/games'],
    ['/games/parts/hall.qnd', '  /D   +G ', 'linux', ['hall', '/D', '+G'], '/games/parts'],
    // Another extension is KORVEL's to add only where it is .QND.
    ['/games/GAME.SRC', '/T', 'linux', ['GAME.SRC', '/T'], '/games'],
    ['C:\\Games\\WELL.QND', '/L<>', 'win32', ['WELL', '/L<>'], 'C:\\Games'],
  ];
  for (const [source, options, platform, args, cwd] of rows) {
    assert.deepEqual(korvel.korvelRun(source, options, platform), { command: 'korvel', args, cwd }, source);
  }
});

// ---- extension.js with stand-ins -------------------------------------------

// A `vscode` module holding the settings and recording what the extension
// registers, and a language client recording how it is made.
function standIns(settings, editorFile) {
  const made = { clients: [], providers: {}, lines: [] };
  class Disposable { dispose() {} }
  const vscode = {
    workspace: {
      workspaceFolders: [{ uri: { fsPath: '/work' } }],
      getConfiguration: (section) => {
        assert.equal(section, 'quendar');
        return { get: (name, fallback) => (name in settings ? settings[name] : fallback) };
      },
      createFileSystemWatcher: (glob) => ({ glob }),
      onDidChangeConfiguration: () => new Disposable(),
    },
    window: {
      createOutputChannel: () => ({ appendLine: (line) => made.lines.push(line), dispose() {} }),
      activeTextEditor: editorFile && { document: { uri: { scheme: 'file' }, fileName: editorFile } },
    },
    tasks: {
      registerTaskProvider: (type, provider) => {
        made.providers[type] = provider;
        return new Disposable();
      },
    },
    Task: class {
      constructor(definition, scope, name, source, execution, matchers) {
        Object.assign(this, { definition, scope, name, source, execution, matchers });
      }
    },
    ProcessExecution: class {
      constructor(process, args, options) {
        Object.assign(this, { process, args, options });
      }
    },
    TaskScope: { Workspace: 'workspace' },
    TaskGroup: { Build: 'build' },
  };
  const languageClient = {
    TransportKind: { stdio: 'stdio' },
    LanguageClient: class {
      constructor(id, name, server, client) {
        made.clients.push({ id, server, client });
      }
      start() {
        return Promise.resolve();
      }
      stop() {
        return Promise.resolve();
      }
    },
  };
  return { made, vscode, languageClient };
}

// Loads a fresh extension.js with `modules` in place of those it requires
// (the language client only when it starts the server); one given as null
// is not installed.
let stubs = {};
const resolve = Module._resolveFilename;
Module._resolveFilename = function (request, ...rest) {
  if (!(request in stubs)) return resolve.call(this, request, ...rest);
  if (stubs[request] === null) {
    throw Object.assign(new Error(`Cannot find module '${request}'`), { code: 'MODULE_NOT_FOUND' });
  }
  return `stub:${request}`;
};
function loadExtension(modules) {
  stubs = modules;
  for (const [name, exports] of Object.entries(modules)) {
    const id = `stub:${name}`;
    if (exports === null) delete require.cache[id];
    else require.cache[id] = { id, filename: id, loaded: true, exports };
  }
  const file = require.resolve(path.join(extensionDir, 'extension.js'));
  delete require.cache[file];
  return require(file);
}

function withServerOnPath(body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quendar-client-'));
  fs.writeFileSync(path.join(dir, korvel.serverFileName(process.platform)), '#!/bin/sh\n', { mode: 0o755 });
  const saved = process.env.PATH;
  process.env.PATH = dir;
  return Promise.resolve(body(dir)).finally(() => {
    process.env.PATH = saved;
    fs.rmSync(dir, { recursive: true, force: true });
  });
}

test('the server gets the settings at the start and follows the quendar section', () => withServerOnPath(async (dir) => {
  const { made, vscode, languageClient } = standIns({ mainSource: 'GAME.QND', options: '/L<>', encoding: 'cp850' });
  const extension = loadExtension({ vscode, 'vscode-languageclient/node': languageClient });
  await extension.activate({ extensionPath: '/nowhere', subscriptions: [] });
  assert.equal(made.clients.length, 1, made.lines.join('\n'));
  const { server, client } = made.clients[0];
  assert.deepEqual(server, { command: path.join(dir, korvel.serverFileName(process.platform)), args: [], transport: 'stdio' });
  assert.deepEqual(client.initializationOptions, { quendar: { mainSource: 'GAME.QND', options: '/L<>', encoding: 'cp850' } });
  assert.equal(client.synchronize.configurationSection, 'quendar');
  assert.deepEqual(client.documentSelector, [{ scheme: 'file', language: 'quendar' }]);
  await extension.deactivate();
}));

test('defaults: code page 437, every source a game', () => withServerOnPath(async () => {
  const { made, vscode, languageClient } = standIns({});
  const extension = loadExtension({ vscode, 'vscode-languageclient/node': languageClient });
  await extension.activate({ extensionPath: '/nowhere', subscriptions: [] });
  assert.deepEqual(made.clients[0].client.initializationOptions, { quendar: { mainSource: '', options: '', encoding: 'cp437' } });
  await extension.deactivate();
}));

test('without a server or a packed client the task is still offered', async () => {
  // Whether a server is on PATH, whether the client is packed, what the
  // Quendar output then says.
  const rows = [[false, true, /korvel-lsp not found/], [true, false, /not packed with this copy/]];
  for (const [server, packed, said] of rows) {
    const run = async () => {
      const { made, vscode, languageClient } = standIns({ options: '/D' }, '/work/WELL.QND');
      const extension = loadExtension({ vscode, 'vscode-languageclient/node': packed ? languageClient : null });
      await extension.activate({ extensionPath: '/nowhere', subscriptions: [] });
      assert.equal(made.clients.length, 0);
      assert.match(made.lines.join('\n'), said);
      const [task] = made.providers.korvel.provideTasks();
      assert.deepEqual([task.execution.process, task.execution.args, task.execution.options.cwd, task.matchers],
        ['korvel', ['WELL', '/D'], '/work', '$korvel']);
    };
    if (server) {
      await withServerOnPath(run);
    } else {
      const saved = process.env.PATH;
      process.env.PATH = '';
      await run().finally(() => (process.env.PATH = saved));
    }
  }
});

test('the korvel task: the main source first, a tasks.json entry its own, none without a source', () => {
  const { made, vscode, languageClient } = standIns({ mainSource: 'src/GAME.QND' }, '/work/OTHER.QND');
  const extension = loadExtension({ vscode, 'vscode-languageclient/node': languageClient });
  extension.activate({ extensionPath: '/nowhere', subscriptions: [] });
  const provider = made.providers.korvel;
  const [task] = provider.provideTasks();
  assert.deepEqual([task.name, task.execution.args, task.execution.options.cwd], ['GAME.QND', ['GAME'], '/work/src']);
  const resolved = provider.resolveTask({ definition: { type: 'korvel', file: '/games/WELL.QND', options: '+G' }, scope: 'workspace' });
  assert.deepEqual([resolved.execution.args, resolved.execution.options.cwd], [['WELL', '+G'], '/games']);

  const none = standIns({}, '/work/notes.txt');
  loadExtension({ vscode: none.vscode, 'vscode-languageclient/node': none.languageClient })
    .activate({ extensionPath: '/nowhere', subscriptions: [] });
  assert.deepEqual(none.made.providers.korvel.provideTasks(), []);
});
