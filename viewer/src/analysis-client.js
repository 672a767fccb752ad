// Where the listed laps lost their time: each held against a reference lap off the page's thread
// (the worker's `analyse` job, in steps: analysis-steps.js), the result kept until the laps or the
// reference change. Splits moved on the page are worked out here from the paths already found, at
// once. The record (see analysis/analyse-laps.js) is window.tolvexViewer.analysis; null while
// there is none; while steps are under way, that of the laps aligned so far.
import { analyseLaps } from './analysis/analyse-laps.js';
import { bestSectors, sectorTimes } from './analysis/sectors.js';
import { joinSteps, lapSteps, referenceLap, stepTask } from './analysis-steps.js';
import { pause, state } from './page.js';
import { runJob } from './worker-client.js';

// Workers at once: the cores but one, which the page keeps; at most four.
const WORKERS = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));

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
// there is none), 'more' more laps of it aligned (those before are as they were), 'splits' only
// its sectors (the paths are as they were), 'busy' one has begun.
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

// The analysis of the laps asked for, in workers, a step of laps each; on the page's thread
// where no worker starts.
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
  const ref = referenceLap(laps, reference), steps = lapSteps(laps), records = steps.map(() => null);
  let next = 0, failed = null, shown = false;
  const worker = async () => {
    for (let k; (k = next++) < steps.length && failed === null;) {
      await pause(); // the page answers between steps
      if (job !== analysis.job) return;
      const task = stepTask(run.log, steps[k], ref, splits ?? undefined);
      const here = () => analyseLaps(task, task.laps, { reference: ref.number, splits: task.splits });
      try {
        records[k] = typeof Worker === 'undefined' ? here()
          : await runJob('analyse', task, undefined, [task.time.buffer, task.surge.buffer, task.sway.buffer])
            .catch((error) => (task.time.length > 0 ? here() : Promise.reject(error)));
      } catch (error) {
        failed = error;
        return;
      }
      if (job !== analysis.job) return;
      if (next < steps.length) { // more to come: the laps so far shown meanwhile
        if (splits === null) analysis.placed = records.find(Boolean).splits;
        publish(joinSteps(records, laps, analysis.splits ?? analysis.placed), shown ? 'more' : 'record');
        shown = true;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(WORKERS, steps.length) }, worker));
  if (job !== analysis.job) return;
  analysis.busy = false;
  analysis.error = failed?.message ?? null;
  let record = null;
  if (!failed) {
    if (splits === null) analysis.placed = records[0].splits;
    record = joinSteps(records, laps, analysis.splits ?? analysis.placed);
  }
  publish(record);
  document.body.dataset.analysis = String(job); // for the page's tests: the record is in
}

export function clearAnalysis() {
  analysis.job++;
  Object.assign(analysis, { run: null, laps: null, reference: null, splits: null, busy: false });
  delete document.body.dataset.analysis;
  publish(null);
}
