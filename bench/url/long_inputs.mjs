// Writes the long inputs to stdout, one case per line: "name<TAB>characters<TAB>input".
// Each kind grows to 50k, 100k, 200k and 400k characters: a domain of many short
// labels beyond ASCII, a plain path, a path with text to percent-encode, a query and a
// fragment.
const sizes = [50_000, 100_000, 200_000, 400_000];
const kinds = {
  'domain beyond ASCII': (n) => `https://${grow('bücher.', n)}example/`,
  'path': (n) => `https://example.com/${grow('segment-1/', n)}`,
  'path to encode': (n) => `https://example.com/${grow('a b/ü^/', n)}`,
  'query': (n) => `https://example.com/?${grow('key=value&', n)}`,
  'fragment': (n) => `https://example.com/#${grow('section-1.', n)}`,
};
function grow(unit, n) {
  return unit.repeat(Math.ceil(n / unit.length)).slice(0, n);
}
const lines = [];
for (const [name, make] of Object.entries(kinds)) {
  for (const size of sizes) lines.push(`${name}\t${size}\t${make(size)}`);
}
process.stdout.write(lines.join('\n') + '\n');
