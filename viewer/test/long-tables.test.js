// Long tables on the page, in Chromium: the Laps, Sectors and Corners tables of a session of
// many laps hold only the rows in sight, reach every lap as they scroll, and print every row; the
// delta chart draws in the laps' own colours and goes into the PNG.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromiumMissing, openViewer, pick, tolvexLog, waitForLaps } from './browser.js';
import { timedLaps } from './timed-laps.js';

const results = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-results');
const RATE = 20; // rows a second: enough for the laps, few for a quick test
const LAPS = 90;
const TABLES = ['#laps-table', '#sectors-table', '#corners-table'];

// The laps in each table's body, by number.
const rowsIn = (page) => page.evaluate((tables) => tables.map((t) => [...document.querySelectorAll(`${t} tbody tr`)]
  .map((tr) => Number(tr.dataset.lap))), TABLES);

// How many pixels of a canvas are about a colour ('#rrggbb').
const pixelsOf = (page, selector, colour) => page.evaluate(([selector, colour]) => {
  const canvas = document.querySelector(selector);
  const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
  let count = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 30) count++;
  }
  return count;
}, [selector, colour]);

describe('long tables, printed, and the delta chart', { skip: chromiumMissing }, () => {
  let viewer;
  before(async () => {
    await mkdir(results, { recursive: true });
    const s = timedLaps({ laps: LAPS, rate: RATE, noise: 0.03, slow: [{ lap: 3, corner: 2, pace: 0.9 }] });
    const file = join(results, 'long-tables-session.csv');
    const { time, surge, sway, heave } = s.log;
    await writeFile(file, tolvexLog(Array.from(time, (t, i) => [Math.round(t * 50), surge[i], sway[i], heave[i]])));
    viewer = await openViewer({ width: 1300, height: 1000 });
    await pick(viewer.page, file);
    await waitForLaps(viewer.page);
    await viewer.page.waitForFunction(() => document.body.dataset.analysis, null, { timeout: 120000 });
  });
  after(() => viewer?.browser.close());

  it('holds only the rows in sight, and the last laps once scrolled to the end', async () => {
    const { page } = viewer;
    const found = await page.evaluate(() => window.tolvexViewer.analysis.laps.length);
    assert.ok(found >= LAPS - 2, `${found} laps analysed`);
    for (const rows of await rowsIn(page)) {
      assert.ok(rows.length > 5 && rows.length < 40, `${rows.length} rows in the table`);
      assert.equal(rows[0], 1);
    }
    const last = await page.evaluate(() => window.tolvexViewer.analysis.laps.at(-1).number);
    await page.evaluate(() => document.querySelectorAll('.analysis-scroll').forEach((box) => {
      box.scrollTop = box.scrollHeight;
    }));
    await page.waitForFunction((last) => document.querySelector(`td[data-corner="${last}:1:lateral"]`)
      && document.querySelector(`td[data-sector="${last}:time"]`), last);
    // The last lap's row at the bottom of the box, the theoretical best under it.
    const [row, box] = await page.evaluate((last) => [document.querySelector(`#sectors-table tr[data-lap="${last}"]`),
      document.querySelector('#sectors-table').parentElement].map((e) => e.getBoundingClientRect().bottom), last);
    assert.ok(row <= box + 1 && row > box - 80, `${row} vs ${box}`);
    assert.match(await page.locator('#sectors-table tfoot th').textContent(), /Theoretical best/);
  });

  it('prints every lap\'s row in each table, and only those in sight again after', async () => {
    const { page } = viewer;
    const laps = await page.evaluate(() => window.tolvexViewer.laps.found.laps.map((l) => l.number));
    await page.emulateMedia({ media: 'print' });
    await page.waitForFunction((n) => document.querySelectorAll('#corners-table tbody tr').length === n, laps.length);
    for (const rows of await rowsIn(page)) assert.deepEqual(rows, laps);
    const stand = await page.evaluate(() => [...document.querySelectorAll('tr.gap, .rows-after')]
      .map((e) => e.getBoundingClientRect().height));
    assert.deepEqual(stand.filter((h) => h > 0), [], 'no blank stand-ins on paper');
    await page.emulateMedia({ media: 'screen' });
    await page.waitForFunction(() => document.querySelectorAll('#corners-table tbody tr').length < 40);
    for (const rows of await rowsIn(page)) assert.ok(rows.length < 40);
  });

  it('draws the delta in the laps\' own colours, not the horizontal limit\'s, and puts it in the PNG', async () => {
    const { page } = viewer;
    await page.evaluate(() => { document.getElementById('laps-scroll').scrollTop = 0; });
    const lap = await page.locator('#laps-table tbody tr:nth-child(3)').getAttribute('data-lap');
    await page.check('#laps-table tbody tr:nth-child(3) input');
    await page.waitForFunction(() => !document.getElementById('delta-chart').hidden
      && window.tolvexViewer.deltaChart.plot);
    await page.waitForTimeout(100); // uPlot draws on the next frame
    await page.evaluate(() => new Promise(requestAnimationFrame));
    assert.ok(await pixelsOf(page, '#delta-plot canvas', '#56b4e9') > 20, 'the first lap in sky blue');
    assert.ok(await pixelsOf(page, '#delta-plot canvas', '#e69f00') > 20, 'the second in orange');
    assert.equal(await pixelsOf(page, '#delta-plot canvas', '#cc79a7'), 0);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-png')]);
    const png = await readFile(await download.path());
    const height = png.readUInt32BE(20);
    const canvases = await page.evaluate(() => ['#time-plot', '#delta-plot', '#gg-plot'].map((s) => [...document
      .querySelectorAll(`${s} canvas`)].reduce((sum, c) => sum + c.height, 0)));
    assert.ok(height > canvases.reduce((a, b) => a + b, 0), `${height} px high, the canvases ${canvases}`);
    const named = await page.evaluate(() => document.body.dataset.pngDelta);
    assert.match(named, new RegExp(`^Lap \\d+ \\(reference\\), Lap ${lap}$`));
    assert.deepEqual(viewer.errors, []);
  });
});
