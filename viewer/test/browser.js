// Opens the built page in a real headless Chromium (Debian's), as a user would open the file.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
export const PAGE = join(dirname(fileURLToPath(import.meta.url)), '..', 'dist', 'tolvex-viewer.html');
export const chromiumMissing = existsSync(CHROMIUM) ? false : `no Chromium at ${CHROMIUM}`;

export async function openViewer(viewport = { width: 1300, height: 1000 }) {
  // Without the page, the tests would wait for it to answer until they time out one by one.
  if (!existsSync(PAGE)) throw new Error(`no page at ${PAGE}: build it first (npm run build)`);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    // No sandbox as root; nothing may reach for the network, which is closed here.
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(pathToFileURL(PAGE).href);
  return { browser, page, errors };
}

// Picks a file and waits until the page has shown it or said why it cannot.
export async function pick(page, file) {
  await page.evaluate(() => delete document.body.dataset.state);
  await page.setInputFiles('#file', file);
  await page.waitForFunction(() => ['shown', 'failed'].includes(document.body.dataset.state));
}

// How many pixels of a chart's canvas carry colour: a drawn line or point, not grid or blank.
// `part` limits the count to a share of the canvas's width, e.g. [0.5, 1] for its right half.
export function colouredPixels(page, selector, part = [0, 1]) {
  return page.evaluate(([selector, part]) => {
    const canvas = document.querySelector(`${selector} canvas`);
    const left = Math.floor(canvas.width * part[0]), width = Math.max(1, Math.floor(canvas.width * (part[1] - part[0])));
    const { data } = canvas.getContext('2d').getImageData(left, 0, width, canvas.height);
    let count = 0;
    for (let i = 0; i < data.length; i += 4) {
      const spread = Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]);
      if (data[i + 3] > 60 && spread > 60) count++;
    }
    return count;
  }, [selector, part]);
}

// Where on the time chart's canvas (as a share of its width) a time of the chart falls.
export function chartShare(page, time) {
  return page.evaluate((time) => {
    const canvas = document.querySelector('#time-plot canvas');
    return window.tolvexViewer.chart.valToPos(time, 'x', true) / canvas.width;
  }, time);
}

// A log as tolvex writes it, from rows of [tick, surge, sway, heave].
export function tolvexLog(rows, lineEnd = '\n') {
  const text = (v) => (Number.isNaN(v) ? 'nan' : v === Infinity ? 'inf' : v === -Infinity ? '-inf' : v.toFixed(6));
  return ['Time,Surge,Sway,Heave', ...rows.map(([tick, ...g]) => [(tick / 50).toFixed(6), ...g.map(text)].join(','))]
    .join(lineEnd) + lineEnd;
}

// The browser's file picker, answered with a file on disk that is read afresh each time the
// page asks for it, `delay` ms late (a slow disk or share); then Follow clicked.
export async function follow(page, file, { delay = 0 } = {}) {
  const name = `readLog${Math.random().toString(36).slice(2)}`;
  await page.exposeFunction(name, async () => {
    const bytes = await readFile(file);
    await new Promise((resolve) => setTimeout(resolve, delay));
    return bytes.toString('latin1');
  });
  await page.evaluate((name) => {
    const read = async () => {
      const text = await window[name]();
      return new File([Uint8Array.from(text, (c) => c.charCodeAt(0))], 'tolvex.csv');
    };
    window.showOpenFilePicker = async () => [{ getFile: read }];
    delete document.body.dataset.state;
  }, name);
  await page.click('#follow');
  await page.waitForFunction(() => document.body.dataset.state === 'shown');
}

// The text of the whole page: the figures, the lists, the messages.
export const pageText = (page) => page.evaluate(() => document.body.innerText);

// The Laps table as shown: each lap's number, time in seconds and whether it is marked best.
export function lapsShown(page) {
  return page.$$eval('#laps-table tbody tr', (rows) => rows.map((tr) => {
    const seconds = (text) => text.replace(/ s$|\s*\(.*$/g, '').split(':').reduce((sum, part) => sum * 60 + Number(part), 0);
    const text = (key) => tr.querySelector(`[data-lap="${key}"]`).textContent;
    return { number: Number(tr.dataset.lap), time: seconds(text('time')), start: seconds(text('start')), best: tr.classList.contains('best') };
  }));
}

// The table's laps against the truth: as many, each within 0.2 s and starting within 1 s of its
// line, the best one of the fastest.
export function assertLapsShown(shown, truth) {
  const why = `shown ${shown.map((l) => `${l.start}+${l.time}`).join(' ')}, truth ${truth.map((l) => `${l.start.toFixed(2)}+${l.time.toFixed(2)}`).join(' ')}`;
  assert.equal(shown.length, truth.length, why);
  shown.forEach((lap, i) => assert.ok(Math.abs(lap.time - truth[i].time) <= 0.2 && Math.abs(lap.start - truth[i].start) <= 1, why));
  const best = shown.filter((l) => l.best);
  assert.equal(best.length, 1, why);
  assert.ok(best[0].time - Math.min(...truth.map((t) => t.time)) <= 0.2, why);
}

// Waits until the page has listed the laps of what it shows.
export const waitForLaps = (page) => page.waitForFunction(() => document.body.dataset.laps && !window.tolvexViewer.laps.busy);
