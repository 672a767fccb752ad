// Two laps of a run laid over each other: the first where it lies on the time line, the second
// moved to start with it, shown as a second run is; the whole run again on the way back.
import { showRuns, state } from './page.js';
import { chartX, extendRun, newRun } from './run.js';

export const overlay = {
  chosen: [], // lap numbers chosen to lay over each other, in the order chosen
  before: null, // the runs shown before two laps were laid over each other
};

// The whole run again, where two laps were laid over each other.
export function wholeAgain() {
  if (overlay.before === null) return;
  state.runs = overlay.before;
  overlay.before = null;
  overlay.chosen = [];
  showRuns();
}

// A lap of run's laps ticked (chosen) or not; says whether the runs shown stay as they were.
export function choose(run, laps, lap, chosen) {
  overlay.chosen = chosen ? [...overlay.chosen.filter((n) => n !== lap.number), lap.number].slice(-2)
    : overlay.chosen.filter((n) => n !== lap.number);
  if (overlay.chosen.length === 2) layOver(run, ...overlay.chosen.map((n) => laps.find((l) => l.number === n)));
  else if (overlay.before) wholeAgain();
  else return true;
  return false;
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

function layOver(run, a, b) {
  const before = overlay.before ?? state.runs;
  const first = lapRun(run, a), second = lapRun(run, b);
  first.shift = chartX(run, a.startRow) - first.layout.x[0];
  second.shift = second.baseShift = chartX(first, 0) - second.layout.x[0];
  state.runs = [first, second];
  overlay.before = before;
  showRuns();
  state.userZoomed = true; // a followed log does not move the view off the laps
}
