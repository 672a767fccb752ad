// Corners and dead reckoning: where a bend begins and ends, and speed and distance from surge.
//
// Corner record (bins): { onset, close (where sway crosses half its steady value, going in and
// coming out: places on the road whatever the speed), steady (mean sway over its middle, g,
// positive), turn (+1 left, −1 right), next (the first bin after it) }.
import { swayAt } from './grid.js';

const G = 9.81; // m/s² per g

// The first corner from bin `from` on: sway beyond `level` (of the sign given, if any); null if
// none begins before `to`.
export function cornerFrom(grid, from, to, level, sign = 0) {
  let k = Math.max(0, Math.ceil(from));
  for (; k < Math.min(to, grid.n); k++) {
    const y = swayAt(grid, k);
    if (Math.abs(y) >= level && (sign === 0 || Math.sign(y) === sign)) break;
  }
  if (k >= Math.min(to, grid.n)) return null;
  const turn = Math.sign(swayAt(grid, k));
  let last = k;
  while (last + 1 < grid.n && turn * swayAt(grid, last + 1) >= level / 2) last++;
  const a = k + Math.floor((last - k) / 4), b = Math.max(a + 1, last - Math.floor((last - k) / 4));
  let steady = 0;
  for (let j = a; j < b; j++) steady += turn * swayAt(grid, j);
  steady /= b - a;
  const half = steady / 2, at = (j) => turn * swayAt(grid, j);
  let onset = k;
  while (onset > 0 && at(onset - 1) >= half) onset--;
  let close = last;
  while (close > k && at(close) < half) close--;
  const cross = (j) => (at(j) === at(j + 1) ? j + 0.5 : j + (half - at(j)) / (at(j + 1) - at(j)));
  return { onset: onset > 0 ? cross(onset - 1) : onset, close: close + 1 < grid.n ? cross(close) : close, steady, turn, next: last + 1 };
}

// Dead reckoning: speed (m/s) and distance (m) from surge less a bias over bins [from, to), from
// standing at from. Speed never goes below standing; floored: whether it had to be held there
// once the car was under way, which only a drifting bias does.
export function drive(grid, from, to, bias, p) {
  const speed = new Float64Array(to + 1), distance = new Float64Array(to + 1);
  let underWay = false, floored = false;
  for (let k = from; k < to; k++) {
    const v = speed[k] + (grid.x[k] - bias) * G * p.binS;
    if (v < 0 && underWay) floored = true;
    underWay ||= v > p.underWayMS;
    speed[k + 1] = Math.max(0, v);
    distance[k + 1] = distance[k] + speed[k] * p.binS;
  }
  return { speed, distance, floored };
}

// Dead reckoning backwards from a corner's onset taken at onsetSpeed: the bin (fractional) that
// lies `reach` metres before it, or null where the stretch begins first.
export function reckonBack(grid, onset, onsetSpeed, reach, bias, p) {
  let v = onsetSpeed, k = Math.floor(onset), back = v * (onset - k) * p.binS;
  while (k > 0 && back < reach) {
    k--;
    v = Math.max(0, v - (grid.x[k] - bias) * G * p.binS);
    back += v * p.binS;
  }
  if (back < reach) return null;
  return k + (back - reach) / Math.max(1e-9, v * p.binS);
}

// Dead reckoning forwards: metres covered from bin `from` to `to` starting at speed v0.
export function reckonOn(grid, from, to, v0, bias, p) {
  let u = v0, sum = 0;
  for (let j = Math.floor(from); j < Math.floor(to) && j < grid.n; j++) {
    sum += u * p.binS;
    u = Math.max(0, u + (grid.x[j] - bias) * G * p.binS);
  }
  return sum;
}

// The largest sway (0.5 s mean) over the laps' bins.
export function largestSway(grid, laps) {
  let largest = 0;
  for (const lap of laps) for (let k = Math.floor(lap.from); k < Math.min(grid.n, lap.to); k++) largest = Math.max(largest, Math.abs(swayAt(grid, k)));
  return largest;
}
