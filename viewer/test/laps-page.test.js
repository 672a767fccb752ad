// The page's work on a session in Chromium: its Laps table against the truth, a lap zoomed to
// and two laid over each other, the measuring cursors, the readings on screen saved and opened
// again, limits and smoothing.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import { appendFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  assertLapsShown, chartShare, chromiumMissing, colouredPixels, follow, lapsShown, openViewer, pick, tolvexLog, waitForLaps,
} from './browser.js';
import { session, still } from './sessions.js';
import { SOURCE, sourceMissing } from './source-session.js';
import { trackSession } from './track-sessions.js';

const results = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-results');

// A generated session as tolvex would log it (50 rows a second).
function sessionLog(s, lineEnd = '\n') {
  const { time, surge, sway, heave } = s.log;
  return tolvexLog(Array.from(time, (t, i) => [Math.round(t * 50), surge[i], sway[i], heave[i]]), lineEnd);
}

// Waits until a figure reads as given (a string, or a pattern), then says what it reads.
async function figureIs(page, name, wanted) {
  const [source, flags] = wanted instanceof RegExp ? [wanted.source, wanted.flags] : [null, null];
  await page.waitForFunction(([name, wanted, source, flags]) => {
    const text = document.querySelector(`td[data-figure="${name}"]`)?.textContent;
    return text !== undefined && (source === null ? text === wanted : new RegExp(source, flags).test(text));
  }, [name, wanted instanceof RegExp ? null : wanted, source, flags], { timeout: 5000 }).catch(() => {});
  return page.locator(`td[data-figure="${name}"]`).textContent();
}

// 20 s at 50 a second: surge rising 0.1 g a second, sway 0, heave 1 g but 6 g at 10 s.
function rampRows() {
  const rows = [];
  for (let tick = 0; tick < 1000; tick++) rows.push([tick, tick / 500, 0, tick === 500 ? 6 : 1]);
  return rows;
}

describe('laps and measuring on the page', { skip: chromiumMissing }, () => {
  const s = session({ circuit: 'club', car: 'race', laps: 6, variation: 0.04, pitAfter: [3], seed: 2 });
  const file = join(results, 'laps-session.csv');
  let viewer;
  const figure = (name) => viewer.page.locator(`td[data-figure="${name}"]`).textContent();
  before(async () => {
    await mkdir(results, { recursive: true });
    await writeFile(file, sessionLog(s));
    // Wide: a pixel of the chart is well under a tick of the ramp, so a cursor lands on the row it is put at.
    viewer = await openViewer({ width: 2560, height: 1440 });
  });
  after(() => viewer?.browser.close());

  it('lists the laps of a session against its truth, and no laps where nothing repeats', async () => {
    const { page } = viewer;
    await pick(page, file);
    await waitForLaps(page);
    assertLapsShown(await lapsShown(page), s.truth);
    assert.match(await page.locator('#laps-status').textContent(), /^6 laps, the best lap \d in 0:4\d\.\d\d\./);

    const flat = join(results, 'laps-none.csv');
    await writeFile(flat, sessionLog(still(300, 0.3)));
    await pick(page, flat);
    await waitForLaps(page);
    assert.equal(await page.locator('#laps-status').textContent(), 'No laps: nothing in the run repeats like a circuit.');
    assert.equal(await page.locator('#laps-table tr').count(), 0);
    assert.deepEqual(viewer.errors, []);
  });

  it('says how many laps were driven but left out, and why', async () => {
    const { page } = viewer;
    // The in-lap brakes for the first bend before the line: the last lap's own end matches
    // nothing, so its time cannot be measured.
    const s = trackSession({ laps: 6, variation: 0.03, noise: 0.04, drift: 0, vibration: 0.02, kerbs: 0.3, rate: 50, drops: 0,
      begin: 'grid', finish: 'track', track: 'oval', car: 'race', line: 'end', inPace: 0.7, seed: 2 });
    const file = join(results, 'laps-left-out.csv');
    await writeFile(file, sessionLog(s));
    await pick(page, file);
    await waitForLaps(page);
    assertLapsShown(await lapsShown(page), s.truth.slice(0, 5));
    assert.match(await page.locator('#laps-status').textContent(), /1 lap left out: a line next to an out-lap or in-lap could not be placed/);
    assert.deepEqual(viewer.errors, []);
  });

  it('zooms to a lap clicked; saves it as a log of the very rows, which opens to the same figures', async () => {
    const { page } = viewer;
    await pick(page, file);
    await waitForLaps(page);
    const lap = await page.evaluate(() => window.tolvexViewer.laps.found.laps[1]);
    await page.click('#laps-table tr[data-lap="2"] td[data-lap="peak"]'); // anywhere on its row
    const readings = (lap.endRow - lap.startRow).toLocaleString('en');
    assert.equal(await figureIs(page, 'shown:Readings', readings), readings);
    const names = ['Readings', 'Duration', 'Surge min', 'Sway max', 'Heave mean', 'Peak horizontal', 'Horizontal over'];
    const onScreen = await Promise.all(names.map((name) => figure(`shown:${name}`)));

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-log')]);
    assert.match(download.suggestedFilename(), /^tolvex-\d{4}-\d\d-\d\d-\d{4}-lap-2\.csv$/);
    const saved = await readFile(await download.path(), 'latin1');
    const lines = (await readFile(file, 'latin1')).split('\n');
    assert.equal(saved, `${[lines[0], ...lines.slice(lap.startRow + 1, lap.endRow + 1)].join('\n')}\n`);

    await pick(page, await download.path());
    assert.deepEqual(await Promise.all(names.map((name) => figure(name))), onScreen);
    assert.deepEqual(viewer.errors, []);
  });

  it('keeps the line ends of the file it saves from', async () => {
    const { page } = viewer;
    const crlf = join(results, 'ramp-crlf.csv');
    const text = tolvexLog(rampRows(), '\r\n');
    await writeFile(crlf, text);
    await pick(page, crlf);
    await page.evaluate(() => window.tolvexView(5, 6.5)); // ticks 250 to 325, lines 252 to 327
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-log')]);
    const lines = text.split('\r\n');
    assert.equal(await readFile(await download.path(), 'latin1'), `${[lines[0], ...lines.slice(251, 327)].join('\r\n')}\r\n`);
  });

  it('lays two laps over each other from their starts, their figures side by side, and goes back', async () => {
    const { page } = viewer;
    await pick(page, file);
    await waitForLaps(page);
    const alone = await colouredPixels(page, '#time-plot');
    const [a, b] = await page.evaluate(() => [window.tolvexViewer.laps.found.laps[0], window.tolvexViewer.laps.found.laps[4]]);
    await page.selectOption('#lay-over', 'starts'); // not corner on corner: each lap on its own time line
    await page.check('#laps-table tr[data-lap="1"] input');
    await page.check('#laps-table tr[data-lap="5"] input');
    await figureIs(page, 'second-whole:Readings', (b.endRow - b.startRow).toLocaleString('en'));
    const heads = await page.locator('#figures-table thead th').allTextContents();
    assert.deepEqual(heads, ['', 'Lap 1', 'Lap 5']); // one column a lap: each lies whole on screen
    assert.equal(await figure('Readings'), (a.endRow - a.startRow).toLocaleString('en'));
    assert.equal(await figure('second-whole:Readings'), (b.endRow - b.startRow).toLocaleString('en'));
    // Both start where lap 1 starts on the time line; the view is the longer of the two.
    const view = await page.evaluate(() => window.tolvexViewer.view);
    assert.ok(Math.abs(view[0] - s.log.time[a.startRow]) < 1e-6, `${view}`);
    assert.ok(Math.abs(view[1] - view[0] - Math.max(a.endRow - a.startRow, b.endRow - b.startRow) / 50) < 0.05, `${view}`);
    // Quoted as time into the lap, the session's and the row's own time beside it.
    const at = /^-?\d+\.\d{3} g at \d+\.\d\d s \(session \d+\.\d\d s, source \d+\.\d\d s\)$/;
    assert.match(await figure('second-whole:Surge min'), at);
    // The time axis counts into the lap: its ticks on round seconds from lap 1's start.
    const [label, labels, ticks] = await page.evaluate(() => {
      const u = window.tolvexViewer.chart;
      return [u.axes[0].label, u.axes[0]._values, u.axes[0]._splits];
    });
    assert.equal(label, 'Time into lap 1 (s)');
    labels.forEach((text, i) => {
      assert.match(text, /^\d+$/);
      assert.ok(Math.abs(ticks[i] - a.start - Number(text)) < 1e-6, `${text} at ${ticks[i]}, lap 1 from ${a.start}`);
    });
    assert.ok(await colouredPixels(page, '#gg-plot') > 100);
    // Saved: both laps' rows as logged, one after the other, under the log's header.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-log')]);
    assert.match(download.suggestedFilename(), /-lap-1-and-5\.csv$/);
    const lines = (await readFile(file, 'latin1')).split('\n');
    const rows = (lap) => lines.slice(lap.startRow + 1, lap.endRow + 1);
    assert.equal(await readFile(await download.path(), 'latin1'), `${[lines[0], ...rows(a), ...rows(b)].join('\n')}\n`);
    await page.click('#laps-whole');
    assert.equal(await page.locator('#figures-table thead th').nth(1).textContent(), 'Run');
    assert.equal(await page.locator('#laps-table input:checked').count(), 0);
    assert.ok(Math.abs(await colouredPixels(page, '#time-plot') - alone) < alone * 0.02);
    assert.deepEqual(viewer.errors, []);
  });

  it('measures with cursors A and B: both times, each axis at each, the differences', async () => {
    const { page } = viewer;
    const ramp = join(results, 'ramp.csv');
    await writeFile(ramp, tolvexLog(rampRows()));
    await pick(page, ramp);
    const over = await page.locator('#time-plot .u-over').boundingBox();
    const canvas = await page.locator('#time-plot canvas').boundingBox();
    const at = async (time) => canvas.x + (await chartShare(page, time)) * canvas.width;
    // A by Alt+click at 5 s; B by the key B with the mouse at 12 s.
    const x5 = await at(5), x12 = await at(12);
    await page.keyboard.down('Alt');
    await page.mouse.click(x5, over.y + over.height / 2);
    await page.keyboard.up('Alt');
    await page.mouse.move(x12, over.y + over.height / 2);
    await page.focus('#time-plot .u-over');
    await page.keyboard.press('b');
    const cell = (name) => page.locator(`td[data-cursor="${name}"]`).textContent();
    assert.deepEqual(await Promise.all(['A:Time', 'A:Surge', 'A:Heave', 'B:Time', 'B:Surge', 'B − A:Time', 'B − A:Surge', 'B − A:Sway'].map(cell)),
      ['5.00 s', '0.500 g', '1.000 g', '12.00 s', '1.200 g', '7.00 s', '+0.700 g', '0.000 g']);
    const view = await page.evaluate(() => window.tolvexViewer.view);
    assert.deepEqual(view, [0, 19.98], 'placing them zooms nothing');
    await page.click('#clear-ab');
    assert.equal(await page.locator('#cursors').isHidden(), true);
  });

  it('counts and marks the time beyond the limits set; smooths what is drawn and counted, and says so', async () => {
    const { page } = viewer;
    const ramp = join(results, 'ramp.csv');
    await writeFile(ramp, tolvexLog(rampRows()));
    await pick(page, ramp);
    const top = async () => page.evaluate(() => { // coloured pixels in the strip along the plot's top
      const u = window.tolvexViewer.chart, { data } = u.ctx.getImageData(u.bbox.left, u.bbox.top, u.bbox.width, 3 * devicePixelRatio);
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 60 && Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 40) n++;
      return n;
    });
    const atOne = await top(); // over 1 g from 10 s: the right half
    const set = async (id, value) => {
      await page.fill(id, value);
      await page.locator(id).dispatchEvent('change');
    };
    assert.equal(await figure('Horizontal over'), '9.97 s, 49.9 % of the time');
    await set('#limit-horizontal', '1.5');
    // Above 1.5 g: ticks 751 to 999, 249 of 1,000 readings.
    assert.equal(await figureIs(page, 'Horizontal over', '4.98 s, 24.9 % of the time'), '4.98 s, 24.9 % of the time');
    assert.equal(await page.locator('td[data-figure="Horizontal over"]').evaluate((td) => td.previousElementSibling.textContent), 'Horizontal over 1.5 g');
    assert.ok(await top() < atOne * 0.65, 'the strip shrinks to the last quarter');
    await set('#limit-heave-above', '2');
    await set('#limit-surge-below', '0.2');
    assert.equal(await figureIs(page, 'Surge beyond', '2.00 s, 10.0 % of the time'), '2.00 s, 10.0 % of the time');
    assert.equal(await figure('Heave beyond'), '0.02 s, 0.1 % of the time');
    // Zoomed to 9 to 11 s: the one spike of heave in 101 readings.
    await page.evaluate(() => window.tolvexView(9, 11));
    assert.equal(await figureIs(page, 'shown:Heave beyond', '0.02 s, 1.0 % of the time'), '0.02 s, 1.0 % of the time');

    // Smoothed over 0.1 s, five readings: the spike of 6 g becomes 2 g.
    await page.selectOption('#smoothing', '0.1');
    assert.match(await figureIs(page, 'shown:Heave max', /^2\.000 g at /), /^2\.000 g at /);
    assert.equal(await figure('shown:Surge mean'), '1.000 g');
    assert.equal(await page.locator('#smoothing-on').textContent(), 'Smoothed: moving average over 0.1 s');
    assert.equal(await page.locator('#smoothing-on').isVisible(), true);
    assert.deepEqual(await page.evaluate(() => window.tolvexViewer.view), [9, 11], 'the view is kept');
    await page.selectOption('#smoothing', '0');
    assert.equal(await figureIs(page, 'shown:Heave max', '6.000 g at 10.00 s'), '6.000 g at 10.00 s');
    assert.equal(await page.locator('#smoothing-on').isVisible(), false);
    for (const id of ['#limit-heave-above', '#limit-surge-below']) await set(id, '');
    await set('#limit-horizontal', '1');
    assert.deepEqual(viewer.errors, []);
  });
});

describe('the laps of a followed log', { skip: chromiumMissing }, () => {
  it('are found again once a lap\'s worth of rows has come', async () => {
    const s = session({ circuit: 'club', car: 'race', laps: 6, seed: 5 });
    const lines = sessionLog(s).split('\n');
    const file = join(results, 'laps-growing.csv');
    const third = s.truth[3].start * 50; // the rows up to the start of the fourth lap
    await mkdir(results, { recursive: true });
    await writeFile(file, `${lines.slice(0, third + 1).join('\n')}\n`);
    const viewer = await openViewer();
    try {
      await follow(viewer.page, file);
      await waitForLaps(viewer.page);
      const before = (await lapsShown(viewer.page)).length;
      assert.ok(before >= 1 && before <= 3, `${before} laps of the first three`);
      await appendFile(file, lines.slice(third + 1).join('\n'));
      await viewer.page.waitForFunction(() => document.querySelectorAll('#laps-table tbody tr').length === 6, null, { timeout: 10000 });
      assertLapsShown(await lapsShown(viewer.page), s.truth);
      assert.deepEqual(viewer.errors, []);
    } finally {
      await viewer.browser.close();
    }
  });
});

describe('a saved lap replayed by tolvex-source', { skip: chromiumMissing || sourceMissing }, () => {
  it('sends a datagram for each row of the saved log', async () => {
    const s = session({ circuit: 'kart', car: 'kart', laps: 4, seed: 3 });
    const file = join(results, 'laps-kart.csv');
    await mkdir(results, { recursive: true });
    await writeFile(file, sessionLog(s));
    const viewer = await openViewer();
    try {
      await pick(viewer.page, file);
      await waitForLaps(viewer.page);
      await viewer.page.click('#laps-table tr[data-lap="3"] button');
      const [download] = await Promise.all([viewer.page.waitForEvent('download'), viewer.page.click('#save-log')]);
      const rows = (await readFile(await download.path(), 'latin1')).split('\n').length - 2;
      const socket = dgram.createSocket('udp4');
      let received = 0;
      socket.on('message', (m) => { if (m.length === 44) received++; });
      await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
      const child = spawn(SOURCE, ['--replay', await download.path(), '--rate', '2500', '--port', String(socket.address().port)], { stdio: 'ignore' });
      assert.equal(await new Promise((resolve) => child.on('close', resolve)), 0);
      await new Promise((resolve) => setTimeout(resolve, 100));
      socket.close();
      assert.equal(received, rows);
      assert.ok(rows > 500);
    } finally {
      await viewer.browser.close();
    }
  });
});
