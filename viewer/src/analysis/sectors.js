// Third stage: the split points on the reference, and each lap's sector times through its path.
//
// Sectors record: { splits: [s, ...] from the reference's start, rising; rule: what placed them }.
// A lap's sectors: [s, ...], one more than the splits, summing to its time.
import { runsWhere } from './stretches.js';
import { smoothed } from './trace.js';

// The caller's splits where they are on the lap; otherwise sectors − 1 splits, each on the
// straight nearest to an even share of the lap (a long stretch of low |sway|).
export function splitsFor(ref, given, p) {
  if (Array.isArray(given)) {
    const inside = [...new Set(given.filter((s) => Number.isFinite(s) && s > 0 && s < ref.time))].sort((a, b) => a - b);
    return { splits: inside, rule: inside.length === given.length ? 'as given' : 'as given, less those off the lap' };
  }
  const sway = smoothed(ref.sway.map(Math.abs), Math.round(p.smoothS / ref.dt));
  const low = p.straightG * Math.max(...sway), minPoints = p.straightMinS / ref.dt;
  const straights = runsWhere(ref.n, (k) => sway[k] < low).filter((r) => r.to - r.from >= minPoints)
    .map((r) => ({ from: r.from * ref.dt, to: r.to * ref.dt }));
  const splits = [];
  for (let k = 1; k < p.sectors; k++) {
    const even = (k * ref.time) / p.sectors, last = splits.at(-1) ?? 0;
    // The point of each straight nearest the even split, clear of its ends.
    const onStraights = straights.map(({ from, to }) => {
      const margin = Math.min(p.straightMinS / 2, (to - from) / 2);
      return Math.max(from + margin, Math.min(to - margin, even));
    }).filter((s) => s > last && s < ref.time);
    const nearest = onStraights.reduce((a, b) => (Math.abs(b - even) < Math.abs(a - even) ? b : a), Infinity);
    splits.push(nearest < Infinity ? nearest : even);
  }
  const onStraight = splits.every((s) => straights.some((r) => s >= r.from && s <= r.to));
  const rule = onStraight ? 'on the straights nearest even shares of the lap'
    : 'even shares of the lap: too few straights';
  return { splits, rule };
}

// s: the lap's moment at tau on the reference (path record, see align.js).
export function lapMoment(path, tau) {
  const { ref, lap } = path, n = ref.length - 1;
  if (tau <= 0) return 0;
  if (tau >= ref[n]) return lap[n];
  let lo = 0, hi = n;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (ref[mid] <= tau) lo = mid;
    else hi = mid;
  }
  return lap[lo] + ((tau - ref[lo]) * (lap[lo + 1] - lap[lo])) / (ref[lo + 1] - ref[lo]);
}

// The lap's sector times: between its moments at the splits, from 0 to its time.
export function sectorTimes(path, splits, time) {
  const marks = [0, ...splits.map((s) => lapMoment(path, s)), time];
  return marks.slice(1).map((m, k) => m - marks[k]);
}

// The best of each sector, whose it is, and their sum.
export function bestSectors(laps, count) {
  const sectorBest = [], sectorBestLap = [];
  for (let k = 0; k < count; k++) {
    const best = laps.reduce((a, b) => (b.sectors[k] < a.sectors[k] ? b : a));
    sectorBest.push(best.sectors[k]);
    sectorBestLap.push(best.number);
  }
  return { sectorBest, sectorBestLap, theoreticalBest: sectorBest.reduce((a, b) => a + b, 0) };
}
