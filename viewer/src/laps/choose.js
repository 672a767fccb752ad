// Choosing the lap among the repeats: each candidate period tried as the lap, and the one whose
// laps explain the run best kept.
//
// Attempt record: { period (s), template (or null), laps (candidate laps, see classify.js), cover
// (bins the laps cover), score (their lines' mean likeness), fit (bins covered, weighted by
// score) }. Choice record: { attempt (or null), rule, attempts, standing (the time between
// standing starts where the car stands about every lap, or null) }.
import { lapsOf, steady } from './classify.js';
import { standingPeriod } from './standstills.js';
import { alternation, singleBends } from './ovals.js';
import { ownPhase, pullPhase, templateFor } from './template.js';

export function attemptPeriod(grids, coarse, period, standingEvery, p) {
  const { template, laps } = placedLine(grids, coarse, period, standingEvery, p);
  const cover = laps.length >= 2 ? laps.reduce((sum, lap) => sum + lap.to - lap.from, 0) : 0;
  const score = laps.reduce((sum, lap) => sum + lap.score, 0) / laps.length;
  const fit = laps.length >= 2 ? laps.reduce((sum, lap) => sum + (lap.to - lap.from) * Math.max(0, lap.score), 0) : 0;
  return { period, template, laps, cover, score, fit };
}

// The template of a period and its laps, the line in the template's longest pull under power.
// A log that begins and ends on the move holds two laps or three, by where the line is: where
// the longest pull finds few laps, a line in another long pull may find more, or laps of more
// alike times (the longest pull's first lap may take in the end of the out-lap).
export function placedLine(grids, coarse, period, standingEvery, p) {
  let template = templateFor(grids, coarse, period, ownPhase, standingEvery, p);
  let laps = template === null ? [] : lapsOf(grids, template, false, p).laps;
  // Only in a run of few laps (in a longer one, a line elsewhere finds more laps of a multiple of
  // the lap) that begins on the move (from standing, the line is measured from the standing start).
  const short = Math.max(...grids.map((g) => g.n)) * p.binS < (p.fewLaps + 1) * period &&
    !grids.some((g) => g.stops.some((run) => run.pulls && run.from <= 1 / p.binS));
  for (let rank = 1; short && rank < p.linePulls && template !== null && laps.length <= p.fewLaps; rank++) {
    const other = templateFor(grids, coarse, period, pullPhase(rank), standingEvery, p);
    const otherLaps = other === null ? [] : lapsOf(grids, other, false, p).laps;
    if (otherLaps.length > laps.length ||
        (otherLaps.length === laps.length && spread(otherLaps) + p.pullSpread < spread(laps)))
      [template, laps] = [other, otherLaps];
  }
  return { template, laps };
}

// How unlike in time laps are: the slowest over the fastest, less one (0 for fewer than two).
function spread(laps) {
  if (laps.length < 2) return 0;
  const times = laps.map((l) => l.to - l.from);
  return Math.max(...times) / Math.min(...times) - 1;
}

// Laps all between standstills, or of steady times: a circuit's.
export const settled = (laps, p) => laps.every((l) => l.seen) || steady(laps, p);

export function choosePeriod(grids, coarse, candidates, p) {
  const standing = standingPeriod(grids, p);
  const attempts = candidates.map((c) => attemptPeriod(grids, coarse, c.period, standing, p));
  // Laps too unlike in pace for the autocorrelation to find may still be seen lap by lap where
  // each starts from standing.
  if (standing !== null && attempts.every((t) => Math.abs(t.period - standing) > p.multipleShare * standing))
    attempts.push(attemptPeriod(grids, coarse, standing, standing, p));
  // The strongest whose laps cover nearly as much of the run as any (a repeat of a pit stop's
  // cycle, or of a part of the lap, finds few laps).
  const most = Math.max(0, ...attempts.map((t) => t.cover));
  let chosen = attempts.find((t) => t.cover > 0 && t.cover >= p.nearCover * most);
  let rule = chosen ? 'the strongest repeat whose laps cover nearly the most' : 'no repeat finds two laps';
  const multiple = (long, short, times) => Math.abs(long / short - times) < p.multipleShare * times;
  // Half a lap repeats too (an oval's halves): twice it, covering nearly as much with its lines
  // matching clearly better, is the lap if the halves alternate as clearly as laps must anywhere
  // (lines matching better may only mean the longer lap put its line where more happens), and
  // never on lines that match nowhere, which say nothing of which is the lap.
  const twice = chosen && attempts.find((t) => multiple(t.period, chosen.period, 2));
  // Too few laps to tell whether the halves alternate (as after a restart, or on a short run):
  // then only lines matching far better, with laps that match well explaining as much of the run.
  const alternates = twice && alternation(grids, chosen.laps, 2);
  const clearer = alternates === 0 ? 2 * p.twiceScore : p.twiceScore;
  // Only laps of one bend each can be halves: a lap of a road course has several.
  if (twice && twice.fit >= p.twiceCover * chosen.fit && twice.score > 0 && twice.score >= chosen.score + clearer &&
      (alternates === 0 || alternates >= p.alternationF) && singleBends(grids, chosen.laps) !== null) {
    chosen = twice;
    rule = 'twice the repeat: its lines match clearly better';
  }
  // A whole number of laps repeats too: the shortest repeat of which it is a multiple, when its
  // laps cover as much of the run and its lines match about as well.
  for (const t of attempts) {
    if (chosen && [2, 3, 4].some((times) => multiple(chosen.period, t.period, times)) &&
        t.cover >= p.shorterCover * chosen.cover && t.score > chosen.score - p.twiceScore) {
      chosen = t;
      rule = 'a whole fraction of the repeat: its laps cover as much';
    }
  }
  return { attempt: chosen ?? null, rule, attempts, standing };
}
