// Following a log as it is written, and logs at the limits of what tolvex writes: with the real
// tolvex and tolvex-source where they can make the log.
import assert from 'node:assert/strict';
import { appendFile, mkdir, readFile, rename, truncate, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  assertLapsShown, chromiumMissing, colouredPixels, follow, lapsShown, openViewer, pageText, pick, tolvexLog, waitForLaps,
} from './browser.js';
import { session as lapSession } from './sessions.js';
import {
  binariesMissing, rowsIn, sendDatagrams, sleep, startSource, startTolvex, stopTolvex, workDirectory,
} from './tolvex.js';

const results = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-results');
const FLT_MAX = 3.4028234663852886e38;

// A fresh page for each test: following leaves its picker behind.
function freshViewer() {
  const session = {};
  before(() => mkdir(results, { recursive: true }));
  session.open = async () => {
    await session.viewer?.browser.close();
    session.viewer = await openViewer();
    return session.viewer;
  };
  after(async () => session.viewer?.browser.close());
  return session;
}

const figure = (page, name) => page.locator(`td[data-figure="${name}"]`).textContent();
const rowsShown = (page, rows, timeout = 10000) =>
  page.waitForFunction((rows) => document.body.dataset.rows === String(rows), rows, { timeout });
const figureIs = (page, name, text) => page.waitForFunction(
  ([name, text]) => document.querySelector(`td[data-figure="${name}"]`)?.textContent === text, [name, text], { timeout: 5000 });

describe('following a log', { skip: chromiumMissing }, () => {
  const session = freshViewer();
  const level = (from, to) => {
    const rows = [];
    for (let tick = from; tick < to; tick++) rows.push([tick, 0.1, 0.5 * Math.sin(tick / 40), 1]);
    return rows;
  };
  const rowsOnly = (rows) => tolvexLog(rows).split('\n').slice(1).join('\n');

  it('adds every row once, however slow each read is, and says plainly when the log is cut short', async () => {
    const { page, errors } = await session.open();
    const file = join(results, 'slow.csv');
    await writeFile(file, tolvexLog(level(0, 50)));
    await follow(page, file, { delay: 1300 }); // each read takes longer than the wait between them
    for (let step = 1; step <= 10; step++) {
      await appendFile(file, rowsOnly(level(25 * step + 25, 25 * step + 50)));
      await sleep(200);
    }
    await rowsShown(page, 300);
    await figureIs(page, 'Readings', '300');
    assert.equal(await figure(page, 'Stretches'), '1');
    assert.equal(await figure(page, 'Gaps'), '0');
    assert.equal(await page.locator('#message').isHidden(), true);

    const text = await readFile(file, 'utf8');
    await truncate(file, text.split('\n').slice(0, 101).join('\n').length + 1); // 100 rows left
    await page.waitForFunction(() => /Following stopped/.test(document.querySelector('#message').textContent), null, { timeout: 5000 });
    assert.match(await page.locator('#message').textContent(), /became shorter \(100 readings, was 300\) without starting again: rows were cut from its end/);
    assert.equal(await page.locator('#following').isVisible(), false);
    assert.deepEqual(errors, []);
  });

  it('takes a log written anew, shorter but starting as the old one did, or longer, as a new run', async () => {
    const { page, errors } = await session.open();
    const file = join(results, 'rewritten.csv');
    const mirrored = (rows) => rows.map(([tick, surge, sway, heave]) => [tick, surge, -sway, heave]);
    const cases = [ // [name, the new log's rows]
      ['shorter, its first row the old run\'s, its sway then the other way', mirrored(level(0, 100))],
      // Lines as long as the old run's, the row where it ended the same: only the row before differs.
      ['longer, of another surge',
        level(0, 600).map(([tick, , sway, heave]) => [tick, tick === 299 ? 0.1 : 0.2, sway, heave])],
    ];
    for (const [name, rows] of cases) {
      await writeFile(file, tolvexLog(level(0, 300)));
      await follow(page, file);
      await figureIs(page, 'Readings', '300');
      await writeFile(`${file}.new`, tolvexLog(rows));
      await rename(`${file}.new`, file); // at once: never half written
      await rowsShown(page, rows.length);
      assert.match(await page.locator('#message').textContent(),
        /^The log started again .* previous run \(300 readings\) is kept/, name);
      await figureIs(page, 'Readings', rows.length.toLocaleString('en'));
      await figureIs(page, 'second-whole:Readings', '300');
      assert.equal(await page.locator('#following').isVisible(), true, name);
      await page.click('#follow'); // stop
    }
    assert.deepEqual(errors, []);
  });

  it('moves the view to the new run as soon as tolvex starts again after a run longer than the view', {
    skip: binariesMissing,
  }, async () => {
    const { page, errors } = await session.open();
    const dir = await workDirectory();
    const log = join(dir, 'tolvex.csv');
    let tolvex = await startTolvex(dir);
    let source = startSource(['--duration', '90', '--rate', '3000']); // 90 s of drive in 1.5 s
    try {
      await follow(page, log);
      await source.exited;
      await stopTolvex(tolvex);
      await rowsShown(page, await rowsIn(log));
      tolvex = await startTolvex(dir);
      source = startSource(['--duration', '20', '--rate', '200']); // 20 s of drive in 5 s
      // Each read's last row in view, from the new run's first rows on.
      await page.waitForFunction(() => {
        const { runs, view } = window.tolvexViewer;
        const run = runs[0], rows = run?.layout.rows;
        return /The log started again/.test(document.querySelector('#message').textContent) && rows > 0 &&
          run.layout.x[0] >= view[0] && run.layout.x[rows - 1] <= view[1] && view[1] - view[0] <= 60;
      }, null, { timeout: 10000 });
      await source.exited;
      await stopTolvex(tolvex);
      const second = await rowsIn(log);
      await rowsShown(page, second);
      await figureIs(page, 'shown:Readings', second.toLocaleString('en'));
      assert.ok(second >= 900, `${second} rows`);
      assert.deepEqual(errors, []);
    } finally {
      source.kill('SIGINT');
      tolvex.kill('SIGINT');
      await Promise.all([source.exited, tolvex.exited]);
    }
  });

  it('follows the real tolvex at 1,000 rows a second, and on across a restart, keeping the run before to compare', { skip: binariesMissing }, async () => {
    const { page, errors } = await session.open();
    const dir = await workDirectory();
    const log = join(dir, 'tolvex.csv');
    let tolvex = await startTolvex(dir);
    const source = startSource(['--rate', '1000']);
    try {
      await sleep(1500);
      await follow(page, log);
      await sleep(2500);
      await stopTolvex(tolvex); // Ctrl+C: every row reaches the log
      const first = await rowsIn(log);
      await rowsShown(page, first); // all of the run before, before it is gone
      tolvex = await startTolvex(dir);
      await page.waitForFunction(() => /The log started again/.test(document.querySelector('#message').textContent), null, { timeout: 5000 });
      await sleep(2500);
      source.kill('SIGINT');
      await source.exited;
      await stopTolvex(tolvex);
      const second = await rowsIn(log);
      await rowsShown(page, second);
      await figureIs(page, 'Readings', second.toLocaleString('en'));
      assert.equal(await figure(page, 'second-whole:Readings'), first.toLocaleString('en'));
      assert.equal(await figure(page, 'Stretches'), '1');
      assert.ok(second > 1500 && first > 3000, `${first} rows, then ${second}`);
      assert.equal(await page.locator('#compare-name').textContent(), 'tolvex.csv, the run before');
      assert.deepEqual(errors, []);
    } finally {
      source.kill('SIGINT');
      tolvex.kill('SIGINT');
      await Promise.all([source.exited, tolvex.exited]);
    }
  });
});

describe('logs at the limits of what tolvex writes', { skip: chromiumMissing }, () => {
  const session = freshViewer();

  it('opens a log of the largest floats from the real tolvex: drawn on the bulk\'s scale, the rest marked at the edge', { skip: binariesMissing }, async () => {
    const { page, errors } = await session.open();
    const dir = await workDirectory();
    const tolvex = await startTolvex(dir);
    const datagrams = [];
    for (let tick = 0; tick < 100; tick++) datagrams.push([tick, 9.81 * Math.sin(tick / 10), 0, 0]);
    datagrams[40] = [40, FLT_MAX, 0, 0];
    datagrams[41] = [41, -FLT_MAX, FLT_MAX, -FLT_MAX];
    await sendDatagrams(datagrams);
    await sleep(200);
    await stopTolvex(tolvex);
    const log = join(dir, 'tolvex.csv');
    assert.match(await readFile(log, 'utf8'), /\n0\.820000,-34687293235324039371628796155080474624\.000000,34687293235324039371628796155080474624\.000000,-34687293235324039371628796155080474624\.000000\n/);
    await pick(page, log);
    assert.equal(await figure(page, 'Readings'), '100');
    assert.equal(await figure(page, 'Surge max'), '3.469e+37 g at 0.80 s');
    assert.doesNotMatch(await pageText(page), /NaN|Infinity/);
    assert.match(await page.locator('#gg-beyond').textContent(), /^2 readings beyond ±\d(\.\d+)? g, marked at the edge\.$/);
    assert.ok(await colouredPixels(page, '#time-plot') > 1000, 'the bulk is drawn');
    assert.deepEqual(errors, []);
  });

  it('opens ±1e308 in plain digits, and the latest time tolvex writes', async () => {
    const { page, errors } = await session.open();
    const big = `${10n ** 308n}.000000`;
    const text = `${tolvexLog([[0, 0, 0, 1], [1, 0.5, 0, 1]])}0.040000,${big},-${big},${big}\n85899345.900000,-${big},0.000000,1.000000\n`;
    const file = join(results, 'huge.csv');
    await writeFile(file, text);
    await pick(page, file);
    assert.equal(await figure(page, 'Readings'), '4');
    assert.equal(await figure(page, 'Duration'), '23860:55:45.90');
    assert.doesNotMatch(await pageText(page), /NaN|Infinity/);
    assert.deepEqual(errors, []);
  });
});

// Here, with the other tests that run the real tolvex: they take its port one at a time.
describe('laps of a session the real tolvex logged', { skip: chromiumMissing || binariesMissing }, () => {
  const session = freshViewer();

  it('lists the laps tolvex-source drove, with driver variation, against the truth it wrote', async () => {
    const { page, errors } = await session.open();
    const dir = await workDirectory();
    const truthFile = join(dir, 'laps.csv');
    const tolvex = await startTolvex(dir);
    const source = startSource(['--laps', '6', '--variation', '5', '--seed', '3', '--laps-truth', truthFile, '--rate', '2500']);
    try {
      assert.equal((await source.exited).code, 0);
      await sleep(200);
      await stopTolvex(tolvex);
      const truth = (await readFile(truthFile, 'utf8')).trim().split('\n').slice(1)
        .map((line) => ({ start: Number(line.split(',')[1]), time: Number(line.split(',')[2]) }));
      await pick(page, join(dir, 'tolvex.csv'));
      await waitForLaps(page);
      assertLapsShown(await lapsShown(page), truth);
      assert.deepEqual(errors, []);
    } finally {
      source.kill('SIGINT');
      tolvex.kill('SIGINT');
      await Promise.all([source.exited, tolvex.exited]);
    }
  });
});

describe('laps of a log tolvex is writing', { skip: chromiumMissing || binariesMissing }, () => {
  const session = freshViewer();

  it('are listed once two laps are logged, before a third is', async () => {
    const { page, errors } = await session.open();
    const dir = await workDirectory();
    // An out-lap from standing, then laps of about 45 s, replayed three times as fast as driven.
    const drive = lapSession({ circuit: 'club', car: 'race', laps: 4, seed: 5 });
    const { time, surge, sway, heave } = drive.log;
    const replay = join(dir, 'drive.csv');
    await writeFile(replay, tolvexLog(Array.from(time, (t, i) => [Math.round(t * 50), surge[i], sway[i], heave[i]])));
    const tolvex = await startTolvex(dir);
    let source = null;
    try {
      await follow(page, join(dir, 'tolvex.csv'));
      source = startSource(['--replay', replay, '--rate', '150']);
      const rowsWhenListed = await (await page.waitForFunction(
        () => document.querySelectorAll('#laps-table tbody tr').length >= 2 && Number(document.body.dataset.rows),
        null, { timeout: 120000, polling: 100 })).jsonValue();
      const shown = await lapsShown(page);
      const loggedUntil = rowsWhenListed / 50, third = drive.truth[2];
      assert.ok(loggedUntil < third.start + third.time, `listed with ${loggedUntil} s logged; the third lap ends at ${third.start + third.time} s`);
      assertLapsShown(shown, drive.truth.slice(0, shown.length));
      assert.deepEqual(errors, []);
    } finally {
      source?.kill('SIGINT');
      tolvex.kill('SIGINT');
      await Promise.all([source?.exited, tolvex.exited]);
    }
  });
});
