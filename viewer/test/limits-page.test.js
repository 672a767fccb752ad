// Limits and smoothing at their edges, in Chromium: a limit of 0 g or below, the strip where whole
// blocks of rows stand for their rows, a window's rows at exactly half a window.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromiumMissing, openViewer, pick, tolvexLog } from './browser.js';

const results = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-results');

describe('limits and smoothing at their edges', { skip: chromiumMissing }, () => {
  let viewer;
  before(async () => {
    await mkdir(results, { recursive: true });
    viewer = await openViewer();
  });
  after(async () => viewer?.browser.close());

  const figureBecomes = (name, text) => viewer.page.waitForFunction(([name, text]) =>
    document.querySelector(`td[data-figure="${name}"]`)?.textContent === text, [name, text], { timeout: 10000 });
  const set = async (id, value) => {
    await viewer.page.fill(id, value);
    await viewer.page.locator(id).dispatchEvent('change');
  };
  const open = async (name, rows) => {
    const file = join(results, name);
    await writeFile(file, tolvexLog(rows));
    await pick(viewer.page, file);
  };
  // Once at least `least` pixel columns (the plot's width less -least, if negative) of the time
  // chart carry colour in strip `row` along its top (0: the horizontal limit, then each axis with
  // limits): how many do, of the plot's width.
  const stripMarked = async (row, least) => (await viewer.page.waitForFunction(([row, least]) => {
    const u = window.tolvexViewer.chart, band = 5 * devicePixelRatio;
    const { data, width } = u.ctx.getImageData(u.bbox.left, u.bbox.top + row * band + 1, u.bbox.width, band - 2);
    const marked = new Set();
    for (let i = 0; i < data.length; i += 4) {
      const spread = Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]);
      if (data[i + 3] > 60 && spread > 40) marked.add((i / 4) % width);
    }
    return marked.size >= (least < 0 ? width + least : least) && { marked: marked.size, width };
  }, [row, least], { timeout: 10000 })).jsonValue();

  it('counts and marks limits of 0 g and below as limits', async () => {
    // 20 s, sway -0.5 g from 12 to 16 s and 0.2 g otherwise.
    const rows = [];
    for (let tick = 0; tick < 1000; tick++) rows.push([tick, 0, tick >= 600 && tick < 800 ? -0.5 : 0.2, 1]);
    await open('zero-limit.csv', rows);
    await set('#limit-sway-below', '0');
    await figureBecomes('Sway beyond', '4.00 s, 20.0 % of the time');
    const { marked, width } = await stripMarked(1, 1);
    assert.ok(marked > width * 0.15 && marked < width * 0.25, `${marked} of ${width} columns marked`);
    await set('#limit-sway-below', '');
    // Every horizontal g is over -1 g: each pixel column with a row marked (1,000 rows, some 1,100 columns).
    await set('#limit-horizontal', '-1');
    await figureBecomes('Horizontal over', '19.98 s, 100.0 % of the time');
    await stripMarked(0, Math.ceil(width * 0.8));
    await set('#limit-horizontal', '1');
    assert.deepEqual(viewer.errors, []);
  });

  it('marks each pixel column over the horizontal limit, where whole blocks stand for their rows too', async () => {
    // 120,000 rows, about 100 to a pixel column: in each block of 64 rows, one of 0.9 g.
    const rows = [];
    for (let tick = 0; tick < 120000; tick++) rows.push([tick, tick % 64 === 32 ? 0.9 : 0, 0, 1]);
    await open('blocks-over.csv', rows);
    await set('#limit-horizontal', '0.85');
    await figureBecomes('Horizontal over', '37.50 s, 1.6 % of the time');
    await stripMarked(0, -2); // every column, give or take one at either edge
    await set('#limit-horizontal', '1');
    assert.deepEqual(viewer.errors, []);
  });

  it('averages over 1 s the readings from half a second back to half a second on, both ends kept', async () => {
    // Level to 5.5 s, one reading of 1 g at 5 s: the last row's window holds it and 25 rows more.
    const rows = [];
    for (let tick = 0; tick <= 275; tick++) rows.push([tick, tick === 250 ? 1 : 0, 0, 1]);
    await open('smoothed-edge.csv', rows);
    await viewer.page.selectOption('#smoothing', '1');
    await figureBecomes('Surge max', '0.038 g at 5.50 s'); // not 0.037 g at 5.48 s, the reading at 5 s left out
    await viewer.page.selectOption('#smoothing', '0');
    assert.deepEqual(viewer.errors, []);
  });
});
