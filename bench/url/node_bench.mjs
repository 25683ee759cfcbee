// Parses the corpus with Node's URL for the given seconds and prints URLs per second.
import { readFileSync } from 'node:fs';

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
