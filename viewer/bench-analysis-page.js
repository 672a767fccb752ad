// How the page copes with the lap analysis, in headless Chromium, on an hour's and a 24-hour lap
// session at 60 rows a second: from the laps listed to the first laps' sectors shown and to all
// of them in, a lap ticked to its delta drawn, a split moved to the Sectors table again, a wheel
// zoom step with the delta chart drawn, and the longest the page's thread was held up through
// each. Run by hand:
// node build.js && node bench-analysis-page.js (HOURS=1 for the hour alone).
import { existsSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { writeLapSession } from './bench-sessions.js';
import { openViewer } from './test/browser.js';

const HOURS = (process.env.HOURS ?? '1,24').split(',').map(Number);

// The longest the page's thread is held up from now (a timer due every 10 ms, late by how much).
const watch = (page) => page.evaluate(() => {
  window.longest = 0;
  let last = performance.now();
  clearInterval(window.watcher);
  window.watcher = setInterval(() => {
    const now = performance.now();
    window.longest = Math.max(window.longest, now - last);
    last = now;
  }, 10);
});
const longest = (page) => page.evaluate(() => window.longest);
const now = (page) => page.evaluate(() => performance.now());
const ms = (v) => `${Math.round(v)} ms`;

await mkdir('test-results', { recursive: true });
console.log('| lap session | laps | laps listed → first sectors shown | → all laps analysed | held up | ' +
  'lap ticked → delta drawn | held up | split moved → table | wheel step with delta |');
console.log('|---|---|---|---|---|---|---|---|---|');
for (const hours of HOURS) {
  const file = join('test-results', `bench-analysis-${hours}h.csv`);
  if (!existsSync(file)) await writeLapSession(file, hours);
  const { browser, page } = await openViewer();
  await page.evaluate(() => new MutationObserver(() => {
    if (document.body.dataset.laps && !window.lapsAt) window.lapsAt = performance.now();
    if (document.body.dataset.analysis && !window.analysedAt) window.analysedAt = performance.now();
    if (document.body.dataset.sectors && window.lapsAt && !window.sectorsAt) window.sectorsAt = performance.now();
  }).observe(document.body, { attributes: true }));
  await page.setInputFiles('#file', file);
  await page.waitForFunction(() => window.lapsAt, null, { timeout: 300000 });
  await watch(page);
  await page.waitForFunction(() => window.analysedAt, null, { timeout: 300000 });
  const listed = await page.evaluate(() => [window.analysedAt - window.lapsAt, tolvexViewer.analysis.laps.length,
    window.sectorsAt - window.lapsAt]);
  const analysedHeld = await longest(page);

  await watch(page);
  const tickAt = await now(page);
  await page.check('#laps-table tbody tr:nth-child(3) input');
  await page.waitForFunction(() => !document.getElementById('delta-chart').hidden && tolvexViewer.deltaChart.plot);
  const ticked = (await now(page)) - tickAt, tickHeld = await longest(page);

  const split = await page.evaluate(() => {
    const start = performance.now();
    const field = document.getElementById('splits');
    field.value = `${window.tolvexViewer.analysis.referenceTime / 2}`;
    field.dispatchEvent(new Event('change'));
    return performance.now() - start;
  });

  const box = await page.locator('#time-plot .u-over').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const wheel = await page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    const wheel = new WheelEvent('wheel', { deltaY: -100, clientX: 500, bubbles: true, cancelable: true });
    document.querySelector('#time-plot .u-over').dispatchEvent(wheel);
    requestAnimationFrame(() => resolve(performance.now() - start));
  }));
  await browser.close();
  const cells = [listed[1], ms(listed[2]), ms(listed[0]), ms(analysedHeld), ms(ticked), ms(tickHeld), ms(split),
    ms(wheel)];
  console.log(`| ${hours} h | ${cells.join(' | ')} |`);
}
