// Ovals and other laps made of alike parts: whether the laps found are halves (or thirds) of
// the real lap, judged by how every m-th lap differs from the others.
import { runsOf } from './classify.js';
import { cornerFrom } from './corners.js';
import { swayAt } from './grid.js';

// How much the laps alternate in shape: in each run of laps, every m-th lap laid over the others
// from its start, the m groups' mean laps against the laps within each group (a one-way
// analysis of variance's F ratio: about 1 when the laps do not alternate; 0 for too few).
export function alternation(grids, laps, m) {
  let between = 0, within = 0, dofBetween = 0, dofWithin = 0;
  for (const run of runsOf(laps)) {
    if (run.length < 2 * m) continue;
    const grid = grids[run[0].stretch];
    const n = Math.floor(Math.min(...run.map((l) => l.to - l.from)));
    const means = Array.from({ length: m }, () => ({ x: new Float64Array(n), y: new Float64Array(n), count: 0 }));
    const all = { x: new Float64Array(n), y: new Float64Array(n) };
    run.forEach((lap, i) => {
      const g = means[i % m], from = Math.round(lap.from);
      for (let j = 0; j < n; j++) { g.x[j] += grid.x[from + j]; g.y[j] += grid.y[from + j]; }
      g.count++;
    });
    for (const g of means) for (let j = 0; j < n; j++) {
      all.x[j] += g.x[j] / run.length; all.y[j] += g.y[j] / run.length;
      g.x[j] /= g.count; g.y[j] /= g.count;
    }
    for (const g of means) for (let j = 0; j < n; j++) between += g.count * ((g.x[j] - all.x[j]) ** 2 + (g.y[j] - all.y[j]) ** 2);
    run.forEach((lap, i) => {
      const g = means[i % m], from = Math.round(lap.from);
      for (let j = 0; j < n; j++) within += (grid.x[from + j] - g.x[j]) ** 2 + (grid.y[from + j] - g.y[j]) ** 2;
    });
    dofBetween += m - 1;
    dofWithin += run.length - m;
  }
  if (dofWithin < 3 * m || within === 0) return 0;
  return between / dofBetween / (within / dofWithin);
}

// The times through the bends of each run of laps, where each lap found has one bend: no
// circuit closes with one bend, but half an oval does. Null where the laps have other than one.
export function singleBends(grids, laps) {
  const runs = [];
  for (const run of runsOf(laps)) {
    if (run.length < 2) continue;
    const grid = grids[run[0].stretch];
    const from = Math.ceil(run[0].from), to = Math.floor(run[run.length - 1].to);
    let largest = 0;
    for (let k = from; k < to; k++) largest = Math.max(largest, Math.abs(swayAt(grid, k)));
    const bends = [];
    // Each bend is the lap's whose middle it holds: a line just after a bend's exit must not
    // leave that bend out, or two whole laps of an oval count three bends, as three halves would.
    for (let at = from; ;) {
      const bend = cornerFrom(grid, at, to, largest / 2);
      if (bend === null) break;
      const middle = (bend.onset + bend.close) / 2;
      if (middle >= to) break;
      if (middle >= from) bends.push(bend.close - bend.onset);
      at = bend.next;
    }
    // A bend the run's first or last lap cuts may be missed.
    if (Math.abs(bends.length - run.length) > 1) return null;
    runs.push({ bends, laps: run.length });
  }
  return runs.length > 0 ? runs : null;
}

// How much the time through the bends alternates every m laps (an F ratio as above; 0 otherwise):
// an oval's halves may look alike yet take steadily different times through their bends.
function cornerAlternation(runs, m) {
  let better = 0, within = 0, dofBetter = 0, dofWithin = 0;
  for (const { bends: all, laps } of runs ?? []) {
    if (all.length < 2 * m) continue;
    // Which bend is which lap's is not known.
    if (laps !== all.length) continue;
    // The first lap and the last of a run may hold an out-lap's or in-lap's bends, driven slower.
    const bends = all.length >= 4 * m ? all.slice(m, -m) : all;
    const ss = (period) => {
      let sum = 0;
      for (let g = 0; g < period; g++) {
        const group = bends.filter((_, i) => i % period === g);
        const mean = group.reduce((x, y) => x + y, 0) / group.length;
        for (const v of group) sum += (v - mean) ** 2;
      }
      return sum;
    };
    const one = ss(1), several = ss(m);
    better += one - several;
    within += several;
    dofBetter += m - 1;
    dofWithin += bends.length - m;
  }
  if (dofWithin < 3 * m || within === 0) return 0;
  return better / dofBetter / (within / dofWithin);
}

// { m, rule, oneBendEach (each lap found holds one bend) }: the m whose alternation is clear, or 1:
// in the laps' shapes or their bends' times, or in both about half as clearly; at least 2 where
// each lap has one bend.
export function partsPerLap(grids, laps, p) {
  const single = singleBends(grids, laps);
  let best = 1, bestRatio = p.alternationF, rule = 'no clear alternation';
  for (const m of [2, 3]) {
    const shape = alternation(grids, laps, m), bends = cornerAlternation(single, m);
    const ratio = Math.max(shape, bends, 2 * Math.min(shape, bends));
    if (ratio > bestRatio) { best = m; bestRatio = ratio; rule = `every ${m}th lap alternates (F ${ratio.toFixed(1)})`; }
  }
  // Laps of one bend each are parts of an oval even when its parts cannot be told apart.
  if (single !== null && best === 1) return { m: 2, rule: 'one bend per lap: half an oval', oneBendEach: true };
  return { m: best, rule, oneBendEach: single !== null };
}
