// Parses the corpus with Node's URL for the given seconds and prints URLs per second.
//   node node_bench.mjs CORPUS [SECONDS]
//   node node_bench.mjs --each LONG_INPUTS   as url-bench --each: the median of one parse
import { readFileSync } from 'node:fs';

if (process.argv[2] === '--each') {
  for (const line of readFileSync(process.argv[3], 'utf8').split('\n')) {
    const [name, size, input] = line.split('\t');
    if (input === undefined) continue;
    const times = [];
    let ok = false;
    const start = process.hrtime.bigint();
    while (times.length < 5 || Number(process.hrtime.bigint() - start) < 250e6) {
      const before = process.hrtime.bigint();
      try {
        ok = new URL(input).href.length > 0;
      } catch {
        ok = false;
      }
      times.push(Number(process.hrtime.bigint() - before) / 1e3);
    }
    times.sort((a, b) => a - b);
    console.log(`${name}\t${size}\t${times[times.length >> 1]}\t${ok ? 'ok' : 'refused'}`);
  }
  process.exit(0);
}

const [corpusPath, secondsText = '2'] = process.argv.slice(2);
const cases = readFileSync(corpusPath, 'utf8').split('\n').filter((l) => l !== '').map((l) => l.split('\t'));
const seconds = Number(secondsText);
let parsed = 0;
let sink = 0;
const start = process.hrtime.bigint();
const elapsed = () => Number(process.hrtime.bigint() - start) / 1e9;
while (elapsed() < seconds) {
  for (const [input, base] of cases) {
    try {
      sink += (base === undefined ? new URL(input) : new URL(input, base)).href.length & 1;
    } catch {
      // refused inputs are part of the mix
    }
  }
  parsed += cases.length;
}
console.log(Math.round(parsed / elapsed()));
console.error(`node URL: ${parsed} parses (${sink} odd hrefs) in ${elapsed().toFixed(2)} s`);
