import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromiumMissing, colouredPixels, openViewer, pick, tolvexLog } from './browser.js';

const results = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-results');

// 20 s at 50 per second: standing, then pulling away at 0.4 g from 5 s, a right-hand corner at
// -1.2 g from 12 s; ticks 500 to 509 missing; three nan and one inf reading.
function runRows() {
  const rows = [];
  for (let tick = 0; tick < 1000; tick++) {
    if (tick >= 500 && tick < 510) continue;
    const t = tick / 50;
    const surge = t >= 5 && t < 12 ? 0.4 : 0;
    const sway = t >= 12 && t < 16 ? -1.2 * Math.sin(((t - 12) / 4) * Math.PI) : 0;
    rows.push([tick, surge, sway, 1 + 0.3 * Math.sin(t * 3)]);
  }
  rows[100][1] = NaN; rows[101][1] = NaN; rows[102][3] = NaN; rows[103][2] = Infinity;
  return rows;
}

describe('the viewer in Chromium', { skip: chromiumMissing }, () => {
  let viewer;
  before(async () => {
    await mkdir(results, { recursive: true });
    viewer = await openViewer();
  });
  after(async () => viewer?.browser.close());

  const figure = (name) => viewer.page.locator(`td[data-figure="${name}"]`).textContent();

  it('shows the figures of a run and draws both charts, from either line end', async () => {
    for (const lineEnd of ['\r\n', '\n']) {
      const file = join(results, `run-${lineEnd.length}.csv`);
      await writeFile(file, tolvexLog(runRows(), lineEnd));
      await pick(viewer.page, file);
      assert.equal(await figure('Duration'), '19.98 s');
      assert.equal(await figure('Readings'), '990');
      assert.equal(await figure('Mean rate'), '49.5 per s');
      assert.equal(await figure('Gaps'), '1');
      assert.equal(await viewer.page.locator('#gaps li').textContent(), '9.98 s → 10.20 s: 10 ticks missing');
      assert.equal(await figure('Surge max'), '0.400 g at 5.00 s');
      assert.equal(await figure('Sway min'), '-1.200 g at 14.00 s');
      assert.equal(await figure('Peak horizontal'), '1.200 g at 14.00 s');
      assert.match(await viewer.page.locator('#message').textContent(),
        /nan, inf or -inf \(Surge 2, Sway 1, Heave 1\) are shown as gaps in the lines and left out of the figures/);
      assert.ok(await colouredPixels(viewer.page, '#time-plot') > 2000, 'the time chart drew its lines');
      assert.ok(await colouredPixels(viewer.page, '#gg-plot') > 50, 'the g-g diagram drew its points');
    }
    await viewer.page.screenshot({ path: join(results, 'viewer.png'), fullPage: true });
    assert.deepEqual(viewer.errors, []);
  });

  it('shows values at the cursor and limits the g-g diagram to the zoomed range', async () => {
    const { page } = viewer;
    const over = await page.locator('#time-plot .u-over').boundingBox();
    const before = await colouredPixels(page, '#gg-plot');
    // Hover at 13 s (of 0 to 19.98 s): inside the corner.
    await page.mouse.move(over.x + over.width * (13 / 19.98), over.y + over.height / 2);
    assert.match(await page.locator('#time-plot .u-legend').textContent(), /Sway-0\.8\d\d g/);
    assert.ok(await colouredPixels(page, '#gg-plot') > before, 'the point under the cursor is marked');

    // Drag over the first 4 s, where the car stands still: the g-g diagram keeps one spot.
    await page.mouse.move(over.x + 2, over.y + 10);
    await page.mouse.down();
    await page.mouse.move(over.x + over.width * (4 / 19.98), over.y + 10, { steps: 5 });
    await page.mouse.up();
    await page.mouse.move(0, 0);
    const zoomed = await colouredPixels(page, '#gg-plot');
    assert.ok(zoomed < before / 3, `fewer points once zoomed: ${zoomed} of ${before}`);

    await page.mouse.dblclick(over.x + over.width / 2, over.y + over.height / 2);
    await page.mouse.move(0, 0);
    assert.equal(await colouredPixels(page, '#gg-plot'), before);
  });

  it('says what is wrong with a file that is not a tolvex log, and draws nothing', async () => {
    const cases = [
      ['Time;Surge;Sway;Heave\n0;0;0;1\n', /line 1: not a tolvex log/],
      [tolvexLog([[0, 0, 0, 1], [1, 0, 0, 1]]).replace('0.020000,0.000000', '0.020000,x'), /line 3: 'x' in the Surge column is not a number/],
    ];
    for (const [text, message] of cases) {
      const file = join(results, 'bad.csv');
      await writeFile(file, text);
      await pick(viewer.page, file);
      assert.match(await viewer.page.locator('#message').textContent(), message);
      assert.equal(await viewer.page.locator('#message').getAttribute('class'), 'error');
      assert.equal(await viewer.page.locator('#run').isHidden(), true);
    }
  });

  it('takes a log dropped on the page', async () => {
    const { page } = viewer;
    await page.evaluate(() => delete document.body.dataset.state);
    await page.evaluate((text) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([text], 'dropped.csv', { type: 'text/csv' }));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, tolvexLog([[100, 0, 0, 1], [101, -1.015, 0.25, 1]], '\r\n'));
    await page.waitForFunction(() => document.body.dataset.state === 'shown');
    assert.equal(await page.locator('#file-name').textContent(), 'dropped.csv');
    assert.equal(await figure('Surge min'), '-1.015 g at 2.02 s');
  });

  it('shows an hour-long log at 60 per second', async () => {
    const rows = [];
    for (let i = 0; i < 216000; i++) rows.push([i, Math.sin(i / 500), Math.cos(i / 700), 1 + 0.1 * Math.sin(i / 9)]);
    const file = join(results, 'hour.csv');
    await writeFile(file, tolvexLog(rows));
    await pick(viewer.page, file);
    assert.equal(await figure('Readings'), '216,000');
    assert.ok(await colouredPixels(viewer.page, '#gg-plot') > 1000);
  });
});
