// The Laps table as a tool, in Chromium: a row clicked or pressed zooms to its lap, columns sort,
// starts and lap times agree to the hundredth, laps after a restart are numbered on, and a run
// compared has its laps listed and its best lap held against the first run's.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  assertLapsShown, chromiumMissing, lapsShown, openViewer, pick, tolvexLog, waitForLaps,
} from './browser.js';
import { session } from './sessions.js';

const results = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-results');

async function sessionFile(name, s) {
  const { time, surge, sway, heave } = s.log;
  const file = join(results, name);
  await writeFile(file, tolvexLog(Array.from(time, (t, i) => [Math.round(t * 50), surge[i], sway[i], heave[i]])));
  return file;
}

// Each row of the table as shown: run, lap, stretch, start and time in hundredths, best.
const rowsShown = (page) => page.$$eval('#laps-table tbody tr', (trs) => trs.map((tr) => {
  const text = (key) => tr.querySelector(`[data-lap="${key}"]`)?.textContent;
  const hundredths = (t) => Math.round(100 * t.split(':').reduce((sum, part) => sum * 60 + Number(part), 0));
  return {
    run: Number(tr.dataset.run), number: Number(tr.dataset.lap), stretch: Number(text('stretch') ?? 1),
    start: hundredths(text('start')), time: hundredths(text('time')), best: tr.classList.contains('best'),
  };
}));

// The lap records of run k (0 or 1) with their lines on the chart's time line.
const recordsOnChart = (page, k) => page.evaluate((k) => {
  const { laps, runs } = window.tolvexViewer;
  const run = runs[k].raw ?? runs[k];
  return (k === 0 ? laps.found : laps.second).laps.map((lap) => {
    const row = lap.endRow - 1, offset = run.layout.x[row] + run.shift - run.log.time[row];
    const at = (row) => run.layout.x[row] + run.shift;
    return { ...lap, chartStart: lap.start + offset, viewStart: at(lap.startRow), viewEnd: at(lap.endRow - 1) };
  });
}, k);

const viewIs = (page, [from, to]) => page.waitForFunction(([from, to]) => {
  const view = window.tolvexViewer.view;
  return Math.abs(view[0] - from) < 1e-6 && Math.abs(view[1] - to) < 1e-6;
}, [from, to], { timeout: 5000 });

describe('the Laps table', { skip: chromiumMissing }, () => {
  // A pit stop after lap 3, and the source restarted halfway: laps that follow each other and laps that do not.
  const s = session({ circuit: 'club', car: 'race', laps: 8, variation: 0.04, pitAfter: [3], restartAt: 330, seed: 4 });
  const other = session({ circuit: 'club', car: 'race', laps: 5, variation: 0.03, seed: 9 });
  let viewer, file, otherFile;
  before(async () => {
    await mkdir(results, { recursive: true });
    file = await sessionFile('laps-restart.csv', s);
    otherFile = await sessionFile('laps-other.csv', other);
    viewer = await openViewer({ width: 1280, height: 900 });
    await pick(viewer.page, file);
    await waitForLaps(viewer.page);
  });
  after(() => viewer?.browser.close());

  it('shows starts and lap times that agree to the hundredth, laps numbered on after a restart', async () => {
    const { page } = viewer;
    const shown = await rowsShown(page), records = await recordsOnChart(page, 0);
    assert.deepEqual(shown.map((r) => r.stretch), s.truth.map((t) => t.stretch), 'each lap in its stretch');
    assertLapsShown(await lapsShown(page), s.truth.map((t, i) => ({ ...t, start: records[i].chartStart })));
    assert.deepEqual(shown.map((r) => r.number), shown.map((_, i) => i + 1), 'numbered on, none skipped');
    let consecutive = 0;
    shown.forEach((row, i) => {
      const lap = records[i], next = records[i + 1];
      assert.ok(Math.abs(row.start / 100 - lap.chartStart) <= 0.005 + 1e-9, `lap ${row.number} starts at its line`);
      assert.ok(Math.abs(row.time / 100 - lap.time) <= 0.01 + 1e-9, `lap ${row.number}'s time`);
      if (next && next.stretch === lap.stretch && Math.abs(next.start - lap.end) < 1e-9) {
        consecutive++;
        assert.equal(shown[i + 1].start - row.start, row.time, `lap ${row.number}: the next start less its own`);
      }
    });
    assert.ok(consecutive >= 4, `${consecutive} laps followed by the next`);
    const second = shown.filter((r) => r.stretch === 2).map((r) => r.number);
    assert.ok(second.length >= 2, 'laps after the restart');
    assert.match(await page.locator('#laps-status').textContent(),
      new RegExp(`After restart 1 of the source \\(stretch 2\\): laps ${second[0]} to ${second.at(-1)}\\.`));
    assert.match(await page.locator('#laps-table tbody td[data-lap="start"]').first().textContent(), /^\d:\d\d\.\d\d$/);
  });

  it('sorts by a column clicked, ascending then descending, the best lap still marked', async () => {
    const { page } = viewer;
    const header = page.locator('#laps-table th', { hasText: 'Lap time' });
    const times = async () => (await rowsShown(page)).map((r) => r.time);
    const listed = await times();
    await header.locator('button').click();
    assert.equal(await header.getAttribute('aria-sort'), 'ascending');
    assert.deepEqual(await times(), listed.slice().sort((a, b) => a - b));
    assert.equal((await rowsShown(page))[0].best, true);
    await header.locator('button').click();
    assert.equal(await header.getAttribute('aria-sort'), 'descending');
    assert.deepEqual(await times(), listed.slice().sort((a, b) => b - a));
    assert.equal((await rowsShown(page)).at(-1).best, true);
    assert.match(await page.locator('#laps-table tr.best button.lap').textContent(), /\(best\)$/);
    await page.locator('#laps-table th', { hasText: 'Lap' }).first().locator('button').click();
    assert.deepEqual((await rowsShown(page)).map((r) => r.number), listed.map((_, i) => i + 1));
    assert.equal(await page.locator('#laps-table th[aria-sort]').count(), 1);
  });

  it('zooms to a lap from the keyboard: its number focused, Enter or Space', async () => {
    const { page } = viewer;
    const records = await recordsOnChart(page, 0);
    for (const [lap, key] of [[2, 'Enter'], [5, ' ']]) {
      await page.focus(`#laps-table tr[data-lap="${lap}"] button.lap`);
      await page.keyboard.press(key);
      await viewIs(page, [records[lap - 1].viewStart, records[lap - 1].viewEnd]);
    }
    assert.deepEqual(viewer.errors, []);
  });

  it('lists a compared run\'s laps beside the first\'s, holds best against best, and zooms to its laps', async () => {
    const { page } = viewer;
    await page.setInputFiles('#compare', otherFile);
    await page.waitForFunction(() => {
      const { laps } = window.tolvexViewer;
      return laps.second && document.body.dataset.laps && !laps.busy;
    }, null, { timeout: 30000 });
    const shown = await rowsShown(page);
    const first = shown.filter((r) => r.run === 1), second = shown.filter((r) => r.run === 2);
    assert.equal(first.length, s.truth.length);
    const records = await recordsOnChart(page, 1);
    assertLapsShown(second.map((r) => ({ ...r, start: r.start / 100, time: r.time / 100 })),
      other.truth.map((t, i) => ({ ...t, start: records[i].chartStart })));
    const [a, b] = [first, second].map((rows) => rows.find((r) => r.best));
    const two = (n) => String(n).padStart(2, '0');
    const clock = (h) => `${Math.floor(h / 6000)}:${two(Math.floor(h / 100) % 60)}.${two(h % 100)}`;
    const than = `${(Math.abs(b.time - a.time) / 100).toFixed(2)} s ${b.time > a.time ? 'slower' : 'faster'}`;
    assert.equal(await page.locator('#laps-best').textContent(),
      `Best against best: run 1's lap ${a.number} in ${clock(a.time)}, `
      + `run 2's lap ${b.number} in ${clock(b.time)}: run 2 ${than}.`);
    const which = /^Run 2 \(laps-other\.csv\): 5 laps, the best lap \d in /;
    assert.match(await page.locator('#laps-second').textContent(), which);
    // At 1280 px with the Run column, no heading runs into the next.
    const heads = await page.$$eval('#laps-table thead th', (ths) => ths.map((th) => {
      const box = th.getBoundingClientRect(), inner = (th.firstElementChild ?? th).getBoundingClientRect();
      return { text: th.textContent, left: box.left, right: box.right, inner: inner.right, wide: th.scrollWidth - th.clientWidth };
    }));
    assert.equal(heads[1].text, 'Run');
    for (const h of heads) assert.ok(h.wide <= 0 && h.inner <= h.right + 0.5, `${h.text} runs out of its column`);
    // Runs named one way: 'Run 2' starting a heading, 'run 2' within one.
    assert.deepEqual(await page.locator('#figures-table thead th').allTextContents(),
      ['', 'Run 1', 'On screen (run 1)', 'Run 2', 'On screen (run 2)']);
    assert.ok((await page.locator('#time-plot .u-legend').textContent()).includes('Surge (run 2)'));

    await page.click('#laps-table tr[data-run="2"][data-lap="3"] td[data-lap="time"]');
    await viewIs(page, [records[2].viewStart, records[2].viewEnd]);
    assert.deepEqual(viewer.errors, []);
  });

  it('holds only the rows in sight of a long list; scrolling and the keys reach every lap', async () => {
    const { page } = viewer;
    const kart = session({ circuit: 'kart', car: 'kart', laps: 120, seed: 3 });
    await pick(page, await sessionFile('laps-120.csv', kart));
    await waitForLaps(page);
    const inTable = () => page.$$eval('#laps-table tbody tr', (trs) => trs.map((tr) => Number(tr.dataset.lap)));
    const first = await inTable();
    assert.ok(first.length < 60 && first[0] === 1, `${first.length} rows in the table`);
    await page.$eval('#laps-scroll', (scroll) => { scroll.scrollTop = scroll.scrollHeight; });
    await page.waitForFunction(() => document.querySelector('#laps-table tbody tr:last-child')?.dataset.lap === '120');
    const [row, sight] = await page.$eval('#laps-scroll', (scroll) =>
      [scroll.querySelector('tbody tr:last-child'), scroll].map((element) => element.getBoundingClientRect().bottom));
    assert.ok(Math.abs(row - sight) <= 2, `the last lap at the bottom: ${row} against ${sight}`);
    // Listed again (one lap ticked, or a followed log grown): still where it was.
    const scrolled = await page.$eval('#laps-scroll', (scroll) => scroll.scrollTop);
    await page.check('#laps-table tr[data-lap="118"] input');
    assert.equal(await page.$eval('#laps-scroll', (scroll) => scroll.scrollTop), scrolled);
    assert.equal((await inTable()).at(-1), 120);
    await page.uncheck('#laps-table tr[data-lap="118"] input');

    const focusedLap = () => page.evaluate(() => document.activeElement.closest('tr')?.dataset.lap);
    await page.focus('#laps-table tr[data-lap="120"] button.lap');
    await page.keyboard.press('Home');
    assert.equal(await focusedLap(), '1');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedLap(), '2');
    await page.keyboard.press('End');
    assert.equal(await focusedLap(), '120');
    assert.deepEqual(viewer.errors, []);
  });
});
