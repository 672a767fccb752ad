// How long the page takes to read and draw an hour-long log at 60 per second (216,000 rows),
// from picking the file to both charts drawn, in headless Chromium. Run by hand: npm run bench
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { openViewer, pick, tolvexLog } from './test/browser.js';

const rows = [];
for (let i = 0; i < 216000; i++) rows.push([i, Math.sin(i / 500), Math.cos(i / 700), 1 + 0.1 * Math.sin(i / 9)]);
await mkdir('test-results', { recursive: true });
const file = join('test-results', 'hour.csv');
await writeFile(file, tolvexLog(rows));

const { browser, page } = await openViewer();
const times = [];
for (let run = 0; run < 5; run++) {
  const start = performance.now();
  await pick(page, file);
  times.push(performance.now() - start);
}
await browser.close();
times.sort((a, b) => a - b);
console.log(`216,000 rows, read and drawn: median ${times[2].toFixed(0)} ms, best ${times[0].toFixed(0)} ms, worst ${times[4].toFixed(0)} ms (5 runs)`);
