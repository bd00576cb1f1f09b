// The Quendar extension: starts korvel-lsp for the game sources and offers
// the korvel task. Without a server the grammar, the task and its problem
// matcher still work.
'use strict';

const path = require('path');
const vscode = require('vscode');
const korvel = require('./korvel');

let client = null;
let output = null;

function settings() {
  const section = vscode.workspace.getConfiguration('quendar');
  return korvel.serverSettings((name, fallback) => section.get(name, fallback));
}

function workspaceDir() {
  const folders = vscode.workspace.workspaceFolders;
  return folders && folders.length > 0 ? folders[0].uri.fsPath : undefined;
}

async function startServer(context) {
  const found = korvel.findServer({
    extensionDir: context.extensionPath,
    configuredPath: vscode.workspace.getConfiguration('quendar').get('server.path', ''),
    workspaceDir: workspaceDir(),
    pathEnv: process.env.PATH,
    platform: process.platform,
  });
  if (!found.command) {
    output.appendLine(`korvel-lsp not found (looked for ${found.tried.join(', ')}): ` +
      'no diagnostics while typing; the korvel task and its problem matcher still report.');
    return;
  }
  let languageClient;
  try {
    // An unpacked copy of the extension (the packages' share/quendar/vscode)
    // has no node_modules: it keeps the grammar and the task.
    languageClient = require('vscode-languageclient/node');
  } catch (error) {
    output.appendLine(`The language client is not packed with this copy of the extension (${error.message}): ` +
      'install the .vsix for diagnostics while typing.');
    return;
  }
  output.appendLine(`Starting ${found.command} (found ${found.origin === 'PATH' ? 'on PATH' :
    found.origin === 'setting' ? 'at quendar.server.path' : 'beside the extension'}).`);
  client = new languageClient.LanguageClient('quendar', 'Quendar (korvel-lsp)',
    { command: found.command, args: [], transport: languageClient.TransportKind.stdio },
    {
      documentSelector: [{ scheme: 'file', language: 'quendar' }],
      initializationOptions: settings(),
      synchronize: {
        configurationSection: 'quendar',
        fileEvents: vscode.workspace.createFileSystemWatcher('**/*.[qQ][nN][dD]'),
      },
      outputChannel: output,
    });
  try {
    await client.start();
  } catch (error) {
    output.appendLine(`${found.command} did not start: ${error.message}`);
    client = null;
  }
}

async function stopServer() {
  if (client) {
    const stopping = client;
    client = null;
    await stopping.stop();
  }
}

// The task of type korvel: the main source when quendar.mainSource names
// one, else the source in the active editor; a tasks.json entry may name its
// own `file` and `options`.
function sourceFor(definition) {
  const named = definition.file || vscode.workspace.getConfiguration('quendar').get('mainSource', '');
  if (named) {
    const base = workspaceDir();
    return path.isAbsolute(named) || !base ? named : path.join(base, named);
  }
  const editor = vscode.window.activeTextEditor;
  if (editor && editor.document.uri.scheme === 'file' && korvel.isSource(editor.document.fileName)) {
    return editor.document.fileName;
  }
  return null;
}

function korvelTask(definition, scope) {
  const source = sourceFor(definition);
  if (!source) return undefined;
  const options = definition.options !== undefined ? definition.options :
    vscode.workspace.getConfiguration('quendar').get('options', '');
  const run = korvel.korvelRun(source, options, process.platform);
  const task = new vscode.Task(definition, scope || vscode.TaskScope.Workspace, path.basename(source),
    'korvel', new vscode.ProcessExecution(run.command, run.args, { cwd: run.cwd }), '$korvel');
  task.group = vscode.TaskGroup.Build;
  return task;
}

async function activate(context) {
  output = vscode.window.createOutputChannel('Quendar');
  context.subscriptions.push(output);
  context.subscriptions.push(vscode.tasks.registerTaskProvider('korvel', {
    provideTasks: () => {
      const task = korvelTask({ type: 'korvel' });
      return task ? [task] : [];
    },
    resolveTask: (task) => korvelTask(task.definition, task.scope),
  }));
  context.subscriptions.push(vscode.workspace.onDidChangeConfiguration(async (event) => {
    if (event.affectsConfiguration('quendar.server.path')) {
      await stopServer();
      await startServer(context);
    }
  }));
  await startServer(context);
}

function deactivate() {
  return stopServer();
}

module.exports = { activate, deactivate };
