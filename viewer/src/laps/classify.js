// Classifying what lies between two boundaries: a lap, or an out-lap, in-lap, pit stop or
// anything else that is not one.
//
// Candidate lap record (bins of its stretch's grid): { stretch, from, to, bound (index of its
// first boundary), score (its lines' worse likeness), seen (between standstills), guessed
// { from, to } (that line placed by the neighbour's side only), own { from, to } (how well the
// lap's own side matched there, or null), cornered { from, to } (that line placed back from the
// first corner instead, where the run starts standing) }. Rejected record: { stretch, from, to,
// why }.
import { stretched } from './grid.js';
import { likeness } from './match.js';
import { median } from './numbers.js';
import { refinedBoundaries } from './boundaries.js';
import { standingTemplate } from './template.js';

// Whether lap b follows lap a with none missing between (either may be undefined).
export const follows = (a, b) => Boolean(a && b && a.stretch === b.stretch && a.bound + 1 === b.bound);

// Runs of laps that follow each other with none missing between.
export function runsOf(laps) {
  const runs = [];
  for (const lap of laps) {
    const run = runs[runs.length - 1];
    if (follows(run?.[run.length - 1], lap)) run.push(lap);
    else runs.push([lap]);
  }
  return runs;
}

// A lap's shape against the template's: the lap stretched to the template's length. With flex
// (or laps between standstills), each of flexParts parts of the template matched where it fits
// best a little earlier or later: a coarse dynamic time warping, for a driver a few per cent
// slower through some corners.
function lapLikeness(grid, from, to, template, flex, p) {
  const { sx, sy } = stretched(grid, from, to, template.length);
  const plain = likeness(sx, sy, 0, template.lx, template.ly) ?? -Infinity;
  // Over a long lap a driver's pace drifts by seconds from corner to corner: stretched evenly,
  // its corners miss the template's, so parts of it always move, each no longer than flexPartS.
  const n = template.length, long = n * p.binS > p.flexLongS;
  if (!template.seen && !long && (!flex || plain >= p.lapMin)) return plain;
  if (plain >= p.lapMin) return plain;
  const part = Math.ceil(n / Math.max(p.flexParts, Math.round((n * p.binS) / p.flexPartS))), reach = Math.round(p.flexShare * n);
  let diff = 0, energy = 0;
  for (let a = 0; a < n; a += part) {
    const b = Math.min(n, a + part);
    let best = Infinity;
    for (let d = -reach; d <= reach; d++) {
      if (a + d < 0 || b + d > n) continue;
      let sum = 0;
      for (let j = a; j < b; j++) sum += (sx[j + d] - template.lx[j]) ** 2 + (sy[j + d] - template.ly[j]) ** 2;
      best = Math.min(best, sum);
    }
    diff += best;
    for (let j = a; j < b; j++) energy += template.lx[j] ** 2 + template.ly[j] ** 2;
  }
  return energy > 0 ? 1 - diff / energy : -Infinity;
}

// The laps of a template: consecutive boundaries about a lap apart, with no stop near them,
// whose stretch matches the template. { laps, rejected, bounds, template (as refined) }.
export function lapsOf(grids, template, flex, p) {
  // Laps from standing to standing (a standstill about every lap, not just now and then): a line
  // in the middle of each standstill the car pulls away from.
  const standing = template.standing ? template.standingEvery : null;
  const { bounds, template: mean } = standing !== null && Math.abs(standing - template.period) < p.standingSpread * template.period
    ? standingTemplate(grids, template, p)
    : refinedBoundaries(grids, template, p);
  const rejected = [];
  let laps = [];
  grids.forEach((grid, s) => {
    const stops = template.standing ? [] : grid.stops;
    const b = bounds[s];
    for (let i = 0; i + 1 < b.length; i++) {
      // Where the driving changes next to the line (an in-lap braking earlier, an out-lap
      // slower), only the lap's own side matches it: the other side's place stands in for it.
      const from = b[i].start ?? b[i].end, to = b[i + 1].end ?? b[i + 1].start;
      const margin = p.stopMarginShare * template.length;
      const why = stops.some((run) => run.to > from - margin && run.from < to + margin) ? 'a stop in it or next to it'
        : to - from < p.lapRange[0] * template.length || to - from > p.lapRange[1] * template.length ? 'not about a lap long'
        : lapLikeness(grid, from, to, mean, flex, p) < p.lapMin ? 'unlike the template'
        : null;
      if (why) rejected.push({ stretch: s, from, to, why });
      else laps.push({ stretch: s, from, to, bound: i, score: Math.min(b[i].score, b[i + 1].score), seen: mean.seen === true });
    }
  });
  if (laps.length === 0) return { laps, rejected, bounds, template: mean };
  // Lines found by matching a lap one lap on keep to laps of about one time; lines at standstills
  // are seen, and a lap between two of them is one whatever its pace.
  if (!mean.seen) {
    const usual = median(laps.map((l) => l.to - l.from));
    const about = (l) => l.to - l.from >= p.lapSpread[0] * usual && l.to - l.from <= p.lapSpread[1] * usual;
    for (const l of laps) if (!about(l)) rejected.push({ stretch: l.stretch, from: l.from, to: l.to, why: 'time far from the usual' });
    laps = laps.filter(about);
  }
  return { laps: linesOf(laps, bounds, mean, p), rejected, bounds, template: mean };
}

// Each lap's two lines from its boundaries' two sides. Between two laps, what comes before the
// line in the template lap and what comes after were driven at that lap's own pace, so the two
// sides place the line a steady amount apart: that amount is taken off, and the line lies
// between where the two sides put it as it lies between the edges they are placed by (the
// nearer edge counts more). Next to an in-lap, the lap's own side alone; next to an out-lap too,
// unless the out-lap's side matched and places the line a little earlier than the lap's own.
function linesOf(laps, bounds, template, p) {
  const joins = laps.filter((l, i) => follows(laps[i - 1], l)).map((l) => bounds[l.stretch][l.bound]);
  const shift = median(joins.filter((b) => b.start !== null && b.end !== null).map((b) => b.start - b.end));
  const apart = Number.isNaN(shift) ? 0 : shift;
  const joined = new Set(joins);
  const after = Math.max(1, template.after.near), before = Math.max(1, template.before.near);
  const line = (b) => (b.start * before + (b.end + apart) * after) / (before + after);
  const either = (b) => (b.start === null ? b.end + apart : b.end === null ? b.start : null);
  // A lap after an out-lap crossed the line slower than the laps after it: it reached the first
  // braking later, so its own side alone puts the line late. The time the slow exit cost was lost
  // on both sides of the line, so the line lies between the two sides' places as between two laps.
  const slowStart = (b) => b.endScore >= p.outSideMin && b.start - (b.end + apart) >= 0 && b.start - (b.end + apart) < p.slowStartS / p.binS;
  return laps.map((lap) => {
    const first = bounds[lap.stretch][lap.bound], last = bounds[lap.stretch][lap.bound + 1];
    return {
      ...lap,
      from: either(first) ?? (joined.has(first) || slowStart(first) ? line(first) : first.start),
      to: either(last) ?? (joined.has(last) ? line(last) : last.end + apart),
      // Placed by the neighbour's side only: a guess, seconds out where its driving differs.
      guessed: { from: first.start === null, to: last.end === null },
      // How well the lap's own side matched at each line.
      own: { from: first.startScore, to: last.endScore },
    };
  });
}

// Laps of a circuit take about the same time: half of them within lapSteady of the median. Or,
// where the pace changed once (rain from a lap on), the laps before the change and those after.
export function steady(laps, p) {
  const times = laps.map((l) => l.to - l.from);
  const usual = median(times);
  if (median(times.map((t) => Math.abs(t - usual))) <= p.lapSteady * usual) return true;
  // Every lap of each part, not just half, near its part's usual time: laps of two paces taken
  // in turn are no circuit's.
  const close = (part) => part.every((t) => Math.abs(t - median(part)) <= 2 * p.lapSteady * median(part));
  for (let k = 2; k + 2 <= times.length; k++) if (close(times.slice(0, k)) && close(times.slice(k))) return true;
  return false;
}

// A lap with no lap on one side, clearly slower than the lap on its other side, is an out-lap or
// a cool-down lap driven all the way round; a lap alone, clearly slower than the usual, too (not
// for laps between standstills, each as slow as its start makes it). Laps of a slower pace
// together (rain) are laps. { laps, rejected }.
export function withoutSlowEdges(laps, p) {
  if (laps.length === 0 || laps[0].seen) return { laps, rejected: [] };
  const usual = median(laps.map((l) => l.to - l.from));
  const time = (l) => l.to - l.from;
  const kept = (l, i) => {
    const before = follows(laps[i - 1], l) ? laps[i - 1] : null, after = follows(l, laps[i + 1]) ? laps[i + 1] : null;
    if (before && after) return true;
    const neighbour = before ?? after;
    return time(l) <= p.edgeSlower * (neighbour ? time(neighbour) : usual);
  };
  const slow = laps.filter((l, i) => !kept(l, i));
  const left = laps.filter((l, i) => kept(l, i));
  // Of the laps left, one clearly faster than its one neighbour, itself as fast as the lap beyond
  // it, has its other line in the out-lap or in-lap: no lap is that much faster than the next from
  // a slow start, or into a slow lap. (Laps of unsteady times say nothing of which is wrong.)
  const fast = left.filter((l, i) => {
    const before = follows(left[i - 1], l) ? left[i - 1] : null, after = follows(l, left[i + 1]) ? left[i + 1] : null;
    if ((before === null) === (after === null)) return false;
    const next = before ?? after, beyond = before ? left[i - 2] : left[i + 2];
    const steadyNext = before ? follows(beyond, before) : follows(after, beyond);
    return steadyNext && Math.abs(time(next) / time(beyond) - 1) <= p.lapSteady && time(l) * p.edgeSlower < time(next);
  });
  const why = (text) => (l) => ({ stretch: l.stretch, from: l.from, to: l.to, why: text });
  return {
    laps: left.filter((l) => !fast.includes(l)),
    rejected: [...slow.map(why('a slow lap next to no lap: an out-lap or cool-down lap')),
      ...fast.map(why('a fast lap next to no lap: one line in the out-lap or in-lap'))],
  };
}

// Each lap's two lines placed from its own trace: a line placed only by the neighbour's side of
// it (an out-lap's or in-lap's driving, seconds out), or next to no lap by a side of its own that
// hardly matched, makes the lap's time a guess; and a lap of the standing start's own stretch
// may not begin before the car first pulled away. { laps, rejected }.
export function measuredLaps(grids, laps, p) {
  const rejected = [];
  const kept = laps.filter((lap, i) => {
    const moved = pulledAway(grids[lap.stretch], p);
    // Between two laps, the neighbour's side was driven as this lap's would have been.
    // Next to no lap, the lap's own side must have matched there: one that matched hardly at all
    // placed the line where the out-lap or in-lap happened to look most like a lap.
    const unlike = (side) => !lap.cornered?.[side] && lap.own?.[side] !== null && lap.own?.[side] < p.ownSideMin;
    const guessed = ((lap.guessed.from || unlike('from')) && !follows(laps[i - 1], lap))
      || ((lap.guessed.to || unlike('to')) && !follows(lap, laps[i + 1]));
    // At a run's end, a lap's own side matching hardly at all where it meets its one neighbour
    // leaves nothing of its own driving placing that line: a cool-down lap walked to at a slower
    // pace, its line where half an oval looks like a lap's end.
    const alien = (unlike('from') && !follows(lap, laps[i + 1])) || (unlike('to') && !follows(laps[i - 1], lap));
    const why = guessed ? 'a line next to an out-lap or in-lap could not be placed from the lap itself'
      : alien ? 'its own side of a line is unlike a lap\'s'
      : !lap.seen && lap.from < moved ? 'it begins before the car first pulled away'
      : null;
    if (why) rejected.push({ stretch: lap.stretch, from: lap.from, to: lap.to, why });
    return why === null;
  });
  return { laps: kept, rejected };
}

// Where the car first pulled away, where its stretch starts standing (bins; 0 otherwise): a
// second before the standstill's end, which is seen only a little after the car moved.
function pulledAway(grid, p) {
  const begin = grid.stops.find((run) => run.from <= 1 / p.binS);
  return begin && begin.pulls ? Math.max(begin.from, begin.to - 1 / p.binS) : 0;
}

// Whether the laps show the run repeating: two laps one after the other, line to line. A run
// shorter than about two laps has none such.
export const repeats = (laps) => laps.some((lap, i) => follows(laps[i - 1], lap));
