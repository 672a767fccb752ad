// The spread of the readings on screen: the 1st, 50th and 99th percentiles of Surge, Sway,
// Heave and the horizontal g of each run shown, with a small histogram of each, worked out off
// the page's thread once the view has settled.
import { formatG } from './format.js';
import { HORIZONTAL_MARK } from './limits.js';
import { AXES } from './log.js';
import { $, AXIS_NAMES, AXIS_STYLES, pause, state } from './page.js';
import { rowsIn } from './run.js';
import { SPREAD_PARAMS, spreadOf } from './spread.js';
import { runJob } from './worker-client.js';

const HISTOGRAM = { width: 120, height: 28 }; // px
const COPY_STEP = 500000; // rows copied for the worker between pauses: a day's take a few tens of ms each
const SERIES = [...AXES, 'horizontal'];
const NAMES = { ...AXIS_NAMES, horizontal: 'Horizontal' };
const colourOf = (name) => (name === 'horizontal' ? HORIZONTAL_MARK : AXIS_STYLES[name].colour);

const work = { job: 0, busy: false, again: false };

// The spread of run's rows in view, in a worker (here where none starts); null if the view
// moved on while the rows were copied for it, a step at a time so that the page keeps answering.
async function spreadInView(run, job) {
  const [from, to] = rowsIn(run, ...state.view);
  const columns = {};
  for (const axis of AXES) {
    columns[axis] = new Float64Array(to - from);
    for (let at = from; at < to; at += COPY_STEP) {
      columns[axis].set(run.log[axis].subarray(at, Math.min(to, at + COPY_STEP)), at - from);
      if (to - from > COPY_STEP) await pause();
      if (job !== work.job) return null;
    }
  }
  if (typeof Worker === 'undefined') return spreadOf(columns);
  return runJob('spread', columns, undefined, AXES.map((axis) => columns[axis].buffer)).catch(() => {
    for (const axis of AXES) columns[axis] = run.log[axis].slice(from, to); // handed over: taken again
    return spreadOf(columns);
  });
}

// One working-out at a time: a view that moves meanwhile is worked out once that one ends.
async function settled() {
  if (state.runs.length === 0 || !state.view) return;
  if (work.busy) {
    work.again = true;
    work.job++; // the rows of the view before need not be copied on
    return;
  }
  const job = ++work.job;
  work.busy = true;
  try {
    const runs = state.runs;
    const spreads = [];
    for (const run of runs) spreads.push(await spreadInView(run, job));
    if (job === work.job && runs === state.runs) {
      showTable(runs, spreads);
      document.body.dataset.spread = String(job); // for the page's tests: the spread is up to date
    }
  } finally {
    work.busy = false;
  }
  if (work.again) {
    work.again = false;
    settled();
  }
}

function showTable(runs, spreads) {
  const table = $('spread-table');
  table.replaceChildren();
  const head = table.createTHead().insertRow();
  for (const title of ['', ...SPREAD_PARAMS.percentiles.map((p) => `${ordinal(Math.round(p * 100))}`), 'Histogram']) {
    const th = document.createElement('th');
    th.textContent = title;
    th.scope = 'col';
    head.append(th);
  }
  const body = table.createTBody();
  runs.forEach((run, k) => {
    for (const name of SERIES) {
      const spread = spreads[k][name];
      const tr = body.insertRow();
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = `${NAMES[name]}${runs.length > 1 ? ` (${run.title ?? `run ${k + 1}`})` : ''}`;
      tr.append(th);
      SPREAD_PARAMS.percentiles.forEach((p, i) => {
        const td = tr.insertCell();
        td.textContent = formatG(spread.percentiles[i]);
        td.dataset.spread = `${k === 0 ? '' : 'second-'}${name}:${Math.round(p * 100)}`;
      });
      const colour = k === 0 ? colourOf(name) : AXIS_STYLES[name]?.second ?? '#000000';
      tr.insertCell().append(histogram(spread, colour, NAMES[name]));
    }
  });
}

const ordinal = (n) => `${n}${(n % 100 > 10 && n % 100 < 14) || n % 10 > 3 ? 'th' : ['th', 'st', 'nd', 'rd'][n % 10]}`;

function histogram(spread, colour, name) {
  const canvas = document.createElement('canvas');
  const px = devicePixelRatio, { width, height } = HISTOGRAM;
  canvas.width = width * px;
  canvas.height = height * px;
  const most = Math.max(1, ...spread.bins);
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', spread.count === 0 ? `${name}: no readings`
    : `${name}: histogram from ${formatG(spread.binFrom)} to ${formatG(spread.binTo)}`);
  const ctx = canvas.getContext('2d');
  ctx.scale(px, px);
  ctx.fillStyle = '#eee';
  ctx.fillRect(0, height - 1, width, 1);
  ctx.fillStyle = colour;
  const bar = width / spread.bins.length;
  spread.bins.forEach((count, b) => {
    const h = count === 0 ? 0 : Math.max(1, (count / most) * (height - 2));
    ctx.fillRect(b * bar, height - 1 - h, Math.max(1, bar - 1), h);
  });
  return canvas;
}

function clear() {
  work.job++;
  $('spread-table').replaceChildren();
  delete document.body.dataset.spread;
}

export const part = { settled, clear };
