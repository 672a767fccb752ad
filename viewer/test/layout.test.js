// The page's layout at the sizes people use, its print style, and its exports' names, in
// headless Chromium on a session with laps.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, utimes, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromiumMissing, openViewer, pick, tolvexLog, waitForLaps } from './browser.js';
import { session } from './sessions.js';

const results = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-results');
const file = join(results, 'layout-session.csv');
const PDFTOTEXT = '/usr/bin/pdftotext'; // poppler-utils: the printed pages' text, where it is installed
const MODIFIED = new Date(2026, 11, 17, 14, 12, 30); // local time: the name says 2026-12-17-1412

before(async () => {
  await mkdir(results, { recursive: true });
  const { log } = session({ circuit: 'club', car: 'race', laps: 5, variation: 0.04, seed: 3 });
  const rows = Array.from(log.time, (t, i) => [Math.round(t * 50), log.surge[i], log.sway[i], log.heave[i]]);
  await writeFile(file, tolvexLog(rows));
  await utimes(file, MODIFIED, MODIFIED);
});

// A page at the given size with the session open and its laps listed.
async function opened(viewport) {
  const viewer = await openViewer(viewport);
  await pick(viewer.page, file);
  await waitForLaps(viewer.page);
  await viewer.page.waitForFunction(() => document.body.dataset.spread);
  return viewer;
}

// Elements that stick out past the window's right edge, or whose content is wider than their
// box where the box hides or scrolls it (a clipped table, say).
const overflowing = (page) => page.evaluate(() => {
  const name = (e) => `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ''}`;
  const out = [];
  for (const e of document.querySelectorAll('body *')) {
    const box = e.getBoundingClientRect();
    if (box.width === 0 || getComputedStyle(e).visibility === 'hidden') continue;
    if (box.right > document.documentElement.clientWidth + 0.5) out.push(`${name(e)} ends at ${box.right}`);
    if (getComputedStyle(e).overflowX !== 'visible' && e.scrollWidth > e.clientWidth + 1)
      out.push(`${name(e)} holds ${e.scrollWidth} in ${e.clientWidth}`);
  }
  return out;
});

const bottomOf = (page, selector) => page.locator(selector).first().evaluate((e) => e.getBoundingClientRect().bottom);

describe('the page laid out', { skip: chromiumMissing }, () => {
  for (const [width, height] of [[800, 800], [1280, 800], [1920, 1080]]) {
    it(`at ${width} × ${height}: nothing sticks out of its box`, async () => {
      const { browser, page, errors } = await opened({ width, height });
      try {
        assert.deepEqual(await overflowing(page), []);
        if (width >= 1280) {
          // The chart, the g-g diagram and the first laps in view without scrolling.
          for (const selector of ['#time-plot canvas', '#gg-plot canvas', '#laps-table tbody tr:nth-child(2)'])
            assert.ok(await bottomOf(page, selector) <= height, `${selector} in view at ${width} × ${height}`);
        }
        await page.screenshot({ path: join(results, `layout-${width}x${height}.png`) });
        assert.deepEqual(errors, []);
      } finally {
        await browser.close();
      }
    });
  }
});

describe('the page laid out with laps laid over', { skip: chromiumMissing }, () => {
  it('at 1920 × 1080: the chart, the delta-time and the Sectors table in view together', async () => {
    const { browser, page, errors } = await opened({ width: 1920, height: 1080 });
    try {
      await page.waitForFunction(() => document.body.dataset.analysis !== undefined, null, { timeout: 30000 });
      const laps = await page.evaluate(() => window.tolvexViewer.laps.found.laps.map((l) => l.number));
      for (const lap of laps.slice(1, 3)) await page.check(`#laps-table tr[data-lap="${lap}"] input`);
      await page.waitForFunction(() => !document.getElementById('delta-chart').hidden
        && document.querySelector('#sectors-table tbody tr'), null, { timeout: 30000 });
      await page.evaluate(() => window.scrollTo(0, 0));
      for (const selector of ['#time-plot canvas', '#delta-plot canvas', '#sectors-table tfoot'])
        assert.ok(await bottomOf(page, selector) <= 1080, `${selector} in view`);
      const [table, box] = await page.$eval('#sectors-table',
        (t) => [t, t.parentElement].map((e) => e.getBoundingClientRect().right));
      assert.ok(table <= box + 0.5, `the Sectors table whole in its column: ${table} of ${box}`);
      await page.screenshot({ path: join(results, 'layout-laid-over-1920x1080.png') });
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
});

describe('the page printed', { skip: chromiumMissing }, () => {
  let viewer;
  before(async () => (viewer = await opened({ width: 1280, height: 800 })));
  after(() => viewer?.browser.close());

  it('shows no controls, keeps each chart whole and sized to the page', async () => {
    const { page } = viewer;
    await page.emulateMedia({ media: 'print' });
    try {
      const controls = 'button, input, select, .hint:not(#file-name)';
      const shown = await page.evaluate((controls) => [...document.querySelectorAll(controls)]
        .filter((e) => getComputedStyle(e).display !== 'none' && !(e.tagName === 'BUTTON' && e.closest('#laps-table')))
        .map((e) => e.id || e.textContent.trim().slice(0, 30)), controls);
      assert.deepEqual(shown, [], 'controls and hints are left out of print');
      // A lap's number stays, as text: it is on the lap's button, as a column's title is on its.
      assert.equal(await page.locator('#laps-table tbody tr:first-child button').isVisible(), true);
      const kept = await page.evaluate(() => ['#time-chart', '#gg-chart', '#spread', '#laps-scroll', '.analysis-scroll']
        .map((s) => getComputedStyle(document.querySelector(s)).breakInside));
      assert.deepEqual(kept, ['avoid', 'avoid', 'avoid', 'avoid', 'avoid']);
      const sizes = await page.evaluate(() => ['#time-plot', '#gg-plot'].map((s) => [
        document.querySelector(`${s} canvas`).getBoundingClientRect().width, document.querySelector('#run').clientWidth,
      ]));
      for (const [canvas, room] of sizes) assert.ok(canvas > 0 && canvas <= room + 0.5, `${canvas} px in ${room}`);
    } finally {
      await page.emulateMedia({ media: null }); // as it was: a PDF is printed with the print style
    }
  });

  it('prints on A4 and Letter, portrait and landscape, in a few pages', async () => {
    const { page } = viewer;
    for (const format of ['A4', 'Letter']) {
      for (const landscape of [false, true]) {
        const pdf = await page.pdf({ format, landscape, printBackground: true });
        const pages = (pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) ?? []).length;
        const path = join(results, `print-${format}-${landscape ? 'landscape' : 'portrait'}.pdf`);
        await writeFile(path, pdf);
        assert.ok(pages >= 2 && pages <= 6, `${format}${landscape ? ' landscape' : ''}: ${pages} pages`);
        if (!existsSync(PDFTOTEXT)) continue;
        const text = execFileSync(PDFTOTEXT, ['-layout', path, '-'], { encoding: 'utf8' });
        const printed = ['layout-session.csv', 'Surge, Sway and Heave', 'Lap time', 'g-g diagram', 'Readings', '50th'];
        for (const shown of printed)
          assert.ok(text.includes(shown), `${shown} printed on ${format}`);
        for (const control of ['Export', 'Choose File', 'Follow a running log', 'Smoothing', 'blank for none'])
          assert.ok(!text.includes(control), `${control} not printed on ${format}`);
      }
    }
    assert.deepEqual(viewer.errors, []);
  });
});

describe('exports named after the log', { skip: chromiumMissing }, () => {
  let viewer;
  before(async () => (viewer = await opened({ width: 1920, height: 1080 })));
  after(() => viewer?.browser.close());

  const saved = async (button) => {
    const [download] = await Promise.all([viewer.page.waitForEvent('download'), viewer.page.click(button)]);
    return download.suggestedFilename();
  };

  it('by the file\'s time and the lap shown; the PNG titled with the file, the lap and its time', async () => {
    const { page } = viewer;
    assert.equal(await saved('#save-log'), 'tolvex-2026-12-17-1412.csv');
    assert.equal(await saved('#save-png'), 'tolvex-2026-12-17-1412.png');
    const lap = await page.evaluate(() => window.tolvexViewer.laps.found.laps[2]);
    await page.click(`#laps-table tr[data-lap="${lap.number}"] button`);
    assert.equal(await saved('#save-log'), `tolvex-2026-12-17-1412-lap-${lap.number}.csv`);
    assert.equal(await saved('#save-png'), `tolvex-2026-12-17-1412-lap-${lap.number}.png`);
    const title = await page.evaluate(() => document.body.dataset.pngTitle);
    const time = `${Math.floor(lap.time / 60)}:${(lap.time % 60).toFixed(2).padStart(5, '0')}`;
    assert.ok(title.startsWith(`layout-session.csv · lap ${lap.number} (${time}) · `), title);
    assert.deepEqual(viewer.errors, []);
  });
});

describe('the time chart where each pixel column holds many readings', { skip: chromiumMissing }, () => {
  it('draws surge over sway, and sway still shows where it reaches further', async () => {
    // 400 s of noise: surge within ±1 g, sway within ±1.5 g, heave 1 g; far more rows than pixels.
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647) * 2 - 1;
    const rows = Array.from({ length: 20000 }, (_, tick) => [tick, random(), 1.5 * random(), 1]);
    const dense = join(results, 'dense.csv');
    await writeFile(dense, tolvexLog(rows));
    const { browser, page, errors } = await openViewer();
    try {
      await pick(page, dense);
      // The plot's pixels by the axis colour they are nearest to.
      const shares = await page.evaluate(() => {
        const u = window.tolvexViewer.chart;
        const { data } = u.ctx.getImageData(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
        const colours = { surge: [213, 94, 0], sway: [0, 114, 178], heave: [0, 158, 115] };
        const count = { surge: 0, sway: 0, heave: 0 };
        for (let i = 0; i < data.length; i += 4) {
          const spread = Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]);
          if (data[i + 3] < 200 || spread < 60) continue;
          const distance = (c) => Math.hypot(data[i] - c[0], data[i + 1] - c[1], data[i + 2] - c[2]);
          const nearest = Object.keys(colours).reduce((a, b) => (distance(colours[a]) <= distance(colours[b]) ? a : b));
          count[nearest]++;
        }
        return count;
      });
      assert.ok(shares.surge > shares.sway, `surge on top: ${JSON.stringify(shares)}`);
      assert.ok(shares.sway > shares.surge / 5, `sway beyond surge shows: ${JSON.stringify(shares)}`);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
});
