// Boundaries: where each lap's line lies, placed by matching the template's sides of the line.
//
// Boundary record: { end (bin where the lap before it ends, by the before side; null where that
// side matched nothing), start (where the lap after it starts, by the after side; or null), at
// (start, else end), score (the worse side's likeness), endScore and startScore (each side's) }.
import { likeness } from './match.js';
import { meanTemplate } from './template.js';

// The best match of one side of the line near a guess, to a fraction of a bin (parabolic peak
// interpolation): { at, score }, or null where none matches well enough.
export function placeSide(grid, side, guess, search, standing, p) {
  const { wx, wy, offset } = side;
  let best = -Infinity, bestAt = -1;
  const scores = new Map();
  const score = (k) => {
    if (k < 0 || k >= grid.n || scores.has(k)) return;
    const s = likeness(grid.hx, grid.hy, k + offset, side.hx, side.hy, side.weight);
    if (s === null) return;
    scores.set(k, s);
    if (s > best) { best = s; bestAt = k; }
  };
  // What is matched changes over 0.7 s at the least: every coarseStep bins, then each near the best.
  for (let k = Math.round(guess) - search; k <= Math.round(guess) + search; k += p.coarseStep) score(k);
  for (let k = bestAt - p.coarseStep + 1; bestAt >= 0 && k <= bestAt + p.coarseStep - 1; k++) score(k);
  for (const k of [bestAt - 1, bestAt + 1]) score(k);
  if (bestAt < 0 || likeness(grid.x, grid.y, bestAt + side.wideOffset, wx, wy) < p.edgeMin) return null;
  // Where the log ends within reach, the line may lie beyond it: a match far from the guess is
  // then more likely some other place than the line.
  const cut = Math.round(guess) - search < 0 || Math.round(guess) + search >= grid.n;
  if (cut && Math.abs(bestAt - guess) > search / 4) return null;
  // Best at the log's very edge, the line is most likely beyond it, unless the laps begin and end
  // standing, where the log may begin and end on a line.
  if (!standing && (bestAt === 0 || bestAt === grid.n - 1)) return null;
  const a = scores.get(bestAt - 1), c = scores.get(bestAt + 1);
  let at = bestAt;
  if (a !== undefined && c !== undefined && a - 2 * best + c < 0) at += (0.5 * (a - c)) / (a - 2 * best + c);
  return { at: Math.min(Math.max(at, 0), grid.n - 1), score: best };
}

// A boundary near a guess: each side placed on its own, so an in-lap or an out-lap next to a lap
// does not pull the lap's line. Null when neither side matches.
function placeBoundary(grid, template, guess, p) {
  const end = placeSide(grid, template.before, guess, template.search, template.standing, p);
  const start = placeSide(grid, template.after, guess, template.search, template.standing, p);
  if (end === null && start === null) return null;
  const scores = [end, start].filter((side) => side !== null).map((side) => side.score);
  return {
    end: end?.at ?? null, start: start?.at ?? null, at: start?.at ?? end.at, score: Math.min(...scores),
    endScore: end?.score ?? null, startScore: start?.score ?? null,
  };
}

// Boundaries of one stretch, in order: from each seed, one period on and back while the line
// keeps matching near where the last lap's side put it (laps may differ in pace).
export function boundariesOf(grid, seeds, template, p) {
  const found = [];
  // Two lines closer than the shortest lap are not both lines: on an oval, the other is half a lap on.
  const near = (at) => found.some((b) => Math.abs(b.at - at) < p.lapRange[0] * template.length);
  // A walk stops at a pit stop: what follows it is out of step with the laps before it, and a
  // place merely like the line (a circuit of alike corners) would carry on at the wrong phase.
  const stops = template.standing ? [] : grid.stops;
  const across = (a, b) => stops.some((run) => run.from > Math.min(a, b) && run.to < Math.max(a, b));
  for (const seed of seeds) {
    const guess = seed * p.coarseBins + template.phase;
    for (const start of [guess, guess - template.length]) {
      if (near(start)) continue;
      const first = placeBoundary(grid, template, start, p);
      if (first === null || near(first.at)) continue;
      found.push(first);
      // On from where the lap after a boundary starts, back from where the lap before it ends: a
      // lap on at the template's pace, else at each slower pace tried (rain, a mistake, traffic).
      for (const dir of [1, -1]) {
        let from = first;
        for (;;) {
          const at = dir > 0 ? from.start ?? from.end : from.end ?? from.start;
          let next = null;
          for (const pace of p.paceSteps) {
            const step = dir * pace * template.length;
            next = at === null || across(at, at + step) ? null : placeBoundary(grid, template, at + step, p);
            // At another pace than the template's, a line only where the side of the lap walked
            // over matches: the other side's alone is as likely some other place.
            if (next !== null && pace !== 1 && (dir > 0 ? next.end : next.start) === null) next = null;
            if (next !== null) break;
          }
          if (next === null || near(next.at)) break;
          found.push(next);
          from = next;
        }
      }
    }
  }
  found.push(...unreached(grid, template, stops, found, near, p));
  return found.sort((a, b) => a.at - b.at);
}

// Boundaries in the parts of a stretch between stops that no walk reached (a lap between a
// restart and a pit stop, say), where the whole lap matched nowhere: sought by the sides alone,
// and kept only where one side matches very well.
function unreached(grid, template, stops, found, near, p) {
  const more = [];
  const taken = (at) => near(at) || more.some((b) => Math.abs(b.at - at) < 0.5 * template.length);
  const edges = [0, ...stops.flatMap((run) => [run.from, run.to]), grid.n];
  for (let i = 0; i + 1 < edges.length; i += 2) {
    const [a, b] = [edges[i], edges[i + 1]];
    if (b - a < p.lapRange[0] * template.length || found.some((f) => f.at >= a && f.at < b)) continue;
    for (let guess = a + template.search; guess < b; guess += template.search) {
      if (taken(guess)) continue;
      const line = placeBoundary(grid, template, guess, p);
      if (line !== null && !taken(line.at) && Math.max(line.endScore ?? -1, line.startScore ?? -1) >= p.seedlessMin) more.push(line);
    }
  }
  return more;
}

// The boundaries of every stretch, placed again against the mean sides: found afresh, then each
// side placed once more against the mean of those, close to where it is. { bounds (per
// stretch), template (with the mean sides) }.
export function refinedBoundaries(grids, template, p) {
  const bounds = grids.map((grid, s) => boundariesOf(grid, template.seeds[s], template, p));
  const mean = meanTemplate(grids, bounds, template, p);
  if (mean === null) return { bounds, template };
  const again = grids.map((grid, s) => boundariesOf(grid, mean.seeds[s], mean, p));
  const final = meanTemplate(grids, again, mean, p) ?? mean;
  const placedAgain = again.map((found, s) => found.map((b) => {
    const out = { ...b };
    for (const [name, key] of [['before', 'end'], ['after', 'start']]) {
      if (out[key] === null) continue;
      const placed = placeSide(grids[s], final[name], out[key], p.refineSearch, true, p);
      if (placed !== null) [out[key], out[`${key}Score`]] = [placed.at, placed.score];
    }
    return out;
  }));
  return { bounds: placedAgain, template: final };
}
