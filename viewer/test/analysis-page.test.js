// Where the time went, on the page in Chromium: laps of known timing (one takes a corner slower)
// laid corner on corner on the reference lap, their delta-time, the Sectors table and its splits,
// the Corners table, and another reference picked.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chartShare, chromiumMissing, lapsShown, openViewer, pick, tolvexLog, waitForLaps } from './browser.js';
import { timedLaps } from './timed-laps.js';

const results = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-results');
const RATE = 50; // rows a second, as tolvex logs
const SLOW_CORNER = 2; // the third corner, taken at 0.9 of its speed on one lap

// Seconds from a cell's text: '1:00.715', '21.370 s', '+0.584 s', '-0.024 s'.
const seconds = (text) => {
  const sign = /^-/.test(text) ? -1 : 1;
  return sign * text.replace(/^[+-]|\s*s$/g, '').split(':').reduce((sum, part) => sum * 60 + Number(part), 0);
};

// The Sectors table as shown: per lap (and 'best'), its time, its sectors, which are marked best.
function sectorsShown(page) {
  return page.$$eval('#sectors-table tbody tr, #sectors-table tfoot tr', (rows) => rows.map((tr) => {
    const cells = [...tr.querySelectorAll('td')].filter((td) => /:\d+$/.test(td.dataset.sector));
    return {
      lap: tr.dataset.lap ? Number(tr.dataset.lap) : 'best',
      time: tr.querySelector('td[data-sector$=":time"]').textContent,
      sectors: cells.map((td) => td.textContent),
      best: cells.map((td) => td.classList.contains('best')),
    };
  }));
}

// Waits for a new analysis (after `since`, the number of the last) and says its number.
async function analysed(page, since = '') {
  await page.waitForFunction((since) => {
    const n = document.body.dataset.analysis;
    return n !== undefined && n !== since && !document.getElementById('analysis').hidden;
  }, since, { timeout: 30000 });
  return page.evaluate(() => document.body.dataset.analysis);
}

describe('where the time went, on the page', { skip: chromiumMissing }, () => {
  const s = timedLaps({ laps: 5, rate: RATE, noise: 0.03, slow: [{ lap: 3, corner: SLOW_CORNER, pace: 0.9 }] });
  const loss = s.laps[2].time - s.laps[0].time; // the slow corner's cost, known from the model
  const file = join(results, 'analysis-session.csv');
  let viewer, slow, reference;
  const record = () => viewer.page.evaluate(() => {
    const { reference, referenceTime, splits, corners, laps } = window.tolvexViewer.analysis;
    return { reference, referenceTime, splits, corners, laps: laps.map((l) => ({ number: l.number, time: l.time })) };
  });
  // The x on screen of a time of the chart, and its middle height.
  const onChart = async (time) => {
    const canvas = await viewer.page.locator('#time-plot canvas').boundingBox();
    return [canvas.x + (await chartShare(viewer.page, time)) * canvas.width, canvas.y + canvas.height / 2];
  };
  // Places cursor A or B at a time of the chart with the key, the mouse there.
  const place = async (name, time) => {
    const { page } = viewer;
    await page.mouse.move(...(await onChart(time)));
    await page.focus('#time-plot .u-over');
    await page.keyboard.press(name.toLowerCase());
  };
  const deltaCell = (name, lap) => viewer.page.locator(`td[data-delta="${name}:${lap}"]`).textContent();

  before(async () => {
    await mkdir(results, { recursive: true });
    const { time, surge, sway, heave } = s.log;
    await writeFile(file, tolvexLog(Array.from(time, (t, i) => [Math.round(t * RATE), surge[i], sway[i], heave[i]])));
    viewer = await openViewer({ width: 1300, height: 1000 });
    await pick(viewer.page, file);
    await waitForLaps(viewer.page);
    await analysed(viewer.page);
    const r = await record();
    slow = r.laps.reduce((a, b) => (b.time > a.time ? b : a)).number;
    reference = r.reference;
  });
  after(() => viewer?.browser.close());

  it('lists each lap\'s sectors, summing to its lap time, the best of each marked, the theoretical best', async () => {
    const { page } = viewer;
    const laps = await lapsShown(page);
    const rows = await sectorsShown(page);
    assert.equal(rows.length, laps.length + 1);
    assert.equal(rows[0].sectors.length, 3, 'three sectors by default');
    for (const row of rows.slice(0, -1)) {
      const sum = row.sectors.map(seconds).reduce((a, b) => a + b, 0);
      assert.ok(Math.abs(sum - seconds(row.time)) <= 0.01, `lap ${row.lap}: ${row.sectors} vs ${row.time}`);
      const listed = laps.find((l) => l.number === row.lap);
      assert.ok(Math.abs(sum - listed.time) <= 0.01, `lap ${row.lap}: ${sum} vs the Laps table's ${listed.time}`);
    }
    const best = rows.at(-1);
    best.sectors.forEach((text, k) => {
      const column = rows.slice(0, -1).map((row) => seconds(row.sectors[k]));
      assert.equal(seconds(text), Math.min(...column));
      const marked = rows.slice(0, -1).filter((row) => row.best[k]);
      assert.ok(marked.length === 1 && seconds(marked[0].sectors[k]) === seconds(text), `sector ${k + 1} marked`);
    });
    assert.ok(Math.abs(seconds(best.time) - best.sectors.map(seconds).reduce((a, b) => a + b, 0)) <= 0.002);
    // The slow lap lost its time in the sector with the slow corner, and only there.
    const r = await record();
    const holding = r.splits.filter((split) => split < r.corners[SLOW_CORNER].at).length;
    const lost = rows.find((row) => row.lap === slow).sectors.map((t, k) => seconds(t) - seconds(best.sectors[k]));
    const why = `lost ${lost}, ${loss} s in sector ${holding + 1}`;
    lost.forEach((x, k) => assert.ok(Math.abs(x - (k === holding ? loss : 0)) < 0.05, why));
    assert.deepEqual(viewer.errors, []);
  });

  it('lays a lap corner on corner on the reference; its delta steps through the slow corner', async () => {
    const { page } = viewer;
    await page.check(`#laps-table tr[data-lap="${slow}"] input`);
    await page.waitForFunction(() => !document.getElementById('delta-chart').hidden);
    const r = await record();
    const text = await page.locator('#laps-overlay-text').textContent();
    assert.match(text, new RegExp(`corner on corner on the time line of lap ${reference}`));
    // Both laps on the reference's time line: each corner turned into at the same moment (sway
    // first past half the grip).
    const entries = await page.evaluate((corners) => window.tolvexViewer.runs.map((run) => corners.map((c) => {
      const { x, rows } = run.layout;
      for (let i = 0; i < rows; i++) if (x[i] > c.from - 2 && Math.abs(run.log.sway[i]) > 0.8) return x[i];
      return NaN;
    })), r.corners);
    assert.equal(entries.length, 2);
    const [ref, lap] = entries;
    ref.forEach((at, i) => assert.ok(Math.abs(at - lap[i]) < 0.2, `corner ${i + 1}: ${at} vs ${lap[i]}`));
    const view = await page.evaluate(() => window.tolvexViewer.view);
    assert.ok(Math.abs(view[1] - view[0] - r.referenceTime) < 0.05, `${view}`);

    // The delta at the lap's end, read beside the delta chart at cursor B on the reference's last reading.
    const zero = await page.evaluate(() => window.tolvexViewer.runs[0].shift);
    const difference = r.laps.find((l) => l.number === slow).time - r.referenceTime;
    await place('B', zero + r.referenceTime - 0.05);
    const atEnd = await deltaCell('B', slow);
    assert.ok(Math.abs(seconds(atEnd) - difference) <= 0.02, `${atEnd} vs ${difference}`);
    assert.equal(seconds(await deltaCell('B', reference)), 0);
    // Through the slow corner: flat before it, then up by what it cost.
    await place('A', zero + r.corners[SLOW_CORNER - 1].to);
    await place('B', zero + r.corners[SLOW_CORNER + 1].from);
    const [before, after] = [seconds(await deltaCell('A', slow)), seconds(await deltaCell('B', slow))];
    assert.ok(Math.abs(before) <= 0.1, `${before} s before the corner`);
    assert.ok(Math.abs(after - before - loss) <= 0.1, `stepped by ${after - before} s, lost ${loss} s`);
    // Cursor A's time counts into the reference lap, the session's beside it.
    const [into, session] = (await page.locator(`td[data-cursor="A (Lap ${reference}):Time"]`).textContent())
      .match(/^(\d+\.\d\d) s \(session (\d+\.\d\d) s\)$/).slice(1).map(Number);
    assert.ok(Math.abs(into - r.corners[SLOW_CORNER - 1].to) < 0.05, `${into} s into the lap`);
    assert.ok(Math.abs(session - into - zero) < 0.011, `${session} s in the session`);
    const deltaTime = await page.locator(`td[data-delta="A:${slow}"]`).evaluate((td) => td.parentElement.cells[1].textContent);
    assert.equal(deltaTime, `${into.toFixed(2)} s (session ${session.toFixed(2)} s)`, 'the delta table\'s time, as the cursor\'s');
    // The key says which lap is which, and what the splits' and cursors' lines are.
    const key = await page.locator('#chart-key').textContent();
    for (const said of [`Lap ${reference} (reference): the bright lines`, `Lap ${slow}: the dark lines`,
      `Lap ${slow} on the g-g and delta`, 'S1 | S2', 'A, B: the measuring cursors', 'from A to B'])
      assert.ok(key.includes(said), `"${said}" in the key: ${key}`);
    await page.click('#clear-ab');
    await page.waitForFunction(() => !document.querySelector('#chart-key').textContent.includes('from A to B'));
    const last = await page.evaluate((n) => window.tolvexViewer.analysis.laps.find((l) => l.number === n).delta.at(-1),
      slow);
    assert.ok(Math.abs(last - difference) < 1e-9);
    assert.deepEqual(viewer.errors, []);
  });

  it('moves a split dragged on the chart, adds one with the key S, and the Sectors table follows', async () => {
    const { page } = viewer;
    const r = await record();
    const zero = await page.evaluate(() => window.tolvexViewer.runs[0].shift);
    // Split 1 dragged past the slow corner, to the next one, where the slow lap has caught its pace again.
    const to = r.corners[SLOW_CORNER + 1].from - 0.3;
    const [x0, y] = await onChart(zero + r.splits[0]), [x1] = await onChart(zero + to);
    await page.mouse.move(x0, y);
    await page.mouse.down();
    await page.mouse.move((x0 + x1) / 2, y, { steps: 4 });
    await page.mouse.move(x1, y, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction((to) => Math.abs(window.tolvexViewer.analysis.splits[0] - to) < 0.2, to);
    assert.deepEqual(await page.evaluate(() => window.tolvexViewer.view.length), 2);
    const rows = await sectorsShown(page);
    const best = rows.at(-1), slowRow = rows.find((row) => row.lap === slow);
    const lost = seconds(slowRow.sectors[0]) - seconds(best.sectors[0]);
    assert.ok(Math.abs(lost - loss) < 0.1, `${lost} s of ${loss} s lost in sector 1 now`);
    for (const row of rows.slice(0, -1)) {
      assert.ok(Math.abs(row.sectors.map(seconds).reduce((a, b) => a + b, 0) - seconds(row.time)) <= 0.01);
    }
    assert.match(await page.inputValue('#splits'), new RegExp(`^${to.toFixed(0)}\\.\\d\\d, `));

    await place('A', zero + r.referenceTime * 0.9); // the mouse over the chart, for S
    await page.click('#clear-ab');
    await page.focus('#time-plot .u-over');
    await page.keyboard.press('s');
    await page.waitForFunction(() => document.querySelectorAll('#sectors-table thead th').length === 8);
    assert.equal((await sectorsShown(page))[0].sectors.length, 4);
    await page.click('#split-reset');
    await page.waitForFunction((splits) => `${window.tolvexViewer.analysis.splits}` === `${splits}`, r.splits);

    // Typed: what is not a split is said, not dropped unseen; a split moved later clears the word.
    await page.fill('#splits', `${r.splits[0]}, abc, -3, ${r.referenceTime + 5}`);
    await page.press('#splits', 'Enter');
    await page.waitForFunction(() => window.tolvexViewer.analysis.splits.length === 1);
    const said = await page.locator('#splits-said').textContent();
    for (const why of ['"abc" is not a number', '-3 is off the lap', `${r.referenceTime + 5} is off the lap`])
      assert.ok(said.includes(why), `${said} says ${why}`);
    await page.click('#split-reset');
    await page.waitForFunction(() => document.querySelector('#splits-said').textContent === '');
    assert.deepEqual(viewer.errors, []);
  });

  it('lists each lap\'s peak lateral and braking per corner of the reference, lower where it went slower', async () => {
    const { page } = viewer;
    const r = await record();
    const g = (lap, i, what) => page.locator(`td[data-corner="${lap}:${i + 1}:${what}"]`).textContent()
      .then(parseFloat);
    assert.equal(r.corners.length, 6);
    // At 0.9 of the corner's speed: 0.9² of the grip.
    assert.ok(Math.abs(await g(slow, SLOW_CORNER, 'lateral') - 0.81 * 1.6) < 0.1);
    assert.ok(Math.abs(await g(reference, SLOW_CORNER, 'lateral') - 1.6) < 0.1);
    // Braking reads as a deceleration, as in the Laps table: the hardest of a lap's corners is its peak there.
    assert.ok(Math.abs(await g(slow, SLOW_CORNER, 'braking') - 1.5) < 0.1);
    const corners = await Promise.all(r.corners.map((_, i) => g(reference, i, 'braking')));
    const inLaps = parseFloat(await page.locator(`#laps-table tr[data-lap="${reference}"] td[data-lap="braking"]`)
      .textContent());
    assert.ok(Math.abs(Math.max(...corners) - inLaps) < 0.1, `${corners} and ${inLaps} in the Laps table`);
  });

  it('holds the laps against another reference picked, and lays them over from their starts when asked', async () => {
    const { page } = viewer;
    const since = await page.evaluate(() => document.body.dataset.analysis);
    const other = (await record()).laps.find((l) => l.number !== slow && l.number !== reference).number;
    await page.selectOption('#reference', String(other));
    await analysed(page, since);
    const r = await record();
    assert.equal(r.reference, other);
    assert.match(await page.locator(`#sectors-table tr[data-lap="${other}"] th`).textContent(), /reference/);
    const difference = r.laps.find((l) => l.number === slow).time - r.referenceTime;
    const shown = await page.locator(`td[data-sector="${slow}:delta"]`).textContent();
    assert.ok(Math.abs(seconds(shown) - difference) <= 0.001, `${shown} vs ${difference}`);
    // Laid again on the new reference's time line.
    await page.waitForFunction((other) => window.tolvexViewer.runs[0].title === `Lap ${other}`, other);
    await page.selectOption('#lay-over', 'starts');
    await page.waitForFunction(() => document.getElementById('laps-overlay-text').textContent.includes('their starts'));
    const view = await page.evaluate(() => window.tolvexViewer.view);
    const lapRows = await page.evaluate(() => window.tolvexViewer.runs.map((run) => run.layout.rows));
    assert.ok(Math.abs(view[1] - view[0] - Math.max(...lapRows) / RATE) < 0.05, `${view}`);
    await page.click('#laps-whole');
    assert.equal(await page.locator('#delta-chart').isHidden(), true);
    await page.selectOption('#lay-over', 'reference');
    assert.deepEqual(viewer.errors, []);
  });
});
