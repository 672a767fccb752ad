// Standstills: where the car stood, whether it pulled away after, and laps driven from one to
// the next.
//
// Standstill record: { from, to } bins of the grid, pulls (the car pulled away at its end: a
// standing start), stop (braked into it, pulled away from it, where the stretch ends, or where
// it begins and no braking follows: not a car rolling at a steady speed). Line record: { at,
// start, end } the line's bin, score.
import { median } from './numbers.js';

const G = 9.81; // m/s² per g

// Standing still over the second around bin k (or rolling with no load at all).
function stillAt(grid, k, p) {
  let x = 0, y = 0, n = 0;
  for (let j = Math.max(0, k - p.stillBins); j <= Math.min(grid.n - 1, k + p.stillBins); j++) { x += grid.x[j]; y += grid.y[j]; n++; }
  return Math.abs(x / n) < p.stillG && Math.abs(y / n) < p.stillG;
}

// Standstills of at least standstillS in bins [from, to).
export function standstills(grid, from, to, p) {
  const runs = [];
  const meanX = (a, b) => {
    let sum = 0, n = 0;
    for (let k = Math.max(0, a); k < Math.min(grid.n, b); k++) { sum += grid.x[k]; n++; }
    return n > 0 ? sum / n : 0;
  };
  const second = Math.round(1 / p.binS);
  // A run goes on through a moment of noise; it ends where the car has moved for blipBins.
  let run = -1, last = -1;
  for (let k = from; k <= to; k++) {
    if (k < to && stillAt(grid, k, p)) {
      if (run < 0) run = k;
      last = k;
      continue;
    }
    if (run < 0 || (k < to && k - last <= p.blipBins)) continue;
    const end = last + 1;
    if (end - run >= p.standstillS / p.binS) {
      // Braked into it: the speed lost over the seconds before is a car's, not a lift's.
      const lost = -meanX(run - p.stopLookS / p.binS, run) * G * p.stopLookS;
      // Pulling away from standing, not speeding up from a steady cruise: the car was stopped.
      const pulls = meanX(end, end + second) > p.stillG && (run <= second || lost > p.stopLossMS);
      // A cruise with no load looks still too: where the log begins, one that brakes after it is
      // none (the log began on the move).
      const brakesAfter = meanX(end, end + second) < -p.stillG;
      const stop = pulls || lost > p.stopLossMS || end === grid.n || (run === 0 && !brakesAfter);
      runs.push({ from: run, to: end, pulls, stop });
    }
    run = -1;
  }
  return runs;
}

export const standingStarts = (grid, from, to, p) => standstills(grid, from, to, p).filter((run) => run.pulls);

// Where the car stopped in a stretch: a pit stop, or where the run begins or ends. A moment of no
// load on the way (cruising with the power off) is no stop: a pit stop lasts.
export function stopsOf(grid, p) {
  const second = 1 / p.binS;
  return standstills(grid, 0, grid.n, p)
    .filter((run) => run.stop && (run.to - run.from >= p.pitStopS / p.binS || run.from <= second || run.to >= grid.n - second));
}

// Lines of laps driven from standing to standing: in the middle of each standstill between two
// laps; where the log begins or ends standing, half a usual standstill from where the car
// pulled away or stopped (the edge of a standstill is sharp, the log's edge says nothing).
export function standingLines(grid, p) {
  const runs = standstills(grid, 0, grid.n, p).filter((run) => run.pulls || (run.stop && run.to === grid.n));
  const whole = runs.filter((run) => run.from > 0 && run.to < grid.n).map((run) => run.to - run.from);
  const half = whole.length > 0 ? median(whole) / 2 : null;
  const lines = [];
  for (const run of runs) {
    let at = (run.from + run.to - 1) / 2;
    if (half !== null && run.from === 0) at = run.to - 1 - half;
    if (half !== null && run.to === grid.n) at = run.from + half;
    // A line clearly before the log began or after it ended: the lap is not all in it.
    if (at < -p.lineOutsideBins || at > grid.n - 1 + p.lineOutsideBins) continue;
    at = Math.min(Math.max(at, 0), grid.n - 1);
    lines.push({ start: at, end: at, at, score: 1 });
  }
  return lines;
}

// The time between standing starts, where there are enough of them at about the same time apart
// to be a circuit driven from standing to standing: laps that vary in pace repeat too loosely
// for the autocorrelation. Null otherwise.
export function standingPeriod(grids, p) {
  const apart = [];
  for (const grid of grids) {
    const lines = standingLines(grid, p);
    for (let i = 1; i < lines.length; i++) apart.push((lines[i].at - lines[i - 1].at) * p.binS);
  }
  // A standstill now and then (pit stops) is no lap's: every time between them near the others.
  // Two laps from standing are enough: a followed log lists its laps as soon as they are there.
  if (apart.length < p.standingLaps) return null;
  const usual = median(apart);
  if (apart.some((t) => Math.abs(t - usual) > p.standingSpread * usual)) return null;
  return usual >= p.minLapS && usual <= p.maxLapS ? usual : null;
}
