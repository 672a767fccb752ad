// Fourth stage: the reference's corners, and each lap's figures at the matching place.
//
// Corner record (the reference's): { at, from, to } s from its start (apex, entry, exit);
// side 'left' (sway +) or 'right' (sway −).
// Lap corner record: { at (s from the lap's start), peakLateral (g, its highest sway to the
// corner's side, as a positive figure), peakBraking (g, its lowest surge from the previous
// corner's exit, or the line, to the apex) }; both over peakS; null where no reading was valid.
import { lapMoment } from './sectors.js';
import { runsWhere } from './stretches.js';
import { smoothed } from './trace.js';

// Stretches of sustained sway to one side, above a share of the lap's highest.
export function referenceCorners(ref, p) {
  const sway = smoothed(ref.sway, Math.round(p.smoothS / (2 * ref.dt)));
  const peak = Math.max(...sway.map(Math.abs)), turn = Math.max(p.cornerMinG, p.cornerShare * peak);
  const corners = [];
  for (const [sign, side] of [[1, 'left'], [-1, 'right']]) {
    const runs = [];
    for (const run of runsWhere(ref.n, (k) => sign * sway[k] >= turn)) {
      const last = runs.at(-1);
      // A short dip, with no turn the other way in it, leaves one corner.
      let joined = false;
      if (last && (run.from - last.to) * ref.dt < p.cornerGapS) {
        joined = true;
        for (let k = last.to; k < run.from; k++) if (-sign * sway[k] >= turn) joined = false;
      }
      if (joined) last.to = run.to;
      else runs.push({ ...run });
    }
    for (const { from, to } of runs) {
      if ((to - from) * ref.dt < p.cornerMinS) continue;
      let apex = from;
      for (let k = from; k <= to; k++) if (sign * sway[k] > sign * sway[apex]) apex = k;
      corners.push({ at: apex * ref.dt, from: from * ref.dt, to: to * ref.dt, side });
    }
  }
  return corners.sort((a, b) => a.from - b.from);
}

// The first row of the lap at or after its own moment t.
function rowAt(log, lap, t) {
  let lo = lap.startRow, hi = lap.endRow;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (log.time[mid] - lap.start < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The extreme of sign·axis over the lap's rows from its moments a to b, each the mean of the valid
// readings within peakS about it (a spike of noise or a kerb is no peak); null with none valid.
function extreme(log, lap, axis, sign, a, b, p) {
  const values = log[axis], time = log.time, half = p.peakS / 2;
  let best = -Infinity, lo = lap.startRow, hi = lap.startRow, sum = 0, count = 0;
  for (let r = rowAt(log, lap, a), end = rowAt(log, lap, b); r < end; r++) {
    for (; hi < lap.endRow && time[hi] <= time[r] + half; hi++) {
      if (Math.abs(values[hi]) <= p.limitG) { sum += values[hi]; count++; }
    }
    for (; time[lo] < time[r] - half; lo++) {
      if (Math.abs(values[lo]) <= p.limitG) { sum -= values[lo]; count--; }
    }
    if (count > 0 && Math.abs(values[r]) <= p.limitG) best = Math.max(best, (sign * sum) / count);
  }
  return best === -Infinity ? null : sign * best;
}

// The lap's figures at each of the reference's corners, through its path.
export function lapCorners(log, lap, path, corners, p) {
  return corners.map((corner, i) => {
    const at = lapMoment(path, corner.at), from = lapMoment(path, corner.from), to = lapMoment(path, corner.to);
    const approach = i === 0 ? 0 : lapMoment(path, corners[i - 1].to);
    const sign = corner.side === 'left' ? 1 : -1;
    const lateral = extreme(log, lap, 'sway', sign, from, to, p);
    const braking = extreme(log, lap, 'surge', -1, approach, at, p);
    return { at, peakLateral: lateral === null ? null : sign * lateral, peakBraking: braking };
  });
}
