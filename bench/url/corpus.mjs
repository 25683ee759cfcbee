// Writes the benchmark corpus to stdout: one case per line, "input" or "input\tbase",
// a fixed mix of everyday addresses, relative references, IP literals, IDNA and failures.
const everyday = [
  'http://127.0.0.1:5173/', 'http://127.0.0.1:5173/#components', 'https://example.com/', 'https://www.example.com/a/b/c.html',
  'https://example.com/search?q=url+parser&lang=en#results', 'http://user:pass@example.com:8080/path/to/file.txt',
  'https://cdn.example.net/static/js/app.3f9a1c.js', 'https://api.example.org/v1/items/42?fields=name,price&limit=10',
  'ws://127.0.0.1:9000/socket', 'wss://chat.example.com/room/7', 'ftp://files.example.com/pub/readme',
  'file:///C:/Users/someone/Documents/report.pdf', 'file:///home/someone/notes.txt', 'mailto:someone@example.com',
  'data:text/plain;base64,SGVsbG8=', 'javascript:void(0)', 'kestrelon://install/abc-123', 'about:blank',
  'HTTP://EXAMPLE.COM/A/./B/../C', 'https://example.com/a%20b/%7Euser/?x=%E2%9C%93', 'http://[2001:db8::1]:8443/x',
  'http://192.168.0.1/', 'http://0x7f.1/', 'https://münchen.example/straße', 'https://日本.example/パス',
  'http://example.com/path with spaces/?q=a b#frag ment', '  https://example.com/\t\n', 'http://a:65536/', 'http://[::1/',
  'not a url', 'https://xn--mnchen-3ya.example/',
];
const relatives = [
  ['../up/one?x=1', 'https://example.com/a/b/c'], ['/root', 'https://example.com/a/b'], ['#frag', 'http://127.0.0.1:5173/'],
  ['//other.example/x', 'https://example.com/'], ['img/logo.png', 'https://example.com/site/index.html'],
  ['?page=2', 'https://example.com/list?page=1'], ['C:/x', 'file:///D:/dir/f'],
];
const lines = [];
for (let i = 0; i < 20; ++i) {
  for (const input of everyday) lines.push(input.replaceAll('\t', '%09').replaceAll('\n', '%0A'));
  for (const [input, base] of relatives) lines.push(`${input}\t${base}`);
}
process.stdout.write(lines.join('\n') + '\n');
