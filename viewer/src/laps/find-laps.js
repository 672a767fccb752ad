// Laps found from the g-trace alone. No DOM, no state: one synchronous call on a run's columns,
// for a worker.
//
// A circuit driven lap after lap repeats its braking, corners and acceleration. The stages, each a
// pure function of the records before it:
//   grid.js        surge and sway resampled onto a 0.1 s grid, per stretch of driving
//   period.js      the strongest repeats of their autocorrelation, tried as the lap
//   template.js    the lap most like the one after it, and the sides of its start line
//   boundaries.js  each line placed by matching those sides near one lap on (matched filter)
//   classify.js    what lies between two lines: a lap, or an out-lap, in-lap, pit stop
//   choose.js      the repeat whose laps explain the run best
//   ovals.js       whether those laps are halves of the real lap
//   start-line.js  where the run starts standing: the line by dead reckoning from the first corner
//   single-lap.js  where none of that finds a lap: one racing lap between an out-lap and an in-lap,
//                  from the order of its corners
//   other-pace.js  the parts no lap of the usual pace covers, searched again on their own (rain)
//   record.js      the lap record the rest of the viewer reads
// Tuning values are in params.js.
import { choosePeriod, placedLine, settled } from './choose.js';
import { lapsOf, measuredLaps, repeats, withoutSlowEdges } from './classify.js';
import { coarseOf, gridsOf } from './grid.js';
import { partsPerLap, singleBends } from './ovals.js';
import { lapParams } from './params.js';
import { halfCandidates, periodCandidatesOfParts } from './period.js';
import { median } from './numbers.js';
import { lapRecords, ranked } from './record.js';
import { otherPaceLaps } from './other-pace.js';
import { stopsOf } from './standstills.js';
import { singleLapRun } from './single-lap.js';
import { edgesFromCorner, startLine } from './start-line.js';
import { linePhaseOf, templateFor } from './template.js';

// The laps of a run: log is { time, surge, sway } (seconds and g); starts holds the first row of
// each stretch (the source restarted before it). options.params: tuning values over the
// defaults; options.trace: true to get back what each stage found and which rule decided;
// options.line: { before, after (template sides), period (s) } of laps at another pace, whose
// line these laps share (the search at another pace passes the run's).
// Returns { laps: [lap records, see record.js], period (s, 0 for none), leftOut (laps driven but
// not listed: [{ stretch, start, end (s), why }]), reason (why none are listed, or null), trace? }.
export function findLaps(log, starts = [0], options = {}) {
  const p = lapParams(options.params);
  const trace = options.trace ? [] : null;
  const note = (stage, record) => trace?.push({ stage, ...record });
  const done = (laps, period, leftOut, reason) => ({ laps, period, leftOut, reason, ...(trace && { trace }) });

  const grids = gridsOf(log, starts, p).map((grid) => ({ ...grid, stops: stopsOf(grid, p) }));
  note('grid', { stretches: grids.map((g) => ({ stretch: g.stretch + 1, t0: g.t0, seconds: g.n * p.binS, stops: g.stops })) });
  const coarse = grids.map((grid) => coarseOf(grid, p));
  // Too short a run for the period search may still hold one racing lap between slower ones.
  const single = (reason) => {
    const laps = singleLapRun(grids, p);
    note('single lap', { rule: laps.length > 0 ? 'the corners\' order repeats from standing' : reason, laps: laps.map(inSeconds(grids, p)) });
    return laps.length > 0 ? done(lapRecords(log, grids, laps, p), median(laps.map((l) => l.to - l.from)) * p.binS, [], null)
      : done([], 0, [], reason);
  };
  const run = periodCandidatesOfParts(grids, coarse, p);
  const result = lapsOfCandidates(run.candidates);
  // The whole run's repeat finding laps of unlike times: where the pace changed part way, a half's
  // repeat may be the lap.
  if (result.reason !== UNLIKE || run.halves) return result;
  const halves = halfCandidates(grids, p);
  note('halves', { rule: halves.length > 0 ? 'each half of the run searched on its own' : 'no half repeats' });
  const again = halves.length > 0 ? lapsOfCandidates(halves) : result;
  // Only where the laps do change pace part way: laps of one pace the whole run would have found,
  // and a short run's halves can repeat only a part of the lap.
  return twoPaces(again.laps, p) ? again : result;

  function lapsOfCandidates(candidates) {
    note('period', { candidates });
    const choice = choosePeriod(grids, coarse, candidates, p);
    note('choose', {
      rule: choice.rule, period: choice.attempt?.period ?? null,
      attempts: choice.attempts.map((t) => ({ period: t.period, laps: t.laps.length, cover: t.cover * p.binS, score: t.score, fit: t.fit * p.binS })),
    });
    if (choice.attempt === null || choice.attempt.template === null) return single('nothing in the run repeats like a circuit');
    const first = lapsOfParts(choice, partsPerLap(grids, choice.attempt.laps, p));
    // Laps whose lines, once placed, each hold one bend are halves of an oval whose halves the
    // first laps did not show: the lap is two of them.
    return first !== HALVES ? first
      : lapsOfParts(choice, { m: 2, rule: 'the laps placed hold one bend each: half an oval', oneBendEach: true }, true);
  }

  // The rest, once it is known how many of the chosen repeat's laps make a lap. Returns HALVES
  // where the laps found are halves after all, unless told that is the last try.
  function lapsOfParts(choice, parts, last = false) {
    let { period, template, laps } = choice.attempt;
    let partsRule = parts.rule, whole = parts.m === 1;
    for (const times of parts.m > 1 ? [parts.m] : settled(laps, p) ? [] : [2, 3]) {
      const { template: longer, laps: longerLaps } = placedLine(grids, coarse, period * times, choice.standing, p);
      if (longerLaps.length >= 2 && (parts.m > 1 || settled(longerLaps, p))) {
        [period, template, laps, whole] = [period * times, longer, longerLaps, true];
        if (parts.m === 1) partsRule = `laps unsteady in time; ${times} of them are steady`;
        break;
      }
    }
    note('parts', { m: parts.m, rule: partsRule, period });
    // Parts of a lap are never laps, however few whole ones the run holds.
    if (!whole) return single('the run repeats only parts of a lap, never two whole laps');
    const line = template.standing ? null : startLine(grids, laps, template, p, parts.m === 2 && parts.oneBendEach);
    if (line !== null && line.phase !== template.phase) template = templateFor(grids, coarse, period, () => line.phase, choice.standing, p);
    // Laps at another pace than the run's (options.line: its sides) share its line.
    const shared = line === null && !template.standing && options.line ? templateFor(grids, coarse, period, linePhaseOf(options.line), choice.standing, p) : null;
    if (shared !== null) template = shared;
    note('start line', line !== null ? { rule: line.rule, phase: line.phase * p.binS }
      : shared !== null ? { rule: 'where the laps at the run\'s usual pace have it', phase: shared.phase * p.binS }
      : { rule: template.standing ? 'the circuit starts standing: lines in standstills' : 'the middle of the longest pull' });

    // Once the lap is known, a lap may differ from the template more: some parts of it faster.
    const found = lapsOf(grids, template, true, p);
    note('boundaries', { bounds: found.bounds.map((b, s) => b.map((x) => ({ stretch: s + 1, ...x }))) });
    laps = found.laps;
    if (line?.first) laps = edgesFromCorner(grids, laps, line.first, found.template, p);
    const measured = measuredLaps(grids, laps, p);
    const slow = withoutSlowEdges(measured.laps, p);
    laps = slow.laps;
    const rejected = [...found.rejected, ...measured.rejected, ...slow.rejected];
    note('classify', { laps: laps.map(inSeconds(grids, p)), rejected: rejected.map(inSeconds(grids, p)) });
    const leftOut = rejected.filter((r) => LISTED_WHY.has(r.why)).map(inSeconds(grids, p))
      .map(({ stretch, from, to, why }) => ({ stretch, start: from, end: to, why }));
    const halves = laps.length >= 2 && singleBends(grids, laps) !== null;
    if (halves && parts.m === 1 && !last) return HALVES;
    const reason = laps.length < 2 || !repeats(laps) ? 'the run holds no two laps in a row: too short to show a lap'
      : halves ? 'the run repeats only parts of a lap, never two whole laps'
      : !brakesAndPulls(found.template, p) ? 'what repeats has no braking or pulling away: no car lapping a circuit'
      : !settled(laps, p) ? UNLIKE : null;
    note('result', { rule: reason ?? `${laps.length} laps` });
    if (reason) return single(reason);
    const records = lapRecords(log, grids, laps, p);
    if (options.otherPace === false) return done(records, template.length * p.binS, leftOut, null);
    const other = otherPaceLaps(log, starts, records, period, (rows, from) => findLaps(rows, from, {
      params: options.params, otherPace: false, line: { before: found.template.before, after: found.template.after, period: found.template.period } }), p);
    const added = other.laps.filter((l) => !records.includes(l));
    note('other pace', { rule: added.length > 0 ? `${added.length} laps placed at another pace` : 'none', laps: added });
    return done(ranked(other.laps), template.length * p.binS, [...leftOut, ...other.leftOut], null);
  }
}

// Whether laps in the order driven fall into two runs, each of two laps or more, whose usual
// times differ by otherPaceShare or more.
function twoPaces(laps, p) {
  const times = laps.map((l) => l.time);
  for (let k = 2; k + 2 <= times.length; k++) {
    const [a, b] = [median(times.slice(0, k)), median(times.slice(k))];
    if (Math.abs(a / b - 1) >= p.otherPaceShare) return true;
  }
  return false;
}

const HALVES = Symbol('halves');
const UNLIKE = 'the laps found take too unlike times to be a circuit\'s';

// A lap of a circuit brakes and pulls away, or (an oval taken flat out) turns one way more than
// the other; a rig rolling over repeats with neither. And every circuit has a straight: circles
// driven round and round, eased out and in between them, repeat and brake and pull too.
function brakesAndPulls(template, p) {
  const range = (v) => Math.max(...v) - Math.min(...v);
  const mean = (v) => v.reduce((a, b) => a + b, 0) / v.length;
  return (range(template.lx) >= p.lapSurgeG || Math.abs(mean(template.ly)) >= p.lapTurnShare * range(template.ly)) &&
    longestStraight(template.ly, p) >= p.straightS / p.binS;
}

// The most bins in a row (round the lap) where the sway, over straightBins, stays under
// straightShare of its largest: driving straight on.
function longestStraight(ly, p) {
  const n = ly.length, h = Math.floor(p.straightBins / 2), smooth = new Float64Array(n);
  for (let k = 0; k < n; k++) {
    let sum = 0;
    for (let j = -h; j <= h; j++) sum += ly[(k + j + n) % n];
    smooth[k] = Math.abs(sum / (2 * h + 1));
  }
  const level = p.straightShare * Math.max(...smooth);
  let longest = 0, run = 0;
  for (let k = 0; k < 2 * n && longest < n; k++) {
    run = smooth[k % n] < level ? run + 1 : 0;
    longest = Math.max(longest, Math.min(run, n));
  }
  return longest;
}

// What the table says was left out: laps whose time could not be measured, and laps with a stop.
const LISTED_WHY = new Set([
  'a line next to an out-lap or in-lap could not be placed from the lap itself',
]);

// A lap or rejected record with its lines in the source's seconds, for the trace.
const inSeconds = (grids, p) => (l) => ({
  ...l, stretch: grids[l.stretch].stretch + 1,
  from: grids[l.stretch].t0 + (l.from + 0.5) * p.binS, to: grids[l.stretch].t0 + (l.to + 0.5) * p.binS,
  time: (l.to - l.from) * p.binS,
});
