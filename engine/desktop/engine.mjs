// Development engine: serves the local console on 127.0.0.1 and answers the
// shell's requests, so the shell runs out of the box. It installs and removes
// nothing; the product's engine replaces this file in a release.
//
//   node desktop/engine.mjs                 serve the console, talk to the shell
//   node desktop/engine.mjs remove-suite    nothing to remove; exits 0

import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { failureMessage, parseRequest, readLines, readyMessage, replyMessage } from './lib/channel.mjs';
import { startConsoleServer } from './lib/console_server.mjs';
import { profileSummary, readDesktopProfile } from './lib/desktop_profile.mjs';
import { installLinkId } from './lib/install_link.mjs';
import { createSuiteState } from './lib/suite_state.mjs';

const ENGINE_VERSION = '0.2.2-dev';
const here = path.dirname(fileURLToPath(import.meta.url));

// Standard error goes to the shell's engine.log; standard output is the channel.
function note(text) {
  process.stderr.write(`[${new Date().toISOString()}] dev engine: ${text}\n`);
}

function exitWhenFlushed(code) {
  process.stdout.write('', () => process.exit(code));
}

// A shell that went away closes our output; there is nobody left to serve.
process.stdout.on('error', (error) => {
  note(`standard output failed (${error.code || error.message}); exiting`);
  process.exit(0);
});

const args = process.argv.slice(2);
if (args[0] === 'remove-suite') {
  note('remove-suite: the development engine has no installed suite; nothing was removed');
  process.exit(0);
}
if (args.length > 0) note(`ignoring unexpected arguments ${JSON.stringify(args)}`);

const profile = profileSummary(readDesktopProfile(process.env, note));
const suite = createSuiteState();

function handleRequest(request) {
  switch (request.op) {
    case 'shutdown':
      return { ok: true, then: 'exit' };
    case 'deep-link': {
      const id = installLinkId(request.link);
      if (id === null) return { ok: false, code: 'KESTRELON_INSTALL_LINK_INVALID' };
      suite.recordInstallRequest(id, request.link);
      note(`installation request for ${id}`);
      return { ok: true };
    }
    default:
      return { ok: false, code: 'KESTRELON_ENGINE_OP_UNKNOWN' };
  }
}

let server;
try {
  server = await startConsoleServer({
    consoleRoot: path.join(here, 'console'),
    state: () => ({ ...suite.snapshot(), engineVersion: ENGINE_VERSION, profile,
      runtime: { node: process.version, platform: process.platform } }),
    note,
  });
} catch (error) {
  note(`cannot listen on 127.0.0.1: ${error.message}`);
  process.stdout.write(failureMessage('KESTRELON_ENGINE_LISTEN_FAILED'), () => process.exit(1));
}

if (server) {
  const origin = `http://127.0.0.1:${server.address().port}/`;
  note(`serving the console at ${origin} (channel ${profile.channel ?? 'unknown'})`);
  process.stdout.write(readyMessage(origin));

  readLines(process.stdin, (line) => {
    if (line.trim() === '') return;
    const request = parseRequest(line);
    if (request.ignored) {
      note(`ignoring ${request.ignored}`);
      return;
    }
    const result = handleRequest(request);
    if (!result.ok) note(`request ${request.id} (${JSON.stringify(request.op)}) refused: ${result.code}`);
    process.stdout.write(replyMessage(request.id, result));
    if (result.then === 'exit') {
      note('shutdown requested; stopping');
      server.closeAllConnections();
      server.close();
      exitWhenFlushed(0);
    }
  }, () => {
    note('standard input closed; stopping');
    server.closeAllConnections();
    server.close();
    exitWhenFlushed(0);
  });
}
