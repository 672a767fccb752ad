// The laps of the run, from its g-trace alone: found off the page's thread (again as a followed
// log gains a lap's worth of rows), listed in the "Laps" table. A lap clicked is zoomed to, so
// its figures are those on screen; two laps ticked are laid over each other (overlay.js).
import { runJob } from './worker-client.js';
import { formatG, formatLapTime, formatTime, NONE } from './format.js';
import { findLaps } from './laps/find-laps.js';
import { choose, lapsFound, overlay, overlayText, wholeAgain } from './overlay.js';
import { $, originOf, pause, setView, state } from './page.js';
import { chartX } from './run.js';

const AGAIN_WITHOUT_LAPS_S = 15; // a followed log with no laps yet is looked at again this often (the shortest lap)
const AGAIN_SHARE = 0.1; // or once it has grown by this share, whichever is more
const COPY_STEP = 1000000; // rows copied for the worker between pauses

export const laps = {
  run: null, // the run (as logged, whole) the laps are of
  rows: 0, // of its rows, how many they were found in
  found: null, // { laps, period }
  job: 0, // which finding is the latest
  busy: false,
  finding: null, // the run whose laps are being found
};
state.laps = laps; // for the page's tests

// The laps of run's rows so far, in a worker; on the page's thread where no worker starts.
async function find(run) {
  const job = ++laps.job;
  laps.busy = true;
  laps.finding = run;
  delete document.body.dataset.laps;
  const rows = run.layout.rows, { log } = run;
  if (!laps.found || laps.run !== run) status('Finding laps…');
  const task = { time: null, surge: null, sway: null, starts: run.layout.starts.slice() };
  for (const key of ['time', 'surge', 'sway']) {
    task[key] = new Float64Array(rows);
    for (let at = 0; at < rows; at += COPY_STEP) { // a step at a time: the page keeps answering
      task[key].set(log[key].subarray(at, Math.min(rows, at + COPY_STEP)), at);
      await pause();
      if (job !== laps.job) return;
    }
  }
  let found;
  try {
    // On the page's thread where a page opened from the disk may not start a worker.
    found = typeof Worker === 'undefined' ? findLaps(task, task.starts)
      : await runJob('laps', task, undefined, [task.time.buffer, task.surge.buffer, task.sway.buffer])
        .catch((error) => (task.time.length === rows ? findLaps(task, task.starts) : Promise.reject(error)));
  } catch (error) {
    if (job === laps.job) status(`The laps could not be found: ${error.message}.`);
    found = null;
  }
  if (job !== laps.job) return;
  laps.busy = false;
  if (found === null) return;
  if (laps.run !== run || overlay.before === null) overlay.chosen = [];
  Object.assign(laps, { run, rows, found });
  lapsFound(run, found.laps);
  await showTable();
  if (job !== laps.job) return;
  document.body.dataset.laps = String(job); // for the page's tests: the laps are listed
}

// How many more rows a followed log needs before its laps are looked for again: a lap's worth.
function againAfter(run) {
  const { rows, x } = run.layout;
  const seconds = rows > 1 ? x[rows - 1] - x[0] : 0;
  const perSecond = seconds > 0 ? rows / seconds : 50;
  const lap = laps.found?.laps.length > 0 ? laps.found.period : Math.max(AGAIN_WITHOUT_LAPS_S, AGAIN_SHARE * seconds);
  return Math.max(1, Math.round(lap * perSecond));
}

function status(text) {
  $('laps-status').textContent = text;
}

// The run the laps are of: the first run shown, as logged and whole.
const wholeRun = () => (state.runs.length > 0 ? originOf(state.runs[0]).run : null);

function show() {
  $('laps').hidden = false;
  const run = wholeRun();
  if (run === laps.run && run.layout.rows === laps.rows) showTable();
  else if (!laps.busy || run !== laps.finding) find(run);
}

// Rows came to a followed log: its laps again once a lap's worth has come.
function draw() {
  const run = wholeRun();
  if (run && run === laps.run && !laps.busy && run.layout.rows - laps.rows >= againAfter(run)) find(run);
}

function cell(tr, text, key) {
  const td = tr.insertCell();
  td.textContent = text;
  if (key) td.dataset.lap = key;
  return td;
}

// Rows are added to the table this many at a time, a frame apart: the page lays out a
// 24-hour race's 900 laps without freezing.
const ROWS_A_FRAME = 100;
let listing = 0; // which listing of the table is the latest

const nextFrame = () => new Promise((resolve) => {
  requestAnimationFrame(() => setTimeout(resolve));
  setTimeout(resolve, 100); // where frames are not drawn (a page out of sight)
});

// Lists the laps; resolves once every lap is in the table.
async function showTable() {
  const job = ++listing;
  const table = $('laps-table');
  table.replaceChildren();
  $('laps-overlay').hidden = overlay.before === null;
  $('laps-overlay-text').textContent = overlayText();
  const list = laps.found?.laps ?? [];
  if (list.length === 0) {
    status(`No laps: ${laps.found?.reason ?? 'nothing in the run repeats like a circuit'}.`);
    return;
  }
  const head = table.createTHead().insertRow();
  for (const title of ['Lap', 'Lap time', 'Starts at', 'To the best', 'Peak horizontal', 'Peak braking', 'Peak left', 'Peak right', 'Lay over']) {
    const th = document.createElement('th');
    th.textContent = title;
    th.scope = 'col';
    head.append(th);
  }
  const body = table.createTBody();
  const stretches = laps.run.layout.starts.length;
  for (let from = 0; from < list.length; from += ROWS_A_FRAME) {
    if (from > 0) {
      status(`Listing the laps: ${from} of ${list.length}…`);
      await nextFrame();
      if (job !== listing) return;
    }
    for (const lap of list.slice(from, from + ROWS_A_FRAME)) {
      const tr = body.insertRow();
      tr.dataset.lap = String(lap.number);
      if (lap.best) tr.className = 'best';
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = `${lap.number}${lap.best ? ' (best)' : ''}`;
      button.title = `Zoom to lap ${lap.number}`;
      tr.insertCell().append(button);
      cell(tr, formatLapTime(lap.time), 'time');
      cell(tr, `${formatTime(chartX(laps.run, lap.startRow))}${stretches > 1 ? ` (stretch ${lap.stretch})` : ''}`, 'start');
      cell(tr, lap.best ? 'best' : `+${lap.delta.toFixed(2)} s`, 'delta');
      cell(tr, formatG(lap.peakG), 'peak');
      cell(tr, formatG(-lap.braking), 'braking');
      cell(tr, formatG(lap.left), 'left');
      cell(tr, formatG(-lap.right), 'right');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = overlay.chosen.includes(lap.number);
      box.setAttribute('aria-label', `Lay lap ${lap.number} over another`);
      tr.insertCell().append(box);
    }
  }
  const best = list.find((l) => l.best);
  status(`${list.length} lap${list.length === 1 ? '' : 's'}, the best lap ${best.number} in ${formatLapTime(best.time)}. ` +
    `${leftOutNote(laps.found.leftOut ?? [])}Click a lap to zoom to it; tick two to lay them over each other.`);
}

// Laps driven but not listed, counted by why: a lap time the table cannot vouch for is left out.
function leftOutNote(leftOut) {
  const count = new Map();
  for (const { why } of leftOut) count.set(why, (count.get(why) ?? 0) + 1);
  return [...count].map(([why, n]) => `${n} lap${n === 1 ? '' : 's'} left out: ${why}. `).join('');
}

// A lap's number clicked, or its box ticked.
const lapOf = (event) => laps.found?.laps.find((l) => String(l.number) === event.target.closest('tr')?.dataset.lap);
$('laps-table').addEventListener('click', (event) => {
  const lap = event.target.tagName === 'BUTTON' && lapOf(event);
  if (lap) focus(lap);
});
$('laps-table').addEventListener('change', (event) => {
  const lap = lapOf(event);
  if (lap && choose(laps.run, laps.found.laps, lap, event.target.checked)) showTable();
});

// A lap clicked: the chart zoomed to its rows, which are then the figures on screen.
function focus(lap) {
  wholeAgain();
  const run = state.runs[0];
  setView(chartX(run, lap.startRow), chartX(run, lap.endRow - 1), { user: true });
}

function clear() {
  laps.job++;
  listing++;
  delete document.body.dataset.laps;
  Object.assign(laps, { run: null, rows: 0, found: null, busy: false, finding: null });
  Object.assign(overlay, { chosen: [], before: null });
  $('laps').hidden = true;
  $('laps-table').replaceChildren();
  status('');
}

export const part = { show, draw, clear };
