// Where the listed laps lost their time: each held against a reference lap off the page's thread
// (the worker's `analyse` job), the result kept until the laps or the reference change. Splits
// moved on the page are worked out here from the paths already found, at once. The record (see
// analysis/analyse-laps.js) is window.tolvexViewer.analysis; null while there is none.
import { analyseLaps } from './analysis/analyse-laps.js';
import { bestSectors, sectorTimes } from './analysis/sectors.js';
import { pause, state } from './page.js';
import { runJob } from './worker-client.js';

const COPY_STEP = 1000000; // rows copied for the worker between pauses

export const analysis = {
  run: null, // the run (as logged, whole) the laps are of
  laps: null, // the lap records analysed
  reference: null, // the lap number asked for; null: the best lap
  splits: null, // split points set on the page (s from the reference's start); null: the analysis places them
  placed: [], // where the analysis placed them
  busy: false,
  error: null, // why the latest analysis failed
  job: 0, // which analysis is the latest
};
state.analysis = null;

const listeners = [];

// fn(what) is called as the analysis changes: 'record' a new record (state.analysis, null where
// there is none), 'splits' only its sectors (the paths are as they were), 'busy' one has begun.
export const onAnalysis = (fn) => listeners.push(fn);

function publish(record, what = 'record') {
  state.analysis = record;
  for (const fn of listeners) fn(what);
}

// The laps of run as listed (lap records): analysed unless they already are.
export function analyse(run, laps) {
  if (run === analysis.run && laps === analysis.laps) return;
  if (run !== analysis.run) Object.assign(analysis, { reference: null, splits: null });
  Object.assign(analysis, { run, laps });
  start();
}

// The lap to hold the others against: its number, or null for the best. Splits go back to where
// the analysis places them, as they were moments of the former reference.
export function setReference(number) {
  if (number === analysis.reference || !analysis.laps) return;
  Object.assign(analysis, { reference: number, splits: null });
  start();
}

// Split points as the user sets them (s from the reference's start), or null for where the
// analysis placed them.
export function setSplits(splits) {
  if (!state.analysis) return;
  const record = state.analysis, time = record.referenceTime;
  const inside = [...new Set((splits ?? analysis.placed).filter((s) => Number.isFinite(s) && s > 0 && s < time))]
    .sort((a, b) => a - b);
  analysis.splits = splits === null ? null : inside;
  const laps = record.laps.map((lap) => ({ ...lap, sectors: sectorTimes(lap.path, inside, lap.time) }));
  publish({ ...record, splits: inside, laps, ...bestSectors(laps, inside.length + 1) }, 'splits');
}

// The analysis of the laps asked for, in a worker; on the page's thread where no worker starts.
async function start() {
  const job = ++analysis.job;
  const { run, laps, reference, splits } = analysis;
  delete document.body.dataset.analysis;
  if (!run || laps.length === 0) {
    analysis.busy = false;
    publish(null);
    return;
  }
  analysis.busy = true;
  publish(state.analysis, 'busy');
  // Only the rows the laps span, a step at a time: the page keeps answering.
  const from = Math.min(...laps.map((l) => l.startRow)), to = Math.max(...laps.map((l) => l.endRow));
  const task = { time: null, surge: null, sway: null, reference, splits: splits ?? undefined };
  task.laps = laps.map((l) => ({ ...l, startRow: l.startRow - from, endRow: l.endRow - from }));
  for (const key of ['time', 'surge', 'sway']) {
    task[key] = new Float64Array(to - from);
    for (let at = from; at < to; at += COPY_STEP) {
      task[key].set(run.log[key].subarray(at, Math.min(to, at + COPY_STEP)), at - from);
      await pause();
      if (job !== analysis.job) return;
    }
  }
  const here = () => analyseLaps(task, task.laps, { reference, splits: task.splits });
  let record;
  try {
    record = typeof Worker === 'undefined' ? here()
      : await runJob('analyse', task, undefined, [task.time.buffer, task.surge.buffer, task.sway.buffer])
        .catch((error) => (task.time.length === to - from ? here() : Promise.reject(error)));
    analysis.error = null;
  } catch (error) {
    record = null;
    analysis.error = error.message;
  }
  if (job !== analysis.job) return;
  analysis.busy = false;
  if (record && splits === null) analysis.placed = record.splits;
  publish(record);
  document.body.dataset.analysis = String(job); // for the page's tests: the record is in
}

export function clearAnalysis() {
  analysis.job++;
  Object.assign(analysis, { run: null, laps: null, reference: null, splits: null, busy: false });
  delete document.body.dataset.analysis;
  publish(null);
}
