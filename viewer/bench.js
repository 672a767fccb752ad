// How the page copes with long logs, in headless Chromium: an hour at 60 per second (216,000
// rows), 1,000,000 rows, and a 24-hour race at 60 per second (5,200,000 rows). For each: the
// time from picking the file to both charts drawn (cold: a fresh page; warm: the same page
// again), the longest the page froze meanwhile, a wheel-zoom and a pan redraw, and the
// renderer's memory. Run by hand: npm run bench
import { createWriteStream } from 'node:fs';
import { mkdir, readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';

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

// Opens the log, noting the longest the page's thread was held up meanwhile (a timer that
// should fire every 10 ms, late by how much).
async function timedOpen(page, file) {
  await page.evaluate(() => {
    window.longestFrozen = 0;
    let last = performance.now();
    window.frozenTimer = setInterval(() => {
      const now = performance.now();
      window.longestFrozen = Math.max(window.longestFrozen, now - last);
      last = now;
    }, 10);
  });
  const start = performance.now();
  await pick(page, file);
  const open = performance.now() - start;
  await new Promise((resolve) => setTimeout(resolve, 500)); // the figures come just after
  const frozen = await page.evaluate(() => {
    clearInterval(window.frozenTimer);
    return window.longestFrozen;
  });
  return { open, frozen };
}

// From a wheel step, or a pan by 100 pixels, to both charts drawn anew (the page draws them
// before it handles anything else): median of 7.
async function redraw(page, kind) {
  return page.evaluate(async (kind) => {
    const over = document.querySelector('#time-plot .u-over');
    const box = over.getBoundingClientRect();
    const times = [];
    for (let i = 0; i < 7; i++) {
      const start = performance.now();
      if (kind === 'zoom') {
        over.dispatchEvent(new WheelEvent('wheel', { deltaY: i % 2 ? 100 : -100, clientX: box.left + box.width / 2, clientY: box.top + 50, bubbles: true, cancelable: true }));
      } else {
        const at = box.left + box.width / 2;
        over.dispatchEvent(new MouseEvent('mousedown', { shiftKey: true, clientX: at, clientY: box.top + 50, bubbles: true }));
        document.dispatchEvent(new MouseEvent('mousemove', { clientX: at + (i % 2 ? 100 : -100), clientY: box.top + 50 }));
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))); // a pan redraws on the next frame
        document.dispatchEvent(new MouseEvent('mouseup', {}));
      }
      times.push(performance.now() - start);
      await new Promise((resolve) => setTimeout(resolve, 300)); // the figures of the range, too
    }
    times.sort((a, b) => a - b);
    return times[3];
  }, kind);
}

await mkdir('test-results', { recursive: true });
console.log('| rows | open cold | open warm | longest frozen | wheel-zoom redraw | Shift-drag pan step (to the next frame) | renderer memory |');
console.log('|---|---|---|---|---|---|---|');
for (const rows of SIZES) {
  const file = join('test-results', `bench-${rows}.csv`);
  await writeLog(file, rows);
  const { browser, page } = await openViewer();
  const cold = await timedOpen(page, file);
  const zoom = await redraw(page, 'zoom'); // in and out again, from the whole run
  const pan = await redraw(page, 'pan');
  const memory = await rendererMegabytes();
  const warm = await timedOpen(page, file);
  await browser.close();
  const ms = (v) => `${Math.round(v)} ms`;
  console.log(`| ${rows.toLocaleString('en')} | ${ms(cold.open)} | ${ms(warm.open)} | ${ms(Math.max(cold.frozen, warm.frozen))} | ${ms(zoom)} | ${ms(pan)} | ${memory} MB |`);
}
