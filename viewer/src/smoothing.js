// Smoothing: a moving average over a window of 0.1 to 1 s, centred on each reading, of the
// readings of its stretch; what is drawn and the figures are then those of the averages, and
// the page says so. Each run shown is replaced by a run of its averages (same rows, same
// times); a followed log's averages follow, each once its window has come (half a window late).
import { AXES, COLUMNS } from './log.js';
import { $, pause, showRuns, state } from './page.js';
import { extendRun, lowerBound, newRun } from './run.js';

// Readings beyond this (g) are not slid in and out of a window's sum, where they would leave
// the rest's digits behind: a window holding one is averaged afresh.
const BIG = 1e6;

let span = 0; // s of the window; 0: off
const AT_ONCE = 500000; // rows of a run averaged at once; longer runs a step at a time
const STEP = 250000; // rows averaged between pauses

// Averages of up to `most` rows from log.rows on of the run's averages, up to where the raw
// run's windows are whole (all of them where `all`): each axis's finite readings of the same
// stretch within half a window either side. True while more are waiting.
function average(smooth, all, most = Infinity) {
  const raw = smooth.raw, { log } = smooth;
  const rows = raw.layout.rows, { x, starts } = raw.layout, half = smooth.window / 2;
  let whole = rows;
  if (!all) while (whole > log.rows && x[rows - 1] - x[whole - 1] < half && !starts.some((s) => s > whole - 1)) whole--;
  const to = Math.min(whole, log.rows + most);
  if (to <= log.rows) return false;
  if (log.time.length < to) {
    for (const key of COLUMNS) {
      const bigger = new Float64Array(Math.max(to, raw.log.time.length));
      bigger.set(log[key].subarray(0, log.rows));
      log[key] = bigger;
    }
  }
  log.time.set(raw.log.time.subarray(log.rows, to), log.rows);
  // Stretch by stretch: [first, end) of the raw rows, of which log.rows..to are wanted.
  for (let s = 0; s < starts.length; s++) {
    const first = starts[s], end = s + 1 < starts.length ? starts[s + 1] : rows;
    if (end <= log.rows || first >= to) continue;
    for (const axis of AXES) {
      const values = raw.log[axis], out = log[axis];
      const from = Math.max(first, log.rows);
      let lo = lowerBound(x, x[from] - half, first, end), hi = lo, sum = 0, count = 0, big = 0;
      for (let i = from; i < Math.min(end, to); i++) {
        while (hi < end && x[hi] <= x[i] + half) {
          const v = values[hi++];
          if (v - v === 0) (count++, Math.abs(v) > BIG ? big++ : (sum += v));
        }
        while (x[lo] < x[i] - half) {
          const v = values[lo++];
          if (v - v === 0) (count--, Math.abs(v) > BIG ? big-- : (sum -= v));
        }
        if (count === 0) out[i] = NaN;
        else if (big === 0) out[i] = sum / count;
        else { // a window with absurd readings: its mean worked out afresh, as a mean of shares
          let mean = 0;
          for (let j = lo; j < hi; j++) if (values[j] - values[j] === 0) mean += values[j] / count;
          out[i] = mean;
        }
      }
    }
  }
  log.rows = to;
  extendRun(smooth);
  return to < whole;
}

// The run of the averages of run's readings, none of them worked out yet.
function smoothed(run) {
  const log = { rows: 0, cutLastLine: false };
  for (const key of COLUMNS) log[key] = new Float64Array(0);
  const smooth = newRun(log, run.name);
  smooth.raw = run;
  smooth.window = span;
  smooth.file = run.file;
  smooth.title = run.title;
  // Where it lies on the time line is the run's.
  for (const key of ['shift', 'baseShift'])
    Object.defineProperty(smooth, key, { get: () => run[key], set: (v) => (run[key] = v) });
  return smooth;
}

const following = (run) => state.following !== null && state.following?.run === run;
const smoothedAsWanted = (run) => run.raw && run.window === span;

function badges(text) {
  for (const badge of document.querySelectorAll('.smoothing-on')) {
    badge.hidden = text === '';
    badge.textContent = text;
  }
}

// Each run shown as smoothing has it: its averages, or its readings as logged. A short run is
// averaged at once; a long one shows as logged until its averages have been worked out, a step
// at a time.
function prepare() {
  const raws = state.runs.map((run) => run.raw ?? run);
  if (span === 0) {
    building.job++;
    building.raws = [];
    state.runs = raws;
    return badges('');
  }
  if (state.runs.every(smoothedAsWanted)) return badges(`Smoothed: moving average over ${span} s`);
  if (raws.every((run) => run.layout.rows <= AT_ONCE)) {
    state.runs = state.runs.map((run, k) => {
      if (smoothedAsWanted(run)) return run;
      const smooth = smoothed(raws[k]);
      average(smooth, !following(raws[k]));
      return smooth;
    });
    return badges(`Smoothed: moving average over ${span} s`);
  }
  state.runs = raws;
  badges(`Smoothing over ${span} s…`);
  const same = (a, b) => a.length === b.length && a.every((run, k) => run === b[k]);
  if (!(building.span === span && same(building.raws, raws))) later(raws);
}

let building = { job: 0, span: 0, raws: [] }; // the latest building of long runs' averages

async function later(raws) {
  const job = ++building.job;
  Object.assign(building, { span, raws });
  await pause();
  const built = [];
  for (const raw of raws) {
    const smooth = smoothed(raw);
    while (average(smooth, !following(raw), STEP)) {
      await pause();
      if (job !== building.job) return;
    }
    built.push(smooth);
  }
  await pause();
  if (job !== building.job) return;
  building.raws = [];
  if (state.runs.length !== raws.length || state.runs.some((run, k) => run !== raws[k])) return;
  state.runs = built;
  showRuns({ keepView: true });
}

function changed() {
  span = Number($('smoothing').value) || 0;
  if (state.runs.length === 0) return;
  prepare();
  showRuns({ keepView: true });
}

// The averages take in a followed log's new rows.
function grow() {
  for (const run of state.runs) if (run.raw && run.raw.layout.rows > run.log.rows) average(run, !following(run.raw));
}

$('smoothing').addEventListener('change', changed);

// Runs shown anew (opened, compared, laps laid over) are smoothed as the rest; setting state.runs
// here, before the parts that draw them.
export const part = { show: prepare, grow };
