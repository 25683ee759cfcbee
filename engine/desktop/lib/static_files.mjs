// Maps a request path onto a file of the console folder. Anything that would leave
// the folder, that is not a regular file, or whose type we do not serve is refused,
// so the engine never hands out its own sources or anything else on the disk.

import fs from 'node:fs/promises';
import path from 'node:path';

const CONTENT_TYPES = Object.freeze({
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.json': 'application/json; charset=utf-8',
});

// Decodes the path part of a raw request target; null when it cannot be decoded.
// The raw target is used on purpose: URL parsing would fold "/../" away before we
// could see that it was asked for.
export function requestPath(target) {
  const raw = target.split(/[?#]/, 1)[0];
  if (!raw.startsWith('/')) return null;
  try {
    const decoded = decodeURIComponent(raw);
    return decoded.includes('\0') ? null : decoded;
  } catch {
    return null;
  }
}

function isInside(folder, candidate) {
  const relative = path.relative(folder, candidate);
  return relative !== '' && relative !== '..' && !relative.startsWith('..' + path.sep)
    && !path.isAbsolute(relative);
}

// Resolves `urlPath` ("/" meaning index.html) inside `root`; returns
// { file, contentType } or null.
export async function resolveConsoleFile(root, urlPath) {
  const wanted = urlPath === '/' ? '/index.html' : urlPath;
  const contentType = CONTENT_TYPES[path.extname(wanted).toLowerCase()];
  if (!contentType) return null;
  const candidate = path.resolve(root, '.' + wanted);
  if (!isInside(root, candidate)) return null;
  try {
    // Follow links, then check again: a link inside the folder may point outside it.
    const [realRoot, realFile] = await Promise.all([fs.realpath(root), fs.realpath(candidate)]);
    if (!isInside(realRoot, realFile)) return null;
    const stat = await fs.stat(realFile);
    return stat.isFile() ? { file: realFile, contentType } : null;
  } catch {
    return null;
  }
}
