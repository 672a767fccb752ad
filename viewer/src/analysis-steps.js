// The lap analysis of a long session in steps: each step aligns some laps (and the reference,
// which every step needs) in a worker of its own, and the steps' records are joined into one
// as they come, so the first laps' sectors show in a moment and several workers share the work.
// No DOM, no state.
import { bestSectors, sectorTimes } from './analysis/sectors.js';

const FIRST_STEP = 32; // laps: the first step's, about a table's height of rows
const STEP = 96; // laps of each later step: a worker's half second or so

// The reference lap analyseLaps would pick: the lap numbered `reference`, else the (first) fastest.
export function referenceLap(laps, reference) {
  return laps.find((l) => l.number === reference) ?? laps.reduce((a, b) => (b.time < a.time ? b : a));
}

// The laps in steps, in their order: [[lap record, ...], ...].
export function lapSteps(laps) {
  const steps = [laps.slice(0, FIRST_STEP)];
  for (let at = FIRST_STEP; at < laps.length; at += STEP) steps.push(laps.slice(at, at + STEP));
  return steps;
}

// A step's task for the worker's `analyse` job: the rows of the reference and of the step's
// laps only (copied; their buffers may be handed over), the laps' rows counted from there.
export function stepTask(log, laps, ref, splits) {
  const from = Math.min(...laps.map((l) => l.startRow)), to = Math.max(...laps.map((l) => l.endRow));
  const apart = ref.endRow <= from || ref.startRow >= to; // the reference's rows ahead of the step's
  const pieces = apart ? [[ref.startRow, ref.endRow], [from, to]]
    : [[Math.min(from, ref.startRow), Math.max(to, ref.endRow)]];
  const rows = pieces.reduce((sum, [a, b]) => sum + b - a, 0);
  const task = { reference: ref.number, splits };
  for (const key of ['time', 'surge', 'sway']) {
    task[key] = new Float64Array(rows);
    let at = 0;
    for (const [a, b] of pieces) {
      task[key].set(log[key].subarray(a, b), at);
      at += b - a;
    }
  }
  // Where a row of the log is in the task's columns.
  const place = (row) => (apart ? (row < ref.endRow && row >= ref.startRow ? row - ref.startRow
    : row - from + ref.endRow - ref.startRow) : row - pieces[0][0]);
  const moved = (l) => ({ ...l, startRow: place(l.startRow), endRow: place(l.endRow - 1) + 1 });
  task.laps = [...(laps.includes(ref) ? [] : [moved(ref)]), ...laps.map(moved)];
  return task;
}

// The steps' records (see analysis/analyse-laps.js) joined: the laps of each in the order of
// `laps`, the reference once, each lap's sectors at `splits` (the user's may have moved since a
// step began), the best of each sector among them all. Steps not in yet are left out (null).
export function joinSteps(records, laps, splits) {
  const done = records.filter(Boolean);
  if (done.length === 0) return null;
  const [first] = done;
  const byNumber = new Map(done.flatMap((r) => r.laps.map((l) => [l.number, l])));
  const moved = `${splits}` !== `${first.splits}`;
  const joined = laps.map((l) => byNumber.get(l.number)).filter(Boolean)
    .map((l) => (moved ? { ...l, sectors: sectorTimes(l.path, splits, l.time) } : l));
  const at = moved ? splits : first.splits;
  return { ...first, splits: at, laps: joined, ...bestSectors(joined, at.length + 1) };
}
