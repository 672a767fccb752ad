// How the page copes with long logs, in headless Chromium: an hour at 60 per second (216,000
// rows), 1,000,000 rows, and a 24-hour race at 60 per second (5,200,000 rows). For each: the
// time from picking the file to both charts drawn (cold: a fresh page; warm: the same page
// again), the longest the page froze meanwhile, a step of wheel zoom, of Shift-drag pan and of
// arrow-key pan to the next frame, and the renderer's memory; then the longest log followed as
// it grows; then the laps of an hour's and of a 24-hour lap session: from picking the file to
// its figures shown and to its laps listed, and the longest the page froze meanwhile. Run by
// hand: npm run bench (ROWS=… for other sizes, FOLLOW=0 to leave following out, LAPS=0 the laps)
import { createWriteStream, existsSync } from 'node:fs';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { writeLapSession } from './bench-sessions.js';
import { openViewer, pick } from './test/browser.js';

const SIZES = (process.env.ROWS ?? '216000,1000000,5200000').split(',').map(Number);

async function writeLog(file, rows) {
  const out = createWriteStream(file);
  out.write('Time,Surge,Sway,Heave\n');
  let chunk = '';
  for (let i = 0; i < rows; i++) {
    const t = i / 60;
    chunk += `${(i / 50).toFixed(6)},${(0.9 * Math.sin(t / 7) + 0.05 * Math.sin(t * 13)).toFixed(6)},${(1.3 * Math.sin(t / 11)).toFixed(6)},${(1 + 0.2 * Math.sin(t * 5)).toFixed(6)}\n`;
    if (chunk.length > 1 << 20) {
      if (!out.write(chunk)) await new Promise((resolve) => out.once('drain', resolve));
      chunk = '';
    }
  }
  out.write(chunk);
  await new Promise((resolve) => out.end(resolve));
}

// Resident memory of Chromium's renderer processes, MB (the page's tab is the only one).
async function rendererMegabytes() {
  let kb = 0;
  for (const pid of await readdir('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const cmdline = await readFile(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmdline.includes('--type=renderer')) continue;
      const status = await readFile(`/proc/${pid}/status`, 'utf8');
      kb += Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
    } catch {
      // gone meanwhile
    }
  }
  return Math.round(kb / 1024);
}

// From now on, notes the longest the page's thread is held up (a timer that should fire every
// 10 ms, late by how much); frozenSince() says how long that was, and stops noting.
function watchFrozen(page) {
  return page.evaluate(() => {
    window.longestFrozen = 0;
    let last = performance.now();
    window.frozenTimer = setInterval(() => {
      const now = performance.now();
      window.longestFrozen = Math.max(window.longestFrozen, now - last);
      last = now;
    }, 10);
  });
}

function frozenSince(page) {
  return page.evaluate(() => {
    clearInterval(window.frozenTimer);
    return window.longestFrozen;
  });
}

// Opens the log, noting the longest the page's thread was held up meanwhile.
async function timedOpen(page, file) {
  await watchFrozen(page);
  const start = performance.now();
  await pick(page, file);
  const open = performance.now() - start;
  await new Promise((resolve) => setTimeout(resolve, 500)); // the figures come just after
  return { open, frozen: await frozenSince(page) };
}

// From a wheel step, a pan by 100 pixels (Shift+drag) or an arrow key, to the next frame
// drawn: median and longest of 9 steps.
async function step(page, kind) {
  return page.evaluate(async (kind) => {
    const over = document.querySelector('#time-plot .u-over');
    const box = over.getBoundingClientRect();
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    const at = box.left + box.width / 2;
    const times = [];
    for (let i = 0; i < 9; i++) {
      const start = performance.now();
      if (kind === 'zoom') {
        over.dispatchEvent(new WheelEvent('wheel', { deltaY: i % 2 ? 100 : -100, clientX: at, clientY: box.top + 50, bubbles: true, cancelable: true }));
      } else if (kind === 'pan') {
        over.dispatchEvent(new MouseEvent('mousedown', { shiftKey: true, clientX: at, clientY: box.top + 50, bubbles: true }));
        document.dispatchEvent(new MouseEvent('mousemove', { clientX: at + (i % 2 ? 100 : -100), clientY: box.top + 50 }));
      } else {
        over.dispatchEvent(new KeyboardEvent('keydown', { key: i % 2 ? 'ArrowLeft' : 'ArrowRight', bubbles: true }));
      }
      await frame();
      if (kind === 'pan') {
        await frame(); // a pan redraws on the frame after the move
        document.dispatchEvent(new MouseEvent('mouseup', {}));
      }
      times.push(performance.now() - start);
      await new Promise((resolve) => setTimeout(resolve, 300)); // the figures of the range, too
    }
    const longest = Math.max(...times);
    times.sort((a, b) => a - b);
    return [times[4], longest];
  }, kind);
}

// Following the log as it grows at 60 rows a second for 20 s, from 2 s after it has opened: the
// longest the page's thread was blocked at once (long tasks, and a timer's lateness), in all,
// and how far behind the page was at the end.
async function following(page, file, rows) {
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'bench-base';
    document.body.append(input);
  });
  await page.setInputFiles('#bench-base', file);
  await page.evaluate((rows) => {
    const base = document.querySelector('#bench-base').files[0];
    const added = [];
    let tick = rows; // the source's tick goes on
    window.benchAdded = 0;
    // tolvex writes whole rows about once a second: 60 of them.
    window.benchWriter = setInterval(() => {
      let rows = '';
      for (let i = 0; i < 60; i++, tick++) rows += `${(tick / 50).toFixed(6)},0.100000,-0.200000,1.000000\n`;
      added.push(rows);
      window.benchAdded += 60;
    }, 1000);
    window.showOpenFilePicker = async () => [{ getFile: async () => new File([base, ...added], 'tolvex.csv') }];
    window.benchLongTasks = [];
    window.benchFrozen = 0;
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      window.benchFrozen = Math.max(window.benchFrozen, now - last);
      last = now;
    }, 10);
    new PerformanceObserver((list) => window.benchLongTasks.push(...list.getEntries().map((e) => e.duration)))
      .observe({ type: 'longtask' });
    delete document.body.dataset.state;
  }, rows);
  await page.click('#follow');
  await page.waitForFunction(() => document.body.dataset.state === 'shown', null, { timeout: 120000 });
  await new Promise((resolve) => setTimeout(resolve, 2000)); // the page's first paints of the opened log
  await page.evaluate(() => (window.benchLongTasks = [], window.benchFrozen = 0));
  await new Promise((resolve) => setTimeout(resolve, 20000));
  return page.evaluate((rows) => {
    clearInterval(window.benchWriter);
    const tasks = window.benchLongTasks;
    const behind = rows + window.benchAdded - window.tolvexViewer.runs[0].layout.rows;
    return { longest: Math.max(0, ...tasks), blocked: tasks.reduce((a, b) => a + b, 0), behind, frozen: window.benchFrozen };
  }, rows);
}

await mkdir('test-results', { recursive: true });
const ms = (v) => `${Math.round(v)} ms`;
const steps = (v) => `${ms(v[0])} (${ms(v[1])})`;
console.log('| rows | open cold | open warm | longest frozen | wheel-zoom step | Shift-drag pan step | arrow-key pan step | renderer memory |');
console.log('|---|---|---|---|---|---|---|---|');
let largest;
for (const rows of SIZES) {
  const file = join('test-results', `bench-${rows}.csv`);
  if (!existsSync(file)) await writeLog(file, rows); // the same rows every time: written once
  const { browser, page } = await openViewer();
  const cold = await timedOpen(page, file);
  const zoom = await step(page, 'zoom'); // in and out again, from the whole run
  const pan = await step(page, 'pan');
  const keys = await step(page, 'keys');
  const memory = await rendererMegabytes();
  const warm = await timedOpen(page, file);
  await browser.close();
  console.log(`| ${rows.toLocaleString('en')} | ${ms(cold.open)} | ${ms(warm.open)} | ${ms(Math.max(cold.frozen, warm.frozen))} | ${steps(zoom)} | ${steps(pan)} | ${steps(keys)} | ${memory} MB |`);
  largest = { rows, file };
}
if (process.env.FOLLOW !== '0') {
  const { browser, page } = await openViewer();
  const result = await following(page, largest.file, largest.rows);
  await browser.close();
  console.log(`\nFollowing the ${largest.rows.toLocaleString('en')}-row log as it grows by 60 rows a second, for 20 s: longest task ${ms(result.longest)}, ${ms(result.blocked)} blocked in all (long tasks), the page's thread held up at most ${ms(result.frozen)} at once, ${result.behind} rows behind at the end.`);
}

if (process.env.LAPS !== '0') {
  console.log('\n| lap session | rows | figures shown | laps listed | laps after the figures | laps found (truth) | longest frozen |');
  console.log('|---|---|---|---|---|---|---|');
  for (const [name, hours] of [['an hour', 1], ['24 hours', 24]]) {
    const file = join('test-results', `bench-laps-${hours}h.csv`);
    const info = join('test-results', `bench-laps-${hours}h.json`);
    if (!existsSync(file) || !existsSync(info)) {
      const written = await writeLapSession(file, hours);
      await writeFile(info, JSON.stringify(written));
    }
    const { rows, laps } = JSON.parse(await readFile(info, 'utf8'));
    const { browser, page } = await openViewer();
    await watchFrozen(page);
    await page.evaluate(() => {
      // When the figures and the laps first show, on the page's clock.
      new MutationObserver(() => {
        const { figures, laps } = document.body.dataset;
        if (figures && !window.figuresAt) window.figuresAt = performance.now();
        if (laps && !window.lapsAt) window.lapsAt = performance.now();
      }).observe(document.body, { attributes: true });
    });
    const start = await page.evaluate(() => performance.now());
    await page.setInputFiles('#file', file);
    await page.waitForFunction(() => window.lapsAt && window.figuresAt, null, { timeout: 120000 });
    const r = await page.evaluate(() => ({ figures: window.figuresAt, laps: window.lapsAt, found: window.tolvexViewer.laps.found.laps.length }));
    r.frozen = await frozenSince(page);
    await browser.close();
    console.log(`| ${name} | ${rows.toLocaleString('en')} | ${ms(r.figures - start)} | ${ms(r.laps - start)} | ${ms(r.laps - r.figures)} | ${r.found} (${laps}) | ${ms(r.frozen)} |`);
  }
}
