// The engine's side of the desktop channel: JSON lines on standard output, each
// tagged with the protocol, and request lines {"id","link","op"} on standard input.

export const PROTOCOL = 'kestrelon.desktop/v1';

// Members in sorted order and no whitespace, like the shell's own writer.
export function formatMessage(fields) {
  const sorted = Object.fromEntries(Object.entries({ ...fields, protocol: PROTOCOL })
    .sort(([a], [b]) => (a < b ? -1 : 1)));
  return JSON.stringify(sorted) + '\n';
}

export const readyMessage = (origin) => formatMessage({ kind: 'ready', origin });
export const failureMessage = (code) => formatMessage({ kind: 'failed', code });
export const replyMessage = (id, result) => formatMessage(result.ok
  ? { kind: 'reply', id, ok: true }
  : { kind: 'reply', id, ok: false, code: result.code });

// Parses one input line into a request, or returns { ignored: reason }.
export function parseRequest(line) {
  let value;
  try {
    value = JSON.parse(line);
  } catch {
    return { ignored: 'a line that is not JSON' };
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    return { ignored: 'a JSON value that is not an object' };
  }
  if (!Number.isSafeInteger(value.id) || value.id < 0) {
    return { ignored: 'a request without a non-negative integer id' };
  }
  return { id: value.id, op: value.op, link: value.link ?? null };
}

// Calls onLine for each "\n"-terminated line of `stream` (a trailing "\r" removed),
// and onEnd once the stream closes; an unterminated last line still counts.
export function readLines(stream, onLine, onEnd) {
  let pending = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    pending += chunk;
    let newline;
    while ((newline = pending.indexOf('\n')) !== -1) {
      const line = pending.slice(0, newline).replace(/\r$/, '');
      pending = pending.slice(newline + 1);
      onLine(line);
    }
  });
  stream.on('end', () => {
    if (pending !== '') onLine(pending.replace(/\r$/, ''));
    pending = '';
    onEnd();
  });
}
