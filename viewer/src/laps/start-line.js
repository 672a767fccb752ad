// The start line where the run starts from standing: the car pulled away there, so where the line
// is can be measured by dead reckoning instead of guessed from the lap's shape.
//
// First-corner record: { bias (surge's mean over the laps, g), level (sway a corner reaches, g),
// reach (m from the line to its onset), taken (m/s at its onset), steady, turn, length (m through
// it), nextTurn, gap (m from its onset to the next corner's), onset (its bin on the way out),
// middleReach and middleTaken (the same at its middle, halfway from onset to close) }.
import { follows } from './classify.js';
import { cornerFrom, drive, largestSway, reckonBack, reckonOn } from './corners.js';
import { swayAt } from './grid.js';
import { along, median } from './numbers.js';
import { standingStarts } from './standstills.js';

// { phase, first, rule }, or null when no stretch starts standing and then drives a lap. The line
// is placed twice. Roughly: where the car has covered one lap's distance (surge less its mean over
// the laps, which a lap brings back to the same speed: a sensor's bias would otherwise add up to
// tens of metres). Then closely, from the first corner only: its distance from standing, and in
// each lap the same distance back from where it begins, at the speed the lap took it (lateral g
// grows with the square of the speed on the same bend).
//
// halves: each half of the lap holds one bend (an oval). Its two bends look alike, so which one
// follows the line the bends' likeness cannot tell; when the first corner comes round again can.
export function startLine(grids, laps, template, p, halves = false) {
  for (let s = 0; s < grids.length; s++) {
    const grid = grids[s];
    const begin = standingStarts(grid, 0, Math.min(grid.n, Math.round(template.length / 2)), p)[0];
    if (begin === undefined || begin.from > 1 / p.binS) continue;
    const after = laps.filter((l) => l.stretch === s && l.from > begin.to);
    const lap0 = after[0];
    if (lap0 === undefined) continue;
    const end = Math.ceil(lap0.to);
    let bias = 0, bins = 0;
    for (const lap of after) for (let k = Math.ceil(lap.from); k < Math.ceil(lap.to); k++) { bias += grid.x[k]; bins++; }
    bias /= Math.max(1, bins);
    // From a second before the car moved: standing still is seen only a little after it ended.
    const moved = Math.max(begin.from, begin.to - Math.round(1 / p.binS));
    const { speed, distance, floored } = drive(grid, moved, end, bias, p);
    const lap = along(distance, lap0.to) - along(distance, lap0.from);
    // A lap brings the car back to the same speed at the line: where the reckoning does not, or
    // once lost all speed under way, its bias drifted, and the rough line says little.
    const mismatch = Math.abs(along(speed, lap0.to) - along(speed, lap0.from)) / 2 / (lap / ((lap0.to - lap0.from) * p.binS));
    const trusted = !floored && mismatch <= p.roughMismatch;
    let k = moved;
    while (k < end && distance[k] < lap) k++;
    if (k > end || k <= moved || lap <= 0) continue;
    const rough = k - 1 + (lap - distance[k - 1]) / Math.max(1e-9, distance[k] - distance[k - 1]) - lap0.from;
    const first = firstCorner(grid, after, moved, end, speed, distance, bias, p);
    let placed = first && closeLine(grid, after, first, rough, trusted, p), rule = 'the first corner\'s distance from standing';
    const again = halves && first ? lineALapOn(grid, after, first, p) : null;
    // More than a quarter lap from where the first corner's return puts it, a line is on the other
    // straight.
    const lapBins = median(after.map((l) => l.to - l.from));
    const apart = (a, b) => Math.abs(((((a - b) % lapBins) + 1.5 * lapBins) % lapBins) - lapBins / 2);
    if (again !== null && (placed === null || apart(placed, again) > lapBins / 4)) {
      [placed, rule] = [again, 'the first corner come round again'];
    }
    const phase = (((template.phase + Math.round(placed ?? rough)) % template.length) + template.length) % template.length;
    if (placed === null) rule = 'a lap\'s distance from standing';
    return { phase, first: placed === null ? null : first, rule };
  }
  return null;
}

// The first corner after a standing start at `moved`; null if none is found.
function firstCorner(grid, laps, moved, end, speed, distance, bias, p) {
  const level = Math.max(p.edgeG, p.cornerShare * largestSway(grid, laps));
  const out = cornerFrom(grid, moved, end, level);
  if (out === null || out.onset <= moved || out.close >= end) return null;
  const reach = along(distance, out.onset), taken = along(speed, out.onset);
  if (!(taken > 0)) return null;
  const next = cornerFrom(grid, out.next, end, level);
  return {
    bias, level, reach, taken, steady: out.steady, turn: out.turn, length: along(distance, out.close) - reach,
    nextTurn: next?.turn ?? 0, gap: next === null ? 0 : along(distance, next.onset) - reach, onset: out.onset,
    middleReach: along(distance, (out.onset + out.close) / 2), middleTaken: along(speed, (out.onset + out.close) / 2),
  };
}

// Where the line lies after a lap's start (bins), placed back from the first corner's return: the
// way out is no faster than a lap, so that corner comes round again at least as long as the
// fastest lap after it was first taken, and (the way out less than half again as slow) before
// the other bend. Null where it does not come round in the laps.
function lineALapOn(grid, laps, first, p) {
  const bins = median(laps.map((l) => l.to - l.from));
  let k = Math.ceil(first.onset + p.lapSpread[0] * bins);
  // Amid a bend there, that bend is the other one, run late.
  while (k < grid.n && Math.abs(swayAt(grid, k)) >= first.level) k++;
  const bend = cornerFrom(grid, k, k + bins, first.level, first.turn);
  if (bend === null) return null;
  // From the bend's middle, where its steady sway is measured: from standing the car may still
  // gather speed through the bend, so its speed at the onset would not match that sway.
  const speed = first.middleTaken * Math.sqrt(Math.max(0, bend.steady) / first.steady);
  const line = reckonBack(grid, (bend.onset + bend.close) / 2, speed, first.middleReach, first.bias, p);
  const lap = line === null ? undefined : laps.find((l) => l.to > line);
  return lap === undefined ? null : line - lap.from;
}

// Lines near bin `guess` (within `reach` bins), each placed back from a corner after it that
// could be the first one after the line, at the speed this lap took that corner; each with how
// unlike its corner is to the first one on the way out.
function cornerLines(grid, guess, first, lapBins, reach, p) {
  const lines = [];
  let from = guess - reach;
  for (;;) {
    const fly = cornerFrom(grid, from, guess + reach + lapBins / 2, first.level, first.turn);
    if (fly === null) break;
    from = fly.next;
    const onsetSpeed = first.taken * Math.sqrt(Math.max(0, fly.steady) / first.steady);
    const line = reckonBack(grid, fly.onset, onsetSpeed, first.reach, first.bias, p);
    if (line === null || Math.abs(line - guess) > reach) continue;
    // It is the first corner after the line, as on the way out: sway under the level up to its
    // onset. A corner much harder than the level passes it before that and is not placed from:
    // letting those through placed the line worse on the sessions measured.
    let clear = true;
    for (let j = Math.ceil(line); j < Math.floor(fly.onset) && clear; j++) clear = Math.abs(swayAt(grid, j)) < first.level;
    if (!clear) continue;
    // The same corner is as long on every lap, and the next one as far after it.
    const onward = (to) => reckonOn(grid, fly.onset, to, onsetSpeed, first.bias, p);
    let unlike = Math.abs(Math.log(Math.max(1e-9, onward(fly.close)) / first.length));
    if (first.nextTurn !== 0) {
      const next = cornerFrom(grid, fly.next, fly.next + lapBins / 2, first.level);
      const gap = next !== null && next.turn === first.nextTurn ? onward(next.onset) : 0;
      unlike += gap > 0 ? Math.abs(Math.log(gap / first.gap)) : 1;
    }
    // On a long lap, dead reckoning drifts over the gap to the next corner, and another corner a
    // few hundred metres on may fit as well: the corners after it, as on the way out, tell them
    // apart.
    unlike += p.shapeWeight * (1 - shapeLike(grid, first.onset, fly.onset, Math.min(p.shapeS / p.binS, p.shapeShare * lapBins), p));
    lines.push({ line, unlike });
  }
  return lines;
}

// How alike the sway is for `bins` after the first corner on the way out and after a corner of a
// lap, the way out slower or faster by any of the paces tried (1 alike, 0 unlike or out of the log).
function shapeLike(grid, outAt, at, bins, p) {
  const n = Math.floor(bins);
  if (outAt + n >= grid.n) return 0;
  let best = 0;
  for (const pace of p.shapePaces) {
    if (at + n * pace + 1 >= grid.n) continue;
    let dot = 0, e1 = 0, e2 = 0;
    for (let j = 0; j < n; j++) {
      const a = grid.y[Math.round(outAt) + j], b = along(grid.y, at + j * pace);
      dot += a * b; e1 += a * a; e2 += b * b;
    }
    if (e1 > 0 && e2 > 0) best = Math.max(best, dot / Math.sqrt(e1 * e2));
  }
  return best;
}

const likest = (lines) => (lines.length === 0 ? null : lines.reduce((a, b) => (b.unlike < a.unlike ? b : a)));

// Where the line lies after each lap's start (bins): each corner of the first few laps tried as
// the first one after the line; the place whose corners are most like the first one over all
// the laps is kept, the one nearer `rough` where two are about as alike (a drifting bias can put
// the rough line far out). The median over the laps.
function closeLine(grid, laps, first, rough, trusted, p) {
  const bins = laps[0].to - laps[0].from;
  // The line found where the car pulled away may lie a lap or two before the first lap.
  const into = ((rough % bins) + bins) % bins;
  const reach = bins / 2;
  const offsets = [];
  for (const lap of laps.slice(0, p.triedLaps))
    for (const { line } of cornerLines(grid, lap.from + into, first, lap.to - lap.from, reach, p))
      if (offsets.every((o) => Math.abs(o - (line - lap.from)) > 1 / p.binS)) offsets.push(line - lap.from);
  let best = null, bestScore = Infinity;
  for (const offset of offsets) {
    const lines = [], unlike = [];
    for (const lap of laps) {
      const closest = likest(cornerLines(grid, lap.from + offset, first, lap.to - lap.from, p.lineReachS / p.binS, p));
      unlike.push(closest === null ? 1 : closest.unlike);
      if (closest !== null) lines.push(closest.line - lap.from);
    }
    // The better half of the laps: the first of them may take in the way out, the last the way in.
    const better = unlike.sort((a, b) => a - b).slice(0, Math.ceil(unlike.length / 2));
    const score = better.reduce((a, b) => a + b, 0) / better.length + (trusted ? (p.roughWeight * Math.abs(offset - into)) / reach : 0);
    if (lines.length > 0 && score < bestScore) {
      best = median(lines);
      bestScore = score;
    }
  }
  return best;
}

// Next to an out-lap or an in-lap the car crosses the line at another speed than between two
// laps, so matching what a lap does near its line places it late or early: there the line is
// placed back from the first corner instead, where that finds it near, less how far that way
// places the lines between two laps from where matching does. Returns new laps.
export function edgesFromCorner(grids, laps, first, template, p) {
  // A braking or corner just after the line: an in-lap slower into it brakes before the line,
  // where the lap's own end then differs from the others'.
  const trustEnd = template.after.near > p.endTrustS;
  const fromCorner = (lap, at) => likest(cornerLines(grids[lap.stretch], at, first, lap.to - lap.from, p.lineReachS / p.binS, p))?.line ?? null;
  const apart = [];
  laps.forEach((lap, i) => {
    const line = follows(laps[i - 1], lap) ? fromCorner(lap, lap.from) : null;
    if (line !== null) apart.push(line - lap.from);
  });
  if (apart.length < p.refineMin) return laps;
  const offset = median(apart);
  const near = (lap, at, guessed = false) => {
    const line = fromCorner(lap, at + offset);
    return line !== null && Math.abs(line - offset - at) <= (guessed ? p.lineReachS : p.edgeReachS) / p.binS ? line - offset : at;
  };
  // Between two laps, both ways of placing the line err apart: the two weighted. Reckoning back a
  // long way from the corner errs more (a road car's long straight before its first corner).
  const reckoned = first.reach / first.taken;
  const weight = p.cornerWeight * Math.min(1, (p.cornerReckonS / reckoned) ** 2);
  const both = (lap, at) => at + weight * (near(lap, at) - at);
  return laps.map((lap, i) => {
    const from = follows(laps[i - 1], lap) ? both(lap, lap.from) : near(lap, lap.from, lap.guessed.from);
    // A lap's own end matching as well as between two laps places its line better than the
    // in-lap's corner after it.
    const to = follows(lap, laps[i + 1]) || (trustEnd && lap.own.to >= p.ownSideTrust) ? both(lap, lap.to) : near(lap, lap.to, lap.guessed.to);
    // Placed from the corner: no longer a guess.
    return {
      ...lap, from, to, guessed: { from: lap.guessed.from && from === lap.from, to: lap.guessed.to && to === lap.to },
      cornered: { from: from !== lap.from, to: to !== lap.to },
    };
  });
}
