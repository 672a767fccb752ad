// The template: one lap of the run that the others are matched against.
//
// Template record: { period (s), length (bins), phase (the start line's bin within the lap),
// ref { stretch, at } (the reference lap's first bin), standing (the circuit itself has a
// standing start), seed { tx, ty, length } (the reference lap at coarse samples), seeds (per
// stretch: where the whole lap matches, see seedsOf), before and after (the sides of the line,
// see side below), lx, ly (the lap from its line, bins), search (bins a line may move from a lap
// on), standingEvery (as given), seen (laps between standstills: the lap is the mean of them)}.
import { stretched } from './grid.js';
import { along } from './numbers.js';
import { likeness, seedsOf } from './match.js';
import { standingLines, standingStarts } from './standstills.js';

// The template for a period, or null where no lap is like the next: the lap most like the one
// after it, its line placed by phaseRule(grid, firstBin, length, p). standingEvery: the time
// between standing starts where the car stands about every lap (standingPeriod), or null.
export function templateFor(grids, coarse, period, phaseRule, standingEvery, p) {
  const lagC = Math.round(period / (p.coarseBins * p.binS));
  let best = -Infinity, ref = null;
  // Two laps from standing to standing may fill a log but for the standstills' halves at its ends.
  const slack = everyLap(standingEvery, period, p) ? Math.ceil(p.standstillS / (p.coarseBins * p.binS)) : 0;
  coarse.forEach((c, s) => {
    if (c.n < 2 * lagC - slack) return;
    const lag = Math.min(lagC, Math.floor(c.n / 2));
    let dot = 0;
    const prod = (j) => c.x[j] * c.x[j + lag] + c.y[j] * c.y[j + lag];
    for (let j = 0; j < lag; j++) dot += prod(j);
    for (let k = 0; k + 2 * lag <= c.n; k++) {
      if (k > 0) dot += prod(k + lag - 1) - prod(k - 1);
      const e1 = c.energy[k + lag] - c.energy[k], e2 = c.energy[k + 2 * lag] - c.energy[k + lag];
      const r = e1 > 0 && e2 > 0 ? dot / Math.sqrt(e1 * e2) : 0;
      if (r > best) { best = r; ref = { stretch: s, at: k }; }
    }
  });
  if (ref === null || best < p.repeatMin) return null;
  const grid = grids[ref.stretch], c = coarse[ref.stretch];
  const length = Math.round(period / p.binS);
  const r0 = ref.at * p.coarseBins;
  // At coarse samples with the stretch's means taken off, as in its coarse form.
  const seed = { tx: c.x.slice(ref.at, ref.at + lagC), ty: c.y.slice(ref.at, ref.at + lagC), length: lagC };
  const phase = phaseRule(grid, r0, length, p);
  if (phase === null) return null;
  let centre = r0 + phase;
  if (centre < r0 + length / 2) centre += length; // both sides of the line inside [r0, r0 + 2 lengths)
  const side = (dir) => sideOf(grid, centre, dir, period, edgeLevel(grid, r0, length, p), p);
  return {
    period, length, phase, ref: { stretch: ref.stretch, at: r0 },
    standing: everyLap(standingEvery, period, p) && standingStarts(grid, r0, Math.min(grid.n, r0 + 2 * length), p).length > 0,
    standingEvery,
    seed, seeds: coarse.map((cs) => seedsOf(cs, seed, p)),
    before: side(-1), after: side(1),
    lx: grid.x.slice(r0 + phase, r0 + phase + length), ly: grid.y.slice(r0 + phase, r0 + phase + length),
    search: Math.round(Math.max(2, p.searchShare * period) / p.binS),
  };
}

// Whether the car stands about every lap (the circuit itself starts from standing), not only
// where the run began or at a pit stop.
const everyLap = (apart, period, p) => apart !== null && Math.abs(apart - period) < p.standingSpread * period;

// A change this large is an edge: a share of the lap's largest, or edgeG.
function edgeLevel(grid, r0, length, p) {
  let strongest = 0;
  for (let k = r0; k < r0 + length; k++) strongest = Math.max(strongest, Math.hypot(grid.hx[k], grid.hy[k]));
  return Math.max(p.edgeG, p.edgeShare * strongest);
}

// One side of the line (dir −1 before it, +1 after): the band-passed lap from the line to the
// nearest edge, where a corner or a braking begins or ends, and a second on (what is closest to
// the line, which a lap's pace moves least), weighted to fall away from the line; and a wider
// part (wx, wy at wideOffset) that judges whether it matches at all. Side record: { hx, hy,
// weight, near (s from the line to its edge), offset, wx, wy, wideOffset }.
function sideOf(grid, centre, dir, period, edge, p) {
  // A long lap's edges lie further apart: its sides reach as far, in share of the lap.
  const most = Math.round(Math.min(p.sideMaxShare * period, Math.max(p.sideMaxS, p.longShare * period)) / p.binS);
  let reach = 0, enough = -1;
  for (let j = 1; j <= most; j++) {
    const k = dir < 0 ? centre - j : centre + j - 1;
    reach = j;
    if (enough < 0 && Math.hypot(grid.hx[k], grid.hy[k]) >= edge) enough = j;
    if (j >= Math.max(p.sideMinS / p.binS, enough + 1 / p.binS) && enough >= 0) break;
  }
  const from = dir < 0 ? centre - reach : centre;
  const part = (v) => v.slice(from, from + reach);
  // Weighted to fall away from the line, but never before the nearest edge: on a long straight
  // the line's place is told by where it begins or ends, not by the noise beside the line.
  const near = (enough >= 0 ? enough : reach) * p.binS, fall = near > p.farEdgeS ? near : p.nearS;
  // Where the nearest edge is far, what lies closest to the line is not matched: the band-pass
  // reaches across the line, and next to an out-lap or in-lap carries their driving into the lap's.
  const weight = Float64Array.from({ length: reach }, (_, j) => {
    const from = (dir < 0 ? reach - j : j + 1) * p.binS;
    return near > p.farEdgeS && from < p.leakS ? 0 : Math.exp(-from / fall);
  });
  // A few seconds alone can look like another part of the lap.
  const context = Math.max(reach, Math.round(Math.min(p.contextShare * period, Math.max(p.contextS, p.longShare * period)) / p.binS));
  const wide = (v) => (dir < 0 ? v.slice(centre - context, centre) : v.slice(centre, centre + context));
  return {
    hx: part(grid.hx), hy: part(grid.hy), weight, near,
    offset: dir < 0 ? -reach : 0, wx: wide(grid.x), wy: wide(grid.y), wideOffset: dir < 0 ? -context : 0,
  };
}

// A phase rule placing the line where another pace's laps have it: that pace's sides of the line
// (line: { before, after, period }), stretched to this lap's length, matched over the lap. Laps
// at two paces then share one line, as a driver's timing does.
export const linePhaseOf = (line) => (grid, r0, length, p) => {
  const ratio = (length * p.binS) / line.period;
  const stretch = (side) => {
    const n = Math.round(side.hx.length * ratio), at = (v, j) => along(v, Math.min(v.length - 1, j / ratio));
    return {
      hx: Float64Array.from({ length: n }, (_, j) => at(side.hx, j)), hy: Float64Array.from({ length: n }, (_, j) => at(side.hy, j)),
      weight: Float64Array.from({ length: n }, (_, j) => at(side.weight, j)), offset: side.offset < 0 ? -n : 0,
    };
  };
  const sides = [stretch(line.before), stretch(line.after)];
  let best = -Infinity, phase = null;
  for (let k = 0; k < length; k++) {
    // The line's place in the lap after the reference one too, so both sides lie in the log.
    const centre = r0 + k + (k < length / 2 ? length : 0);
    const scores = sides.map((side) => likeness(grid.hx, grid.hy, centre + side.offset, side.hx, side.hy, side.weight));
    if (scores.some((score) => score === null)) continue;
    if (scores[0] + scores[1] > best) { best = scores[0] + scores[1]; phase = k; }
  }
  return phase;
};

// The start line where the circuit itself has a standing start (laps from standstill to
// standstill), else at the middle of the template's longest pull under power (the main straight).
export function ownPhase(grid, r0, length, p) {
  const still = standingStarts(grid, r0, Math.min(grid.n, r0 + 2 * length), p);
  if (still.length > 0) {
    const run = still.reduce((a, b) => (b.to - b.from > a.to - a.from ? b : a));
    return (Math.round((run.from + run.to) / 2) - r0) % length;
  }
  return pullsOf(grid, r0, length, p)[0]?.middle ?? 0;
}

// The line at the middle of the rank-th longest pull under power (0 the longest): where a log
// begins and ends on the move, the longest pull may put the line where the log holds one lap
// fewer than it does from the real line.
export const pullPhase = (rank) => (grid, r0, length, p) => {
  const still = standingStarts(grid, r0, Math.min(grid.n, r0 + 2 * length), p);
  if (still.length > 0) return rank === 0 ? ownPhase(grid, r0, length, p) : null;
  return pullsOf(grid, r0, length, p)[rank]?.middle ?? null;
};

// The template lap's pulls under power, longest first: { bins, middle (bin within the lap) }.
function pullsOf(grid, r0, length, p) {
  const pulls = [];
  let run = -1;
  for (let k = r0; k <= r0 + length; k++) {
    if (k < r0 + length && grid.x[k] > p.stillG) {
      if (run < 0) run = k;
    } else if (run >= 0) {
      pulls.push({ bins: k - run, middle: (Math.round((run + k) / 2) - r0) % length });
      run = -1;
    }
  }
  return pulls.sort((a, b) => b.bins - a.bins);
}

// Each side of the line as the mean of what every boundary found there (ensemble averaging):
// neither the template lap's own noise nor its pace pulls a line, and a boundary the template
// lap alone missed is found. Null with too few.
export function meanTemplate(grids, bounds, template, p) {
  const before = meanSide(grids, bounds, template.before, 'end', p);
  const after = meanSide(grids, bounds, template.after, 'start', p);
  return before === null || after === null ? null : { ...template, before, after };
}

function meanSide(grids, bounds, side, key, p) {
  const mean = { ...side };
  for (const [ax, ay, offset] of [['hx', 'hy', side.offset], ['wx', 'wy', side.wideOffset]]) {
    const length = side[ax].length, src = ax === 'hx' ? ['hx', 'hy'] : ['x', 'y'];
    const mx = new Float64Array(length), my = new Float64Array(length);
    let count = 0;
    bounds.forEach((found, s) => {
      const g = grids[s];
      for (const b of found) {
        const from = b[key] === null ? -1 : Math.round(b[key]) + offset;
        if (from < 0 || from + length > g.n) continue;
        for (let j = 0; j < length; j++) { mx[j] += g[src[0]][from + j]; my[j] += g[src[1]][from + j]; }
        count++;
      }
    });
    if (count < p.refineMin) return null;
    for (let j = 0; j < length; j++) { mx[j] /= count; my[j] /= count; }
    mean[ax] = mx; mean[ay] = my;
  }
  return mean;
}

// Laps from standing to standing: their lines, and as the lap's shape the mean of every lap of
// about the usual time between them, each stretched to it (one lap's pace, one lap's noise
// would make the others look less alike than they are).
export function standingTemplate(grids, template, p) {
  const bounds = grids.map((grid) => standingLines(grid, p));
  const n = template.length, lx = new Float64Array(n), ly = new Float64Array(n);
  let count = 0;
  bounds.forEach((lines, s) => {
    for (let i = 0; i + 1 < lines.length; i++) {
      const from = lines[i].at, to = lines[i + 1].at;
      if (to - from < p.lapRange[0] * n || to - from > p.lapRange[1] * n) continue;
      const { sx, sy } = stretched(grids[s], from, to, n);
      for (let j = 0; j < n; j++) { lx[j] += sx[j]; ly[j] += sy[j]; }
      count++;
    }
  });
  if (count < 2) return { bounds, template };
  for (let j = 0; j < n; j++) { lx[j] /= count; ly[j] /= count; }
  return { bounds, template: { ...template, lx, ly, seen: true } };
}
