// How the readings spread: percentiles and histograms that one absurd spike cannot move, worked
// out off the page's thread for the range on screen.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { SPREAD_PARAMS, spreadOf } from '../src/spread.js';
import { chromiumMissing, openViewer, pick, tolvexLog } from './browser.js';

const results = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-results');

// 1,000 readings of surge from 0.000 to 0.999 g, one of 1e29 g, one nan and one inf; sway 0,
// heave 1 g. The 1,001 finite readings put the 1st, 50th and 99th percentiles on readings 10,
// 500 and 990 of them.
function spikedRows() {
  const rows = [];
  for (let i = 0; i < 1000; i++) rows.push([i, i / 1000, 0, 1]);
  rows.push([1000, 1e29, 0, 1], [1001, NaN, 0, 1], [1002, Infinity, 0, 1]);
  return rows;
}

const columnsOf = (rows) => ({
  surge: Float64Array.from(rows, (r) => r[1]),
  sway: Float64Array.from(rows, (r) => r[2]),
  heave: Float64Array.from(rows, (r) => r[3]),
});

describe('the spread of readings', () => {
  it('reads percentiles past a spike of 1e29 and leaves nan and inf out', () => {
    const trace = {};
    const { surge, sway, heave, horizontal } = spreadOf(columnsOf(spikedRows()), SPREAD_PARAMS, trace);
    for (const [spread, leftOut] of [[surge, 2], [horizontal, 2]]) {
      assert.equal(spread.count, 1001);
      assert.equal(spread.leftOut, leftOut);
      spread.percentiles.forEach((p, i) => assert.ok(Math.abs(p - [0.01, 0.5, 0.99][i]) < 1e-12, `${p}`));
      const counted = spread.below + spread.bins.reduce((a, b) => a + b, 0) + spread.above;
      assert.equal(counted, 1001, 'every reading counted once');
      assert.equal(spread.above, 10); // 0.991 to 0.999, and the spike
    }
    assert.deepEqual([sway.percentiles, heave.percentiles], [[0, 0, 0], [1, 1, 1]]);
    assert.deepEqual(heave.bins[0], 1003, 'a series that never moves fills one bin');
    assert.deepEqual(trace.surge[1], { share: 0.5, between: [500, 501], part: 0 });
  });

  it('picks the same percentiles as sorting would, ties and all', () => {
    let seed = 11;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const params = { percentiles: [0.01, 0.25, 0.5, 0.9, 0.99, 1], bins: 10 };
    for (const [n, draw] of [[10007, () => random() * 4 - 2], [5000, () => Math.floor(random() * 3)], [3, () => 1]]) {
      const values = Float64Array.from({ length: n }, draw);
      const sorted = values.slice().sort(), last = n - 1;
      const { surge } = spreadOf({ surge: values, sway: values, heave: values }, params);
      params.percentiles.forEach((share, i) => {
        const at = last * share, low = Math.floor(at), part = at - low;
        const wanted = part === 0 ? sorted[low] : sorted[low] * (1 - part) + sorted[low + 1] * part;
        assert.equal(surge.percentiles[i], wanted, `${n} readings, ${share}`);
      });
    }
  });

  it('interpolates between readings, stays finite near the largest double, and has nothing to say of none', () => {
    const near = spreadOf({
      surge: Float64Array.of(1, 2, 3, 4),
      sway: Float64Array.of(-1.7e308, 1.7e308, 1.7e308, 1.7e308),
      heave: new Float64Array(4).fill(NaN),
    });
    assert.ok(Math.abs(near.surge.percentiles[1] - 2.5) < 1e-12);
    for (const name of ['sway', 'horizontal']) assert.ok(near[name].percentiles.every(Number.isFinite), name);
    assert.deepEqual(near.heave, {
      count: 0, leftOut: 4, percentiles: [], bins: new Array(SPREAD_PARAMS.bins).fill(0),
      binFrom: null, binTo: null, below: 0, above: 0,
    });
  });

  it('is shown on the page for the range on screen', { skip: chromiumMissing }, async () => {
    await mkdir(results, { recursive: true });
    const file = join(results, 'spiked.csv');
    await writeFile(file, tolvexLog(spikedRows()).replace('1e+29', `1${'0'.repeat(29)}.000000`)); // as tolvex writes it
    const { browser, page, errors } = await openViewer();
    try {
      await pick(page, file);
      const shown = async () => {
        await page.waitForFunction(() => document.body.dataset.spread);
        return page.$$eval('td[data-spread^="surge:"]', (cells) => cells.map((c) => c.textContent));
      };
      assert.deepEqual(await shown(), ['0.010 g', '0.500 g', '0.990 g']);
      const max = await page.locator('td[data-figure="Surge max"]').textContent();
      assert.equal(max, '1.000e+29 g at 20.00 s', 'the maximum is the spike');
      // The first 4 s on screen: readings 0 to 200.
      const before = await page.evaluate(() => document.body.dataset.spread);
      await page.evaluate(() => window.tolvexView(0, 4));
      await page.waitForFunction((before) => document.body.dataset.spread !== before, before);
      assert.deepEqual(await shown(), ['0.002 g', '0.100 g', '0.198 g']);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
});
