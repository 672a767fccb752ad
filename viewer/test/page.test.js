import assert from 'node:assert/strict';
import { appendFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chartShare, chromiumMissing, colouredPixels, openViewer, pick, tolvexLog } from './browser.js';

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

// One Chromium page for a group of tests: opened before them, closed after.
function openedViewer() {
  const session = {};
  before(async () => {
    await mkdir(results, { recursive: true });
    session.viewer = await openViewer();
    session.figure = (name) => session.viewer.page.locator(`td[data-figure="${name}"]`).textContent();
  });
  after(async () => session.viewer?.browser.close());
  return session;
}

describe('the viewer in Chromium', { skip: chromiumMissing }, () => {
  const session = openedViewer();

  it('shows the figures of a run and draws both charts, from either line end', async () => {
    const { viewer, figure } = session;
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
    const { viewer, figure } = session;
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
    // The figures on screen are those of the zoomed range, the run's stay whole.
    await page.waitForFunction(() => Number(document.querySelector('td[data-figure="shown:Readings"]').textContent) < 250);
    assert.match(await figure('shown:Duration'), /^[34]\.\d\d s$/);
    assert.match(await figure('shown:Surge max'), /^0\.000 g at /);
    assert.equal(await figure('Readings'), '990');

    await page.mouse.dblclick(over.x + over.width / 2, over.y + over.height / 2);
    await page.mouse.move(0, 0);
    assert.equal(await colouredPixels(page, '#gg-plot'), before);
  });

  it('says what is wrong with a file that is not a tolvex log, and draws nothing', async () => {
    const { viewer, figure } = session;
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

  it('takes the keyboard: Tab reaches the chart, arrow keys pan, + and − zoom, Home and Esc reset', async () => {
    const { viewer } = session;
    const { page } = viewer;
    const file = join(results, 'keys.csv');
    await writeFile(file, tolvexLog(runRows()));
    await pick(page, file);
    await page.locator('h1').click();
    for (let tab = 0; tab < 12 && !(await page.evaluate(() => document.activeElement.classList.contains('u-over'))); tab++)
      await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('u-over')), true, 'Tab reaches the chart');
    const view = () => page.evaluate(() => [...window.tolvexViewer.view]);
    const whole = await view();
    const span = whole[1] - whole[0];
    const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 1e-6 * span);
    await page.keyboard.press('+');
    await page.keyboard.press('+');
    const zoomed = await view();
    assert.ok(near([zoomed[1] - zoomed[0]], [span * 0.64]), `zoomed in twice: ${zoomed}`);
    await page.keyboard.press('ArrowRight');
    assert.ok(near(await view(), [zoomed[0] + 0.2 * 0.64 * span, zoomed[1] + 0.2 * 0.64 * span]), 'panned right');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('-');
    assert.ok(near(await view(), [whole[0] + 0.1 * span, whole[1] - 0.1 * span]), 'zoomed out again');
    await page.keyboard.press('Home');
    assert.deepEqual(await view(), whole);
    await page.keyboard.press('+');
    await page.keyboard.press('Escape');
    assert.deepEqual(await view(), whole);
  });

  it('names the line of a fault in the second half of a long log, read apart from the first', async () => {
    const { viewer } = session;
    const rows = [];
    for (let tick = 0; tick < 300000; tick++) rows.push([tick, 0.25, -0.5, 1]);
    const lines = tolvexLog(rows).split('\n');
    lines[250001] = lines[250001].replace('0.250000', 'x'); // the row of tick 250,000, line 250,002
    const file = join(results, 'long-bad.csv');
    await writeFile(file, lines.join('\n'));
    await pick(viewer.page, file);
    assert.match(await viewer.page.locator('#message').textContent(), /: line 250002: 'x' in the Surge column is not a number\.$/);
  });

  it('takes a log dropped on the page', async () => {
    const { viewer, figure } = session;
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
    const { viewer, figure } = session;
    const rows = [];
    for (let i = 0; i < 216000; i++) rows.push([i, Math.sin(i / 500), Math.cos(i / 700), 1 + 0.1 * Math.sin(i / 9)]);
    const file = join(results, 'hour.csv');
    await writeFile(file, tolvexLog(rows));
    await pick(viewer.page, file);
    assert.equal(await figure('Readings'), '216,000');
    assert.ok(await colouredPixels(viewer.page, '#gg-plot') > 1000);
  });
});

describe('the viewer with real sessions', { skip: chromiumMissing }, () => {
  const session = openedViewer();
  const level = (from, to, surge = 0) => {
    const rows = [];
    for (let tick = from; tick < to; tick++) rows.push([tick, surge, 0.5 * Math.sin(tick / 40), 1]);
    return rows;
  };

  it('lays a restarted source out stretch after stretch and counts every reading', async () => {
    const { viewer, figure } = session;
    // 10 to 130 s, then the source starts again: 0 to 60 s.
    const file = join(results, 'restarted.csv');
    await writeFile(file, tolvexLog([...level(500, 6500, 0.2), ...level(0, 3000, -0.6)]));
    await pick(viewer.page, file);
    assert.equal(await figure('Duration'), '0:02:59.96');
    assert.equal(await figure('Readings'), '9,000');
    assert.equal(await figure('Mean rate'), '50.0 per s');
    assert.equal(await figure('Stretches'), '2');
    // Quoted at its place on the time line, the source's own time beside it.
    assert.equal(await figure('Surge min'), '-0.600 g at 131.18 s (stretch 2, source 0.00 s)');
    assert.equal(await viewer.page.locator('#gaps li').first().textContent(),
      '129.98 s → 131.18 s (source 129.98 s → 0.00 s): the source started again (stretch 2 begins)');
    // Both stretches drawn: the second lies after the first on the time line.
    const restart = await chartShare(viewer.page, 130);
    assert.ok(restart > 0.55 && restart < 0.75, `the restart at ${restart} of the width`);
    assert.ok(await colouredPixels(viewer.page, '#time-plot', [restart + 0.02, 0.95]) > 1000, 'the second stretch is drawn');
    assert.ok(await colouredPixels(viewer.page, '#time-plot', [0.1, restart - 0.02]) > 1000, 'the first stretch is drawn');
    assert.deepEqual(viewer.errors, []);
  });

  it('breaks the lines where ticks are missing', async () => {
    const { viewer, figure } = session;
    const file = join(results, 'gap.csv');
    await writeFile(file, tolvexLog([...level(0, 1000, 0.3), ...level(2000, 3000, 0.3)])); // 20 s missing
    await pick(viewer.page, file);
    // Opened after the restarted log: its note about the restart is gone, text and all.
    assert.equal(await viewer.page.locator('#message').isVisible(), false);
    assert.equal(await viewer.page.locator('#message').textContent(), '');
    const [from, to] = [await chartShare(viewer.page, 21), await chartShare(viewer.page, 39)];
    assert.equal(await colouredPixels(viewer.page, '#time-plot', [from, to]), 0, 'nothing drawn across the gap');
    assert.ok(await colouredPixels(viewer.page, '#time-plot', [to, to + 0.05]) > 100);
  });

  it('leaves out the half row of a log cut short, and says so', async () => {
    const { viewer, figure } = session;
    const file = join(results, 'cut.csv');
    const whole = tolvexLog(level(0, 100));
    await writeFile(file, whole.slice(0, -5)); // '…,1.00' of '…,1.000000'
    await pick(viewer.page, file);
    assert.equal(await figure('Readings'), '99');
    assert.match(await viewer.page.locator('#message').textContent(), /The last line is incomplete: the log was cut, e\.g\. by a crash, and that row is left out/);
  });

  it('follows a log that grows on disk', async () => {
    const { viewer, figure } = session;
    const { page } = viewer;
    const file = join(results, 'growing.csv');
    await writeFile(file, tolvexLog(level(0, 50)));
    // The browser's file picker, answered with the file on disk, read afresh each time.
    await page.exposeFunction('readGrowingLog', () => readFile(file, 'utf8'));
    await page.evaluate(() => {
      window.showOpenFilePicker = async () => [{ getFile: async () => new File([await window.readGrowingLog()], 'growing.csv') }];
      delete document.body.dataset.state;
    });
    await page.click('#follow');
    await page.waitForFunction(() => document.body.dataset.state === 'shown');
    assert.equal(await figure('Readings'), '50');
    for (let second = 1; second <= 3; second++) { // whole rows, a second's worth at a time
      await appendFile(file, tolvexLog(level(50 * second, 50 * (second + 1))).split('\n').slice(1).join('\n'));
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
    await page.waitForFunction(() => document.body.dataset.rows === '200', null, { timeout: 5000 });
    await page.waitForFunction(() => document.querySelector('td[data-figure="Readings"]').textContent === '200');
    assert.equal(await page.locator('#following').isVisible(), true);
    await page.click('#follow'); // stop
    assert.equal(await page.locator('#following').isVisible(), false);
  });

  it('lays a second run beside the first, and removes it with one click', async () => {
    const { viewer, figure } = session;
    const { page } = viewer;
    const first = join(results, 'first.csv'), second = join(results, 'second.csv');
    await writeFile(first, tolvexLog(level(0, 1500, 0.2)));
    await writeFile(second, tolvexLog(level(5000, 6000, -0.7))); // starts later: aligned at the start
    await pick(page, first);
    const alone = await colouredPixels(page, '#time-plot');
    await page.evaluate(() => delete document.body.dataset.state);
    await page.setInputFiles('#compare', second);
    await page.waitForFunction(() => document.body.dataset.state === 'shown');
    assert.equal(await figure('second-whole:Readings'), '1,000');
    assert.equal(await figure('second-whole:Surge min'), '-0.700 g at 0.00 s (source 100.00 s)');
    assert.equal(await figure('Readings'), '1,500');
    assert.ok(await colouredPixels(page, '#time-plot') > alone * 1.2, 'the second run is drawn too');
    assert.equal(await page.locator('#compare-name').textContent(), 'second.csv');
    await page.click('#remove-second');
    assert.equal(await page.locator('td[data-figure="second-whole:Readings"]').count(), 0);
    assert.equal(await colouredPixels(page, '#time-plot'), alone);
    assert.deepEqual(viewer.errors, []);
  });

  it('quotes a second run\'s figures, restarts and gaps on the chart\'s time line; Remove forgets its shift', async () => {
    const { viewer, figure } = session;
    const { page } = viewer;
    const first = join(results, 'first.csv'), second = join(results, 'second-restarted.csv');
    await writeFile(first, tolvexLog(level(0, 1500, 0.2)));
    // From 100 s, 5 ticks missing at 110 s, the source started again at 120 s (source time 0).
    await writeFile(second, tolvexLog([...level(5000, 5500), ...level(5505, 6000), ...level(0, 500, -0.7)]));
    await pick(page, first);
    const compare = async () => {
      await page.evaluate(() => delete document.body.dataset.state);
      await page.setInputFiles('#compare', second);
      await page.waitForFunction(() => document.body.dataset.state === 'shown');
    };
    await compare();
    await page.fill('#shift', '5');
    await page.locator('#shift').dispatchEvent('change');
    // Moved to start with the first run, then by 5 s: source 100 s is at 5 s.
    assert.equal(await figure('second-whole:Surge min'), '-0.700 g at 25.98 s (stretch 2, source 0.00 s)');
    const list = await page.locator('#gaps li').allTextContents();
    assert.deepEqual(list, [
      'run 2: 14.98 s → 15.10 s (source 109.98 s → 110.10 s): 5 ticks missing (stretch 1)',
      'run 2: 24.98 s → 25.98 s (source 119.98 s → 0.00 s): the source started again (stretch 2 begins)',
    ]);
    // The cursor's time is shown wherever it rests, on the first run's points and the second's.
    const over = await page.locator('#time-plot .u-over').boundingBox();
    for (const share of [0.02, 0.3, 0.55, 0.9]) {
      await page.mouse.move(over.x + over.width * share, over.y + over.height / 2);
      assert.match(await page.locator('#time-plot .u-legend .u-series:first-child .u-value').textContent(), /^\d+\.\d\d s/);
    }
    await page.click('#remove-second');
    assert.equal(await page.inputValue('#shift'), '0');
    await compare();
    assert.equal(await figure('second-whole:Surge min'), '-0.700 g at 20.98 s (stretch 2, source 0.00 s)');
    assert.deepEqual(viewer.errors, []);
  });
});
