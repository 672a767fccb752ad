// Smoothing: a moving average over a window of 0.1 to 1 s, centred on each reading, of the
// readings of its stretch; what is drawn and the figures are then those of the averages, and
// the page says so. Each run shown is replaced by a run of its averages (same rows, same
// times); a followed log's averages follow, each once its window has come (half a window late).
import { AXES, COLUMNS } from './log.js';
import { $, register, showRuns, state } from './page.js';
import { extendRun, newRun } from './run.js';

// Readings beyond this (g) are not slid in and out of a window's sum, where they would leave
// the rest's digits behind: a window holding one is averaged afresh.
const BIG = 1e6;

let span = 0; // s of the window; 0: off

// Averages of rows log.rows.. of the run's averages, up to where the raw run's windows are
// whole (all of them where `all`): each axis's finite readings of the same stretch within half
// a window either side.
function average(smooth, all) {
  const raw = smooth.raw, { log } = smooth;
  const rows = raw.layout.rows, { x, starts } = raw.layout, half = smooth.window / 2;
  let to = rows;
  if (!all) while (to > log.rows && x[rows - 1] - x[to - 1] < half && !starts.some((s) => s > to - 1)) to--;
  if (to <= log.rows) return;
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
      let lo = first, hi = first, sum = 0, count = 0, big = 0;
      for (let i = Math.max(first, log.rows); i < Math.min(end, to); i++) {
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
}

// The run of the averages of run's readings.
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
  average(smooth, !following(run));
  return smooth;
}

const following = (run) => state.following !== null && state.following?.run === run;

// Each run shown as smoothing has it: its averages, or its readings as logged.
function prepare() {
  state.runs = state.runs.map((run) => {
    const raw = run.raw ?? run;
    if (span === 0) return raw;
    return run.raw && run.window === span ? run : smoothed(raw);
  });
  for (const badge of document.querySelectorAll('.smoothing-on')) {
    badge.hidden = span === 0;
    badge.textContent = span === 0 ? '' : `Smoothed: moving average over ${span} s`;
  }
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
register({ show: prepare, grow });
