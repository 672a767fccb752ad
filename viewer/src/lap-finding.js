// Finding a run's laps off the page's thread, and, for a followed log, when to find them again:
// as soon as a lap more could be complete, never so often that the worker is busy much of the time.
import { runJob } from './worker-client.js';
import { findLaps } from './laps/find-laps.js';
import { pause } from './page.js';

const COPY_STEP = 1000000; // rows copied for the worker between pauses
const AGAIN_S = 2; // s of the log's time, at least, between findings: a line is placed about 1 s after it is crossed
const BUSY_SHARE = 0.2; // of the time, at most, a followed log's laps are being found
const EARLIEST_LAP = 0.8; // of the shortest lap listed: no lap more ends sooner after the last one

// Finding: { rows (found in), found ({ laps, period, leftOut, reason }, see find-laps.js; error
// where it failed), busy, job (which finding is the latest), cost (ms the last one's worker took),
// endedAt (ms, performance.now()) }.
const findings = new WeakMap();

export function findingOf(run) {
  if (!findings.has(run)) findings.set(run, { rows: 0, found: null, busy: false, job: 0, cost: 0, endedAt: 0 });
  return findings.get(run);
}

// Forgets the findings under way: their results are not wanted.
export function dropFinding(run) {
  findings.delete(run);
}

// The laps of run's rows so far, in a worker (on the page's thread where none starts); resolves
// to whether this finding is the latest and found them.
export async function find(run) {
  const finding = findingOf(run);
  const job = ++finding.job;
  finding.busy = true;
  const rows = run.layout.rows, { log } = run;
  const task = { time: null, surge: null, sway: null, starts: run.layout.starts.slice() };
  const latest = () => findings.get(run) === finding && job === finding.job;
  for (const key of ['time', 'surge', 'sway']) {
    task[key] = new Float64Array(rows);
    for (let at = 0; at < rows; at += COPY_STEP) { // a step at a time: the page keeps answering
      if (at > 0) await pause();
      if (!latest()) return false;
      task[key].set(log[key].subarray(at, Math.min(rows, at + COPY_STEP)), at);
    }
  }
  let found;
  const copied = performance.now();
  try {
    found = typeof Worker === 'undefined' ? findLaps(task, task.starts)
      : await runJob('laps', task, undefined, [task.time.buffer, task.surge.buffer, task.sway.buffer])
        .catch((error) => (task.time.length === rows ? findLaps(task, task.starts) : Promise.reject(error)));
  } catch (error) {
    found = { laps: [], period: 0, leftOut: [], reason: null, error: error.message };
  }
  if (!latest()) return false;
  Object.assign(finding, { rows, found, busy: false, endedAt: performance.now() });
  finding.cost = finding.endedAt - copied; // the copying pauses: the page's time, not the worker's
  return true;
}

// How long (ms) until a followed run's laps are to be found again, if no more rows come:
// 0 for now, Infinity while it has not grown enough.
export function dueIn(run, now = performance.now()) {
  const finding = findingOf(run);
  const { rows, x } = run.layout, { time } = run.log;
  if (finding.busy || finding.found === null || rows <= finding.rows) return Infinity;
  if (x[rows - 1] - x[Math.max(0, finding.rows - 1)] < AGAIN_S) return Infinity;
  const laps = finding.found.laps;
  if (laps.length > 0) {
    const last = laps.at(-1), row = last.endRow - 1;
    const shortest = Math.min(...laps.map((lap) => lap.time));
    if (x[rows - 1] < last.end + (x[row] - time[row]) + EARLIEST_LAP * shortest) return Infinity;
  }
  return Math.max(0, finding.endedAt + finding.cost * (1 / BUSY_SHARE - 1) - now);
}
