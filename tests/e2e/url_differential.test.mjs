// Differential check of our URL parser (through tools/url-inspect) against Node's URL:
// hand-picked cases plus a seeded random corpus must agree on success and on every getter.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';

const buildDir = process.env.KESTRELON_BUILD_DIR;
if (!buildDir) throw new Error('KESTRELON_BUILD_DIR is not set');
const inspect = path.join(buildDir, 'tools', 'url-inspect');
if (!existsSync(inspect)) throw new Error(`${inspect} is missing; build the url-inspect target`);

// Inputs where Node's URL differs from the Standard, each group with its reason.
// Key: the input, or input + " @ " + base.
// Node accepts a relative reference that holds a '#' against a base with an opaque path
// ("g#x" against "sc:opaque" gives "sc:opaque/g#x"); the Standard refuses every such
// reference that does not start with '#'.
const opaqueBaseWithHash = [
  "g#x @ sc:opaque", "../x#f @ about:blank", "c|?# @ sc:opaque", "///x?##% @ sc:opaque",
  "g?y#s/a/.%2E# @ about:blank", "/g/a/../b?a=1#ü @ sc:opaque", "w#s:/\\127.0.0.1 @ about:blank",
  "%2e%2e/x#x @ sc:opaque", "../a/é./b#x @ sc:opaque", "../#g#% @ about:blank", "//@h/#% @ about:blank",
  "\\\\h\\x?# @ sc:opaque", "/g?a b'c\"<>#xé @ about:blank", "\\\\h\\x#a b`<> @ sc:opaque", "g?y#s/a b @ sc:opaque",
  "\\g#/# @ about:blank", ".## @ sc:opaque", "1http:\\/?ab--c/..# @ about:blank", "//@h/#% @ sc:opaque",
  "::////a.b.c:8a/a\u0000]b?# @ about:blank", "..?## @ sc:opaque", "\\\\h\\x# @ about:blank",
  "FILE//[::1\\a\\b?# @ sc:opaque", "c|?@%zz## @ sc:opaque", ".#a b`<> @ about:blank", "//g#% @ sc:opaque",
  "%2e%2e/x## @ sc:opaque", "ftp\n//ü:é@0x/a/../b#a b`<> @ sc:opaque", "c|?`{}# @ about:blank", ".#ü @ about:blank",
  "\\g/a/.é./b#% @ sc:opaque", "\\@g## @ sc:opaque", "/g?ü##ü @ about:blank", "../g?%zz## @ about:blank",
  "../g/a%zz#ü @ sc:opaque", "//@h//a%zz# @ sc:opaque", "//h:80/x?### @ about:blank", "%file:g#x @ sc:opaque",
  "/g#a b`<> @ about:blank", "\\g#ü @ sc:opaque", "https//％:65535/C:/x#x @ about:blank", "///x#% @ about:blank",
  "g?y#s/.//\rp @ sc:opaque", "g?y#s?a=1 @ sc:opaque", "//g/😀## @ about:blank", "g?y#s/c|/x?### @ sc:opaque",
  "//@h#/?# @ about:blank", ".[.#ü @ about:blank", "g?y#s#% @ about:blank", "./g#a b`<> @ about:blank",
  "?y/a/b?## @ sc:opaque", "../../../g/a\u0000b?a b'c\"<># @ about:blank", "/g#ü @ sc:opaque", "@//g# @ about:blank",
  "//h:80/x?%zz# @ sc:opaque", "../a/b#a b`<> @ about:blank", "g?y#s/😀?`{}#% @ about:blank", "./g?# @ about:blank",
  "../../../g#x @ sc:opaque", "/g/C:/x?\\ü## @ about:blank", "/..#% @ sc:opaque", "g?y#\\s/. @ about:blank",
  ".@/g# @ sc:opaque", "g?y#s#?# @ sc:opaque", "/g/a/b?# @ about:blank", ".?#@ @ about:blank",
  "/.?a b'c\"<>#ü @ sc:opaque", "b%lob:///ß.de:21/.?ü#ü @ about:blank", "../g/c|/x## @ sc:opaque",
  "//g?# @ about:blank", "g?`{}# @ about:blank", "//@h/?#ü? @ sc:opaque", "/g#ü @ about:blank", "g?y#s @ sc:opaque",
  ".]/gC|# @ sc:opaque", "\\\\h\\x。?`{}#a b`<> @ sc:opaque", "/g?%zz# @ sc:opaque", "?y?%zz#a b`<> @ sc:opaque",
  "/a%zz[#ü @ about:blank", "../g/^{}`|?# @ sc:opaque", "h。ttp:g#% @ about:blank", "//h:80/x?# @ sc:opaque",
  ":/\\foo.09:65536/ü## @ about:blank", "../C:/x# @ about:blank", "%2e%2e/x?## @ about:blank",
  "//@h#/## @ sc:opaque", "//@h/?%zz#% @ about:blank", "//@h/# @ about:blank", "//h:80/x#a b`<> @ about:blank",
  "///x?a b'c\"<>## @ about:blank", "//@h//^{}`|#% @ about:blank", ".?a=1##a b`<> @ sc:opaque",
  "\\\\h\\x/^{}`|#x @ sc:opaque", "data//a.b.c/ü#ü @ sc:opaque", "]?y#x @ about:blank",
  "\\\\h\\x/..//?ü## @ about:blank", "c|/a\u0000b## @ about:blank",
];
// Node leaves a non-special URL's path empty when a final ".." removes its only segment
// ("foo://h/.." gives "foo://h"); the Standard appends an empty segment ("foo://h/").
const emptiedNonSpecialPath = [
  "foo://h/..", "foo:/..", "foo://h/%2e%2E", "a1.b-c:/%2e/.. @ foo://host/p/q", "mailt\to://xn--/..",
];
// Node does not apply the bidi rule that the Standard's domain to ASCII turns on
// (CheckBidi): a label mixing left-to-right letters with right-to-left ones, or one
// starting with an Arabic digit, is refused by the Standard and accepted by Node.
const bidiRuleBroken = [
  'http://\u0665/', 'http://a\u061b.com/', 'http://1\u0697/', 'http://-\u063a/', 'http://\u30d4\ufeaf/',
];
// Node 20 predates these changes to the Standard and to UTS 46, which it follows for
// domains.
// "^" (U+005E) joined the path percent-encode set: "foo://host/^" is "foo://host/%5E" for
// special and non-special schemes alike; Node leaves it as it is.
const caretInPath = [
  "http://a/ü/ /^{}`|", "foo://host/^", "http://h/a^b?^#^", "javascript:///0x100.1/^{}`|", "foo:/\n@%zz/^{}`|",
  "file:////1.2.3:443/^{}`|##", "blob:////LOC ALHOST/^{}`|", "file//u s:p^@münchen.de @ file:///C:/dir/file",
  "foo://a.b.c:21/^{}`| ", "mailto:/\\1.2.3/^{}`|?a=1", "a1.b-c:/u s:p^@%2e", "javascript:///127.0.0.1/^{}`|?#x",
  "c|/^{}`|# @ https://127.0.0.1:5173/console/x", "mailto:////a^b/a/../b?a b'c\"<>#%", "javascript:/a^b/^{}`|?a=1##",
  "file:@///u s:p^@a b/a/../b?`{}", "./^{}`|?a b'c\"<> @ file:///C:/dir/file", "HTTP:localho\rst/^{}`|",
  "data:////u s:p^@1.2.3.4.5C|", "https:/\\العربية/^{}`|", "file:///0x/^{}`|", "mailto:/\\08.1/^{}`|##",
  "./g\\/^{}`| @ foo://host/p/q", "javascript:////u s:\tp^@[:::]/C:/x", "foo:/@]127.1/^{}`|",
  "mailto:/\\-a-:21/^{é}`|?", "wss:////user@-a-:/^{}`|?ü", "wss:\\é/0.0.0.0/^{}`|", "foo://EXAMPLE.com/^{}`|",
  "foo:///u s:p^@a b/😀", "foo:////u s:p^@a b/.//p", "wss:münchen.de/^{}`|?ü#", "data:////u:p@a^b",
  "file:/u s:p^@ex%C3%A4mple:65536/C:/x?#", "a1.b-c:///@[0:0::0:0]/^{}`|", "blob:/a^b/a/.%2E?",
  "file:///example.com/^{}`|", "http:/127.0.0.1/^\r{}`|", ":/u s:p^@0x100.1/😀?%zz @ file://server/share/x",
  "https:/ℕ/^{}`|#%", "foo:///a^b:?a=1", "a1.b-c:///u s:p^@ a..b:5173/c|/x", "//@h//^{}`| @ ws://h:81/x?y#z",
  "HTTP:\\\\[::ffff:1.2.3.4]/^{}`|", "javascript:/xn--zca.de/^{}`|", "ftp:/\\-a-:0/^{}`|",
  " wss:\\/Ａ.com/^{}`|?%zz\u0001", "javascript:/\\xn--/^{}`|#%", "HTTP:\\/日本.jp/^{}`|##",
  "../g/^{}`| @ http://a/b/c/d;p?q", "HTTP//@a..b/。^{}`| @ file:///C:/dir/file", "data:/[::1]/^{}`|",
  "web+x:/\\u s:p^@a.b.c/a/../b", "foo:////u s:p^@[1#::]/a b?#a b`<>", "data:/\\%40@a^\tb:6553。6C|#%",
  "FILE:faß.ExAmPlE/^{}`|?#", "./^{}`|?`{} @ foo:/p/q", "file:localhost:5173/^{}`|?a=1", "ws:/127.1/^{}`|?",
  "./^{}`|## @ ws://h:81/x?y#z", "data:////u s:p^@0x/a\u0000b", "FILE:u s:p^@0x7f.1:65536/%2e/",
  " FILE:////u s:p^@Ａ.\rcom/C:/x?##a b`<>\u0001", "web+x:///.u s:p^@[::1/😀",
  "data//u s:p^@[::1:51é73? @ file:///C:/dir/file", "web+x:/\\u:/@faß.ExAmPlE/^{}`|", "data://münchen.d/e/^{}`|",
  "FILE:///u s:p^@日本.jp/^{}`|?#", "//g/^{}`| @ http://a/b/c/d;p?q", "ws:/\\a\u00ad/^{}`|", " foo:/a^b:00080\u0001",
  "javascript:///a^bC|", "b\\lob:u s:p^@-a-:65535#x @ https://127.0.0.1:5173/console/x", "HTTP://ℕ/^{}`|#ü",
  "javascript:///a^b", "\\\\h\\x/^{}\t`| @ foo:/p/q",
];
// An opaque path's space right before "?" or "#" is written "%20", so the path never ends in
// a space that a serialisation without its query or fragment would lose; Node keeps it raw.
const opaquePathSpace = [
  "foo:opaque path ?q#f", "a: b ?x", "non-special:opaque  ?hi", "non-special:opaque  #hi",
];
// In a domain beyond ASCII, an "xn--" label must decode to something that is not ASCII
// alone and does not start "xn--" again (UTS 46 since Unicode 15.1); Node lets both through.
const aceLabelDecodesBadly = ["http://ü.xn--abc-/", "http://ü.xn--xn---3ra/"];
// An ASCII domain is only lower-cased, whatever its "xn--" labels hold (the Standard's
// domain to ASCII since June 2026, and the WPT cases "http://a.b.c.xn--pokxncvks",
// "https://xn--/", "file://xn--/p" that now parse); Node 20 still puts such a domain
// through UTS 46 and refuses labels that are no valid Punycode or decode to what UTS 46
// maps or forbids.
const asciiAceLabels = [
  'http://xn--a/', 'http://a.xn--/', 'http://xn--/', 'http://xn--8i7caa/', 'http://xn--1ug.example/',
  'http://a.b.c.xn--pokxncvks', 'http://10.0.0.XN--pokxncvks', 'https://xn--/', 'https://%78%6e--/', 'file://xn--/p',
  "wss:xn--:80##", "wss://xn--/a/./b\n?a=1#% @ sc:opaque", "HTTP:////xn--/%2e/?a=1", "https:////xn--/%2e/",
  "http:\\\\.:p@xn--:65535/a/.%2E#%", "wss:\t\\\\xn--? ü#x", "https:/@xn--#a b`<>:", "ws:\\\\xn--/a/b?ü",
  "ftp:/\\xn--:?a b'c\"<>", "ws:////xn--/😀##", "HTTP:///xn--\\a\\b", "FILE:\\\\xn--/a//b",
  "file:/\\xn--/😀?a b'c\"<>", "wss:\\/xn--:5173/a\u0000b", "https:/\\u::p@xn--?#", "FILE:/\\xn--/a/../b",
  "ftp:///ü:é@xn--/a/b?a=1#ü", "https:///xn--\\a\\b#%", "ftp:/%40@x\tn--?a=1#x", "wss:\\/xn--/%2E%2e/x",
  "ftp:\\\\xn--#a b`<>", "https::p@xn--/C:/x?a=1",
];
// UTS 46 maps U+1E9E (capital sharp s) to "ß" since Unicode 15.1 ("xn--zca"); Node maps it
// to "ss" as before.
const capitalSharpS = ["http://ẞ.de/"];
const nodeDeviations = new Map([
  ...bidiRuleBroken.map((key) => [key, 'Node skips the bidi rule (CheckBidi) for right-to-left labels']),
  ...opaqueBaseWithHash.map((key) => [key, 'Node accepts a "#"-holding relative reference against an opaque-path base']),
  ...emptiedNonSpecialPath.map((key) => [key, 'Node drops the empty segment a final ".." leaves in a non-special path']),
  ...caretInPath.map((key) => [key, 'Node leaves "^" unencoded in a path']),
  ...opaquePathSpace.map((key) => [key, 'Node keeps the space before an opaque path\'s "?" or "#" raw']),
  ...aceLabelDecodesBadly.map((key) => [key, 'Node accepts "xn--" labels that decode to ASCII alone or to "xn--…"']),
  ...asciiAceLabels.map((key) => [key, 'Node 20 refuses an ASCII domain whose "xn--" labels are no valid IDNA']),
  ...capitalSharpS.map((key) => [key, 'Node maps U+1E9E to "ss" (UTS 46 before Unicode 15.1)']),
]);

const handPicked = [
  // The engine's ready-origin table.
  'http://127.0.0.1:5173', 'http://localhost:5173/', 'http://127.0.0.1/', 'http://127.0.0.1:80/',
  'http://127.0.0.1:5173/console', 'http://127.0.0.1:5173/?a=1', 'https://127.0.0.1:5173/', 'http://127.1:5173/',
  // IPv4 forms.
  'http://0x7f.1/', 'http://0177.0.0.1/', 'http://127.0.0.1./', 'http://2130706433/', 'http://0x7F000001/',
  'http://4294967295/', 'http://4294967296/', 'http://1.2.3.4.5/', 'http://1.2.3.4.5./', 'http://foo.09/',
  'http://foo.0x/', 'http://0x/', 'http://00/', 'http://256.0.0.1/', 'http://1.256.0.0/', 'http://1.0.65536/',
  'http://1.0.65535/', 'http://09.1/', 'http://0..0x300/', 'http://1..2/', 'http://.1/', 'http://1./',
  'http://999999999999999999999/', 'http://0xffffffff1/', 'http://foo.1.2.3/', 'http://1.2.3.foo/',
  // IPv6.
  'http://[::1]/', 'http://[0:0:0:0:0:0:0:1]/', 'http://[1:0:0:2:0:0:0:3]/', 'http://[1:0:0:0:2:0:0:3]/',
  'http://[::ffff:127.0.0.1]/', 'http://[::127.0.0.1.]/', 'http://[1::2::3]/', 'http://[1:2:3:4:5:6:7:8:9]/',
  'http://[::1/', 'http://[:1]/', 'http://[1:]/', 'http://[FFFF::]/', 'http://[::]:8080/', 'http://[1:2:3:4:5:6:1.2.3.4]/',
  'http://[1:2:3:4:5:6:7:1.2.3.4]/', 'http://[::01.2.3.4]/', 'http://[::1.2.3.256]/', 'http://[12345::]/', 'foo://[::1]/',
  'foo://[x]/', 'http://[]/',
  // Domains.
  'http://EXAMPLE.com/', 'http://ex%41mple.com/', 'http://%zz/', 'http://a%/', 'http://a b/', 'http://a<b/',
  'http://a^b/', 'http://a|b/', 'http://ß.de/', 'http://faß.ExAmPlE/', 'http://日本.jp/', 'http://xn--a/',
  'http://xn--zca.de/', 'http://XN--ZCA.de/', 'http://a\u200db/', 'http://\u0627\u0644\u0639\u0631\u0628\u064a\u0629/',
  'http://ab--c/', 'http://-a-/', 'http://a..b/', 'http://%C2%AD/', 'http://\u00ad/', 'http://\uff21.com/',
  'http://\uff05/', 'http://%ef%bc%85/', 'http://a%00b/', 'http://\ufeffa/', 'http://a\u3002b/', 'http://%E2%80%8B/',
  // Ports, credentials, empty hosts.
  'http://a:80/', 'https://a:443/', 'ws://a:80/', 'wss://a:443/', 'ftp://a:21/', 'http://a:0080/', 'http://a:65535/',
  'http://a:65536/', 'http://a:99999999999999/', 'http://a:8a/', 'http://a:/', 'http://:80/', 'http://@/', 'http://a@/',
  'http://u:p@a/', 'http://u:@a/', 'http://:p@a/', 'http://a@b@c/', 'http://u s:p^@a/', 'http://%40@a/', 'http:/', 'http://',
  'http:a', 'http:\\\\a\\b', 'http:/\\/\\a', 'foo://', 'foo://@', 'foo://u@/', 'foo://a:99999/', 'foo://a b/', 'foo://a%zz/',
  'foo://ü/', 'foo:// /', 'foo://h:0/', 'foo://h:/', 'foo://h:080/', 'http://xn--ls8h/', 'http://XN--LS8H/',
  'http://a.xn--/', 'http://xn--/', 'http://xn--zca.xn--zca/', 'http://xn--ZCA.de/', 'http://\u00c0.com/', 'http://A\u0300.com/',
  // Paths and dot segments.
  'http://a/b/./c/../d', 'http://a/%2e/b/%2E%2e/c', 'http://a/b/..', 'http://a/b/.', 'http://a/..', 'http://a/b//c',
  'http://a/ü/ /^{}`|', 'http://a/b?c d\'e"f#g h`i', 'foo://a/b?c\'d', 'http://a\\b\\..\\c', 'foo://a\\b\\..\\c',
  'foo:/a/../..//b', 'foo:/.//b', 'foo://a/.//b', 'web+demo:/.//not-a-host/', 'foo:', 'foo:opaque path ?q#f',
  'a: b ?x', 'javascript:alert(1)', 'mailto:a@b.c', 'data:text/plain,hi there', 'blob:https://a.b/c',
  'blob:http://127.0.0.1:5173/x', 'blob:file:///x', 'blob:foo://a/', 'blob:', 'about:blank#x',
  // File URLs and Windows drive letters.
  'file:///C:/a/../..', 'file:///C|/x', 'file://C:/x', 'file:C:/x', 'file:/C|/x', 'file://localhost/x', 'file://LOCALHOST/x',
  'file://example.net/C:/', 'file://host/share', 'file:///', 'file:', 'file://', 'file:\\\\server\\share', 'file://1.2.3/x',
  'file://[::1]/x', 'file://a%zz/', 'file:///c:/../..', 'file://%41:/x', 'FILE:///x?q#f', 'file://h:80/x', 'file://u@h/x',
  'file://C|/x', 'file:///C:', 'file:c:\\x', 'file:////x', 'file://\\x', 'file:/.//x', 'file://h/C:/..', 'file://h/./C:',
  // Preprocessing.
  '  http://a/  ', '\u0000\u001fhttp://a/\u0001', 'ht\ttp://a\n/b\r/c', 'http://a/\u00a0', ' \t ', '',
  // Relative against bases.
  ['', 'http://a/b/c?q#f'], ['g', 'http://a/b/c/d;p?q'], ['./g', 'http://a/b/c/d;p?q'], ['../g', 'http://a/b/c/d;p?q'],
  ['../../../../g', 'http://a/b/c/d;p?q'], ['/./g', 'http://a/b/c/d;p?q'], ['//g', 'http://a/b/c/d;p?q'],
  ['?y', 'http://a/b/c/d;p?q'], ['#s', 'http://a/b/c/d;p?q'], ['g?y#s', 'http://a/b/c/d;p?q'], ['\\g', 'http://a/b/c'],
  ['http:g', 'http://a/b/c'], ['https:g', 'http://a/b/c'], ['http:/g', 'http://a/b/c'], ['x', 'about:blank'],
  ['#x', 'about:blank'], ['#x', 'sc:opaque?q'], ['?x', 'sc:opaque'], ['x', 'foo://h/p/q'], ['//x', 'foo://h/p'],
  ['..', 'foo:/a/b'], ['C:/x', 'file:///D:/dir/f'], ['c|', 'file:///D:/dir/f'], ['x', 'file:///D:/dir/f'],
  ['/x', 'file:///D:/dir/f'], ['//h/x', 'file:///D:/dir/f'], ['..', 'file:///C:'], ['?q', 'file://h/p'], ['', 'file://h/p?q#f'],
  ['x', 'file://server/share/f'], ['file:x', 'file:///a/b'], ['file:?q', 'file:///a/b'], ['/', 'https://127.0.0.1:5173/a'],
  ['http://127.0.0.1:5173/#components', 'http://127.0.0.1:5173/'], ['x', 'not a url'],
  // Where Node deviates (listed below).
  ['g#x', 'sc:opaque'], ['../x#f', 'about:blank'], 'foo://h/..', 'foo:/..', 'foo://h/%2e%2E',
  'http://\u0665/', 'http://a\u061b.com/', 'http://1\u0697/', 'http://-\u063a/', 'http://\u30d4\ufeaf/',
  // Right-to-left labels that keep the bidi rule.
  'http://\u05d0\u05d1.com/', 'http://\u0627\u0661/', 'http://\u05d0-\u05d1.\u05d2/',
  // Where Node 20 predates today's Standard (listed below).
  'foo://host/^', 'http://h/a^b?^#^', 'non-special:opaque  ?hi', 'non-special:opaque  #hi',
  'http://xn--8i7caa/', 'http://xn--1ug.example/', 'http://\u00fc.xn--abc-/', 'http://\u00fc.xn--xn---3ra/', 'http://xn--abc-/', 'http://xn--xn---3ra/',
  'http://a.b.c.xn--pokxncvks', 'http://10.0.0.XN--pokxncvks', 'https://xn--/', 'https://%78%6e--/', 'file://xn--/p',
  'http://\u1e9e.de/',
];

// A small seeded generator so every run checks the same corpus.
function mulberry32(seed) {
  return () => {
    seed |= 0; seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = mulberry32(0x5eed);
const pick = (list) => list[Math.floor(random() * list.length)];
const maybe = (p, list) => (random() < p ? pick(list) : '');

const schemes = ['http', 'https', 'HTTP', 'ws', 'wss', 'ftp', 'file', 'FILE', 'foo', 'web+x', 'blob', 'data', 'mailto',
  'javascript', 'a1.b-c', '1http', ''];
const separators = ['://', ':', ':/', ':\\\\', ':///', ':\\/', '//', ':////', ':/\\'];
const userinfos = ['user@', 'u:p@', 'u:@', ':p@', 'a@b@', '%40@', 'u s:p^@', '\u00fc:\u00e9@', '@'];
const hosts = ['example.com', 'EXAMPLE.com', 'a.b.c', '127.0.0.1', '127.1', '0x7f.1', '0177.0.0.1', '1.2.3.4.',
  '999999999', '4294967296', '0x', '1.2.3.4.5', 'foo.09', 'foo.0x', '[::1]', '[1:0:0:0:0:0:0:1]', '[::ffff:1.2.3.4]',
  '[1::]', '[::1', '[:::]', '[0:0::0:0]', 'a%41b', '%zz', '%2e', 'xn--zca.de', 'xn--', '\u00df.de', 'fa\u00df.ExAmPlE',
  '\u65e5\u672c.jp', 'm\u00fcnchen.de', 'a\u200db', '\u0627\u0644\u0639\u0631\u0628\u064a\u0629', 'ab--c', '-a-',
  'a..b', '', 'a b', 'a<b', 'a^b', 'localhost', 'LOCALHOST', '\uff05', '\uff21.com', '1.2.3', '0.0.0.0',
  '255.255.255.255', '256.0.0.1', '0x100.1', '08.1', '\u0130.com', '\u2115', 'a\u00ad', 'ex%C3%A4mple', '%C3%28'];
const ports = [':', ':80', ':443', ':21', ':8080', ':65535', ':65536', ':0', ':00080', ':8a', ':5173', ':-1'];
const paths = ['/', '/a/b', '/a/./b', '/a/../b', '/..', '/%2e/', '/%2E%2e/x', '/a b', '/\u00fc', '\\a\\b', '/C:/x',
  '/c|/x', 'C|', '/a//b', '/.//p', '/^{}`|', '/a%zz', '/a\u0000b', '/.', '/..//', '/a/.%2E', 'rel/x', '/\u{1f600}'];
const queries = ['?', '?a=1', '?a b\'c"<>', '?\u00fc', '?#', '?`{}', '?%zz'];
const fragments = ['#', '#x', '#a b`<>', '#\u00fc', '#%', '##'];
const noise = ['\t', '\n', ' ', '\\', '%', '.', '/', '\u00e9', '\u3002', '\r', '@', ':', '#', '?', '[', ']'];
const bases = ['http://a/b/c/d;p?q', 'https://127.0.0.1:5173/console/x', 'file:///C:/dir/file', 'file://server/share/x',
  'foo://host/p/q', 'foo:/p/q', 'sc:opaque', 'about:blank', 'ws://h:81/x?y#z'];
const relatives = ['', 'g', './g', '../g', '../../../g', '/g', '//g', '?y', '#s', 'g?y#s', '\\g', 'C:/x', 'c|', '..',
  '.', '%2e%2e/x', 'http:g', 'https:g', 'file:g', '///x', '\\\\h\\x', '//h:80/x', '//@h/', 'x:y'];

function sprinkle(text) {
  if (random() >= 0.3) return text;
  const points = Array.from(text);  // whole code points, so no lone surrogates appear
  const at = Math.floor(random() * (points.length + 1));
  return points.slice(0, at).join('') + pick(noise) + points.slice(at).join('');
}

function generated() {
  if (random() < 0.3) {
    return [sprinkle(pick(relatives) + maybe(0.3, paths) + maybe(0.3, queries) + maybe(0.3, fragments)), pick(bases)];
  }
  let input = pick(schemes) + pick(separators) + maybe(0.2, userinfos) + pick(hosts) + maybe(0.3, ports) +
    maybe(0.7, paths) + maybe(0.3, queries) + maybe(0.3, fragments);
  input = sprinkle(sprinkle(input));
  if (random() < 0.05) input = ' ' + input + '\u0001';
  return random() < 0.1 ? [input, pick(bases)] : input;
}

const corpus = [...handPicked];
const seen = new Set(corpus.map((c) => JSON.stringify(c)));
while (corpus.length < handPicked.length + 4000) {
  const c = generated();
  const key = JSON.stringify(c);
  if (!seen.has(key)) { seen.add(key); corpus.push(c); }
}

function viaNode([input, base]) {
  try {
    const u = base === undefined ? new URL(input) : new URL(input, base);
    return { ok: true, href: u.href, origin: u.origin, protocol: u.protocol, username: u.username, password: u.password,
      host: u.host, hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search, hash: u.hash };
  } catch {
    return { ok: false };
  }
}

const cases = corpus.map((c) => (Array.isArray(c) ? c : [c, undefined]));
const request = cases.map(([input, base]) => JSON.stringify(base === undefined ? input : { input, base })).join('\n') + '\n';
const run = spawnSync(inspect, { input: request, maxBuffer: 64 << 20, encoding: 'utf8' });
if (run.status !== 0) throw new Error(`url-inspect exited with ${run.status}: ${run.stderr}`);
const answers = run.stdout.split('\n').filter((line) => line !== '').map((line) => JSON.parse(line));
if (answers.length !== cases.length) throw new Error(`url-inspect answered ${answers.length} of ${cases.length} lines`);

const fields = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'];
let agree = 0;
let parsed = 0;
const disagreements = [];
const deviationsSeen = new Set();
cases.forEach(([input, base], i) => {
  const ours = answers[i];
  const node = viaNode([input, base]);
  if (ours.input !== input) throw new Error(`answer ${i} is for ${JSON.stringify(ours.input)}, not ${JSON.stringify(input)}`);
  const diffs = [];
  if (ours.ok !== node.ok) {
    diffs.push(`ok: ours ${ours.ok}${ours.ok ? '' : ` (${ours.error})`}, node ${node.ok}`);
  } else if (ours.ok) {
    for (const f of fields) if (ours[f] !== node[f]) diffs.push(`${f}: ours ${JSON.stringify(ours[f])}, node ${JSON.stringify(node[f])}`);
  }
  const key = base === undefined ? input : `${input} @ ${base}`;
  if (nodeDeviations.has(key)) {
    deviationsSeen.add(key);
    if (diffs.length === 0) disagreements.push(`${JSON.stringify(key)} is listed as a Node deviation but agrees`);
    return;
  }
  if (diffs.length === 0) {
    agree += 1;
    if (ours.ok) parsed += 1;
  }
  else disagreements.push(`${JSON.stringify(key)}: ${diffs.join('; ')}`);
});
for (const key of nodeDeviations.keys()) {
  if (!deviationsSeen.has(key)) disagreements.push(`listed Node deviation ${JSON.stringify(key)} is not in the corpus`);
}

const checked = cases.length - nodeDeviations.size;
console.log(`url differential: ${agree}/${checked} agree (${parsed} parsed, ${agree - parsed} refused by both; ` +
  `${nodeDeviations.size} known Node deviations set aside)`);
const byReason = new Map();
for (const reason of nodeDeviations.values()) byReason.set(reason, (byReason.get(reason) ?? 0) + 1);
for (const [reason, count] of byReason) console.log(`  node deviation ×${count}: ${reason}`);
if (disagreements.length > 0) {
  for (const d of disagreements.slice(0, Number(process.env.URL_DIFF_SHOW ?? 60))) console.log(`  DISAGREE ${d}`);
  if (disagreements.length > Number(process.env.URL_DIFF_SHOW ?? 60)) console.log(`  … and more`);
  process.exit(1);
}
