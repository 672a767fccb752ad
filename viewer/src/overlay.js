// Laps of a run laid over each other, shown as a run and a second run are; the whole run again on
// the way back. Corner on corner (the default): each lap's moments mapped through its alignment
// onto the reference lap's time line, which lies where the reference lies in the run, so a lap
// that lost time shows it as a lag, not as every later corner drifting off. From their starts:
// the first lap where it lies, the second moved to start with it.
import { analyse, clearAnalysis, onAnalysis } from './analysis-client.js';
import { lapTimeAt, referenceTimeOf } from './analysis/lookup.js';
import { showRuns, state } from './page.js';
import { chartX, extendRun, newRun } from './run.js';

export const overlay = {
  chosen: [], // lap numbers ticked, in the order ticked (the last two)
  before: null, // the runs shown before laps were laid over each other
  aligned: true, // corner on corner on the reference's time line; false: from their starts
  shown: [], // the laps laid over: [{ number, zero }], zero the chart's time of the moment 0 of the
  //            lap (aligned: of the reference), where its delta and splits are drawn from
  onReference: false, // whether the laps shown lie on the reference's time line
  run: null, // the run (as logged, whole) and its laps, to lay them again when the analysis changes
  laps: null,
};

// The whole run again, where laps were laid over each other.
export function wholeAgain() {
  if (overlay.before === null) return;
  state.runs = overlay.before;
  Object.assign(overlay, { before: null, chosen: [], shown: [], onReference: false });
  showRuns();
}

// Which laps to lay over each other: the two ticked, or one with the reference (the best lap
// until the analysis says). Empty for none.
function lapsToShow() {
  const { chosen } = overlay;
  const reference = state.analysis?.reference ?? overlay.laps?.find((l) => l.best)?.number;
  if (chosen.length === 2) return chosen;
  if (chosen.length === 1 && reference !== undefined && chosen[0] !== reference) return [reference, chosen[0]];
  return [];
}

// A lap of run's laps ticked (chosen) or not; says whether the runs shown stay as they were.
export function choose(run, laps, lap, chosen) {
  overlay.chosen = chosen ? [...overlay.chosen.filter((n) => n !== lap.number), lap.number].slice(-2)
    : overlay.chosen.filter((n) => n !== lap.number);
  Object.assign(overlay, { run, laps });
  return !layAgain();
}

// Lays the laps to show over each other again (the analysis, or the way of laying them, changed);
// says whether the runs shown changed.
function layAgain() {
  const numbers = lapsToShow();
  const laps = numbers.map((n) => overlay.laps?.find((l) => l.number === n));
  if (laps.length > 0 && laps.every(Boolean)) layOver(overlay.run, laps);
  else if (overlay.before) wholeAgain();
  else return false;
  return true;
}

// Corner on corner, or from their starts.
export function setAligned(aligned) {
  if (aligned === overlay.aligned) return;
  overlay.aligned = aligned;
  layAgain();
}

// A lap's rows as a run of their own, part of the run; no rows copied.
function lapRun(run, lap) {
  const { log } = run, from = lap.startRow, to = lap.endRow;
  const part = { rows: to - from, cutLastLine: false };
  for (const key of ['time', 'surge', 'sway', 'heave']) part[key] = log[key].subarray(from, to);
  const lapOf = newRun(part, `lap ${lap.number}`);
  extendRun(lapOf);
  lapOf.partOf = { run, from };
  lapOf.title = `Lap ${lap.number}`;
  return lapOf;
}

// Each row's place on the chart, for a run whose laps lie on the reference's time line: the
// reference's moment matching its own (a smoothed run's rows too, which come later).
function warp(run) {
  const { warpTo } = run.raw ?? run;
  const { layout, log } = run;
  if (!warpTo || layout.warped === layout.rows) return;
  for (let i = layout.warped ?? 0; i < layout.rows; i++) layout.x[i] = warpTo(log.time[i]);
  layout.warped = layout.rows;
}

function layOver(run, laps) {
  const before = overlay.before ?? state.runs;
  const record = state.analysis;
  const analysed = (lap) => record.laps.some((a) => a.number === lap.number);
  const onReference = overlay.aligned && record !== null && laps.every(analysed);
  const runs = laps.map((lap) => lapRun(run, lap));
  const [a] = laps, [first, second] = runs;
  if (onReference) {
    const ref = overlay.laps.find((l) => l.number === record.reference);
    const zero = chartX(run, ref.startRow) - (run.log.time[ref.startRow] - ref.start);
    runs.forEach((lapOf, k) => {
      lapOf.warpTo = (t) => referenceTimeOf(record, laps[k].number, t - laps[k].start);
      lapOf.shift = lapOf.baseShift = zero;
      warp(lapOf);
    });
    overlay.shown = laps.map((lap) => ({ number: lap.number, zero }));
  } else {
    first.shift = chartX(run, a.startRow) - first.layout.x[0];
    second.shift = second.baseShift = chartX(first, 0) - second.layout.x[0];
    const zero = (k) => chartX(runs[k], 0) - (runs[k].log.time[0] - laps[k].start);
    overlay.shown = laps.map((lap, k) => ({ number: lap.number, zero: zero(k) }));
  }
  state.runs = runs;
  overlay.before = before;
  overlay.onReference = onReference;
  showRuns();
  state.userZoomed = true; // a followed log does not move the view off the laps
}

// The text over the laps laid over each other.
export function overlayText() {
  if (overlay.before === null) return '';
  const [a, b] = overlay.shown.map((s) => s.number);
  const laps = `Lap ${a} and lap ${b} (the second in darker colours)`;
  if (!overlay.onReference) return `${laps} laid over each other from their starts.`;
  return `${laps} laid corner on corner on the time line of lap ${state.analysis.reference}, the reference.`;
}

// The laps of run were found (again, as a followed log grows): they are analysed, and laps laid
// over are laid again from the new list once that is in.
export function lapsFound(run, laps) {
  if (run === overlay.run) overlay.laps = laps;
  analyse(run, laps);
}

// The analysis came or changed its reference: laps ticked are laid over again, on its paths.
onAnalysis((what) => {
  if (what === 'record' && (overlay.before !== null || overlay.chosen.length > 0)) layAgain();
});

// Shown runs that lie on the reference's time line are placed there (smoothing makes new runs).
function clear() {
  Object.assign(overlay, { chosen: [], before: null, shown: [], onReference: false, run: null, laps: null });
  clearAnalysis();
}

export const part = { show: () => state.runs.forEach(warp), grow: () => state.runs.forEach(warp), clear };

// The chart's time of the reference's moment tau, on the k-th lap laid over (from their starts,
// each lap's matching moment lies where that lap lies); and back.
export function referenceToChart(tau, k = 0) {
  const { number, zero } = overlay.shown[k];
  return zero + (overlay.onReference ? tau : lapTimeAt(state.analysis, number, tau));
}

export function chartToReference(x, k = 0) {
  const { number, zero } = overlay.shown[k];
  return overlay.onReference ? x - zero : referenceTimeOf(state.analysis, number, x - zero);
}
