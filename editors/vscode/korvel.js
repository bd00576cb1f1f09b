// What the extension decides without VS Code: where the language server is,
// what settings it is given, and how the korvel task runs. extension.js
// hands in the settings and the file system; node's test runner calls these
// directly.
'use strict';

const fs = require('fs');
const path = require('path');

/** The server's file name on `platform` (a value of process.platform). */
function serverFileName(platform) {
  return platform === 'win32' ? 'korvel-lsp.exe' : 'korvel-lsp';
}

/** Whether `file` is a file that can be started (on Windows: that exists). */
function isProgram(file, platform) {
  try {
    if (!fs.statSync(file).isFile()) return false;
    if (platform !== 'win32') fs.accessSync(file, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

/**
 * The server to start: the one packed beside the extension first (a
 * platform-specific .vsix holds it, and it matches the extension's version),
 * then `quendar.server.path` (absolute, or relative to the first workspace
 * folder), then the first one on PATH. Returns {command, origin} with origin
 * 'extension', 'setting' or 'PATH', or {command: null, tried} with the
 * places looked at, for the message. `isProgramAt` stands in for isProgram.
 */
function findServer({ extensionDir, configuredPath, workspaceDir, pathEnv, platform, isProgramAt = isProgram }) {
  const paths = platform === 'win32' ? path.win32 : path.posix;
  const name = serverFileName(platform);
  const tried = [];
  const found = (command, origin) => {
    tried.push(command);
    return isProgramAt(command, platform) ? { command, origin } : null;
  };
  let server = found(paths.join(extensionDir, name), 'extension');
  if (server) return server;
  if (configuredPath) {
    const configured = paths.isAbsolute(configuredPath) || !workspaceDir ?
      configuredPath : paths.join(workspaceDir, configuredPath);
    server = found(configured, 'setting');
    if (server) return server;
  }
  for (const folder of (pathEnv || '').split(paths.delimiter)) {
    // An empty or relative entry of PATH names a folder relative to
    // wherever the editor happens to be, and the client starts the server in
    // the workspace folder, so a program found so could be the workspace's
    // own: left out.
    if (!folder || !paths.isAbsolute(folder)) continue;
    server = found(paths.join(folder, name), 'PATH');
    if (server) return server;
  }
  return { command: null, tried };
}

/**
 * The settings the server reads, as it gets them at the start
 * (initializationOptions) and after each change (the `settings` of
 * workspace/didChangeConfiguration): `get(name, default)` reads one of the
 * `quendar` section.
 */
function serverSettings(get) {
  return {
    quendar: {
      mainSource: get('mainSource', ''),
      options: get('options', ''),
      encoding: get('encoding', 'cp437'),
    },
  };
}

/** The option words of `quendar.options`, as KORVEL takes them one by one. */
function optionWords(options) {
  return (options || '').split(/\s+/).filter((word) => word !== '');
}

/**
 * How the korvel task numbers `source` (a path): KORVEL runs in the
 * source's folder with its name (a slash would start an option word there),
 * without the extension where it is the default .QND, and the options after.
 */
function korvelRun(source, options, platform) {
  const paths = platform === 'win32' ? path.win32 : path.posix;
  const parsed = paths.parse(source);
  const name = isSource(parsed.base) ? parsed.name : parsed.base;
  return { command: 'korvel', args: [name, ...optionWords(options)], cwd: parsed.dir };
}

/** Whether `file` names a game source, whatever the letter case. */
function isSource(file) {
  return /\.qnd$/i.test(file);
}

module.exports = { serverFileName, isProgram, findServer, serverSettings, optionWords, korvelRun, isSource };
