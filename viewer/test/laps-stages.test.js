// The lap finder's stages on synthetic signals whose answer is known by construction.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { boundariesOf } from '../src/laps/boundaries.js';
import { coarseOf, gridsOf } from '../src/laps/grid.js';
import { lapParams } from '../src/laps/params.js';
import { periodCandidates, periodCandidatesOfParts } from '../src/laps/period.js';
import { steady, withoutSlowEdges } from '../src/laps/classify.js';
import { repeatingCorners } from '../src/laps/single-lap.js';
import { standstills, stopsOf } from '../src/laps/standstills.js';
import { linePhaseOf, templateFor } from '../src/laps/template.js';
import { rng, trackSession } from './track-sessions.js';

const p = lapParams();
const RATE = 50;

// A lap's surge and sway as smooth random curves (a moving mean of noise), seconds long.
function lapShape(seconds, seed) {
  const rnd = rng(seed), n = Math.round(seconds * RATE), raw = [[], []];
  for (let i = 0; i < n; i++) raw.forEach((axis) => axis.push(rnd.normal()));
  const half = RATE; // a second either side: corners and straights, not noise
  return raw.map((axis) => Float64Array.from(axis, (_, i) => {
    let sum = 0;
    for (let j = i - half; j <= i + half; j++) sum += axis[(j + n) % n];
    return (0.8 * sum) / Math.sqrt(2 * half + 1);
  }));
}

// A log of laps of one shape, each driven `stretch[k]` times as long as the shape, with noise;
// and where each lap began (s).
function lapsLog(shape, stretches, noise = 0.03, seed = 1) {
  const rnd = rng(seed), time = [], surge = [], sway = [], lines = [];
  let t = 0;
  for (const f of stretches) {
    lines.push(t);
    const n = Math.round(shape[0].length * f);
    for (let i = 0; i < n; i++) {
      const at = Math.min(shape[0].length - 1, Math.floor(i / f));
      time.push(t + i / RATE);
      surge.push(shape[0][at] + noise * rnd.normal());
      sway.push(shape[1][at] + noise * rnd.normal());
    }
    t += n / RATE;
  }
  const column = (a) => Float64Array.from(a);
  return { log: { time: column(time), surge: column(surge), sway: column(sway) }, lines };
}

describe('the period stage', () => {
  // The strongest repeat is the lap, to a fraction of a coarse sample (parabolic interpolation).
  for (const [lapS, laps] of [[18, 8], [45, 6], [97.3, 5], [410, 3]]) {
    it(`finds a ${lapS} s lap in ${laps} laps`, () => {
      const { log } = lapsLog(lapShape(lapS, 3), Array(laps).fill(1));
      // The lap, and nothing but whole multiples of it (the choice among them is a later stage's).
      const candidates = periodCandidates(gridsOf(log, [0], p).map((g) => coarseOf(g, p)), p);
      const shown = candidates.map((c) => c.period.toFixed(2)).join(' ');
      assert.ok(candidates.some((c) => Math.abs(c.period - lapS) < 0.15), shown);
      assert.ok(candidates.every((c) => Math.abs(c.period / lapS - Math.round(c.period / lapS)) < 0.01), shown);
    });
  }

  it('finds none in noise, nor in a run shorter than a lap and a half', () => {
    const rnd = rng(5);
    const noise = { time: Float64Array.from({ length: 30000 }, (_, i) => i / RATE), surge: Float64Array.from({ length: 30000 }, () => 0.3 * rnd.normal()) };
    noise.sway = Float64Array.from(noise.surge, () => 0.3 * rnd.normal());
    const short = lapsLog(lapShape(60, 4), [1, 0.5]).log;
    for (const log of [noise, short]) {
      const candidates = periodCandidates(gridsOf(log, [0], p).map((g) => coarseOf(g, p)), p);
      assert.ok(candidates.every((c) => c.r < 0.5), JSON.stringify(candidates));
    }
  });
});

describe('a change of pace', () => {
  // Three dry laps of 115 s, then five wet of 134 s: over the whole run neither repeat reaches the
  // correlation a circuit's must; each half of the run shows its own.
  it('finds the lap in a half of the run where the whole run shows none', () => {
    const s = trackSession({ track: 'gp', car: 'gt', laps: 8, wetAfter: 3, seed: 2, variation: 0.03, noise: 0.04, drift: 0, finish: 'track' });
    const grids = gridsOf(s.log, s.starts, p).map((grid) => ({ ...grid, stops: stopsOf(grid, p) }));
    const coarse = grids.map((g) => coarseOf(g, p));
    assert.deepEqual(periodCandidates(coarse, p), []);
    const { candidates, halves } = periodCandidatesOfParts(grids, coarse, p);
    assert.ok(halves);
    const shown = candidates.map((c) => c.period.toFixed(1)).join(' ');
    assert.ok(/\b(11[45]|13[34])\./.test(shown), shown);
  });

  // Lap times (s): steady where the pace changed once, never where it keeps changing.
  const cases = [
    [[80, 80.4, 79.9, 80.2, 80.1], true],
    [[80, 80.4, 79.9, 94.1, 94.5, 93.8, 94.2], true],
    [[94.1, 94.5, 80, 80.4], true],
    [[80, 94, 80.3, 94.2, 80.1, 94.4], false],
    [[80, 94, 80.3, 94.2], false],
    [[80, 86, 92, 98, 104], false],
  ];
  for (const [times, want] of cases) {
    it(`${want ? 'steady' : 'not steady'}: ${times.join(', ')}`, () => {
      assert.equal(steady(times.map((t) => ({ from: 0, to: t / p.binS })), p), want);
    });
  }
});

describe('laps at a run\'s ends', () => {
  // Lap times in a row (s), and those kept: a slow lap next to no lap is an out-lap or cool-down
  // lap; of the rest, one clearly faster than its one neighbour has a line in the out-lap.
  const cases = [
    [[57.6, 57.0, 57.2, 57.4], [57.6, 57.0, 57.2, 57.4]],
    [[61.5, 57.0, 57.2, 57.4], [57.0, 57.2, 57.4]],
    [[54.0, 57.6, 57.0, 57.0], [57.6, 57.0, 57.0]],
    [[57.6, 57.0, 57.0, 53.9], [57.6, 57.0, 57.0]],
    [[113.96, 136.8], [113.96]],
    [[80.1, 80.3, 94.2, 94.0], [80.1, 80.3, 94.2, 94.0]],
    // Halves of a lap in a short run: unsteady times say nothing of which is wrong, and taking
    // out the ends left three that looked steady.
    [[22.18, 24.09, 21.11, 23.6, 21.16], [22.18, 24.09, 21.11, 23.6, 21.16]],
  ];
  for (const [times, kept] of cases) {
    it(`${times.join(', ')} keeps ${kept.join(', ')}`, () => {
      let at = 0;
      const laps = times.map((t, bound) => ({ stretch: 0, bound, from: at, to: (at += t / p.binS), seen: false }));
      assert.deepEqual(withoutSlowEdges(laps, p).laps.map((l) => Math.round((l.to - l.from) * p.binS * 100) / 100), kept);
    });
  }
});

describe('the boundary stage', () => {
  // Laps a few per cent apart in pace: each line placed within a bin of where the lap began.
  for (const stretches of [[1, 1, 1, 1, 1, 1], [1, 1.03, 0.98, 1.05, 1, 0.97], [1, 1, 1.15, 1.15, 1.15, 1.15]]) {
    it(`places the lines of laps ${stretches.join(', ')} times the template's`, () => {
      const { log, lines } = lapsLog(lapShape(40, 7), stretches);
      const grids = gridsOf(log, [0], p).map((g) => ({ ...g, stops: stopsOf(g, p) }));
      const coarse = grids.map((g) => coarseOf(g, p));
      const bins = lines.map((t) => t / p.binS);
      // The template's line where a lap truly begins.
      const template = templateFor(grids, coarse, 40, (grid, r0, length) => (bins.find((b) => b >= r0) - r0) % length, null, p);
      const found = boundariesOf(grids[0], template.seeds[0], template, p);
      for (const b of bins.slice(1)) {
        const near = found.find((f) => Math.abs(f.at - b) < 5);
        assert.ok(near, `no line near bin ${b}: ${found.map((f) => f.at.toFixed(1)).join(' ')}`);
        // Each side within a bin where both laps are at the template's pace; a side matched to a
        // lap at another pace (stretched all through, as no real lap is) within two.
        const k = bins.indexOf(b), within = stretches[k - 1] === 1 && stretches[k] === 1 ? 1 : 2;
        for (const side of [near.start, near.end]) if (side !== null) assert.ok(Math.abs(side - b) <= within, `${side} for ${b}`);
      }
    });
  }
});

describe('a line shared by two paces', () => {
  // Laps 15 % slower than the usual (rain): the line found where the usual laps' sides, stretched
  // to the slower lap, match, and not wherever the slower laps' own rule would put it.
  it('places the slower laps\' line where the usual laps have it', () => {
    const shape = lapShape(40, 7);
    const toGrids = (log) => gridsOf(log, [0], p).map((g) => ({ ...g, stops: stopsOf(g, p) }));
    const at = (lines) => (grid, r0, length) => (lines.map((t) => t / p.binS).find((b) => b >= r0) - r0) % length;
    const usual = lapsLog(shape, [1, 1, 1, 1, 1, 1]), slower = lapsLog(shape, [1.15, 1.15, 1.15, 1.15, 1.15], 0.03, 2);
    const [gu, gs] = [toGrids(usual.log), toGrids(slower.log)];
    const line = templateFor(gu, gu.map((g) => coarseOf(g, p)), 40, at(usual.lines), null, p);
    const shared = templateFor(gs, gs.map((g) => coarseOf(g, p)), 46, linePhaseOf({ ...line, period: 40 }), null, p);
    const truth = at(slower.lines)(gs[0], shared.ref.at, shared.length);
    const apart = Math.min(Math.abs(shared.phase - truth), shared.length - Math.abs(shared.phase - truth));
    assert.ok(apart <= 2, `phase ${shared.phase}, the laps begin at ${truth}`);
  });
});

describe('the standstill stage', () => {
  // Pieces of [seconds, surge, sway] at 50 rows a second; the standstills found, in seconds.
  const cases = [
    ['standing, then pulling away', [[4, 0, 0], [5, 0.4, 0]], [{ from: 0, to: 4, pulls: true, stop: true }]],
    ['braking to a pit stop, then pulling away', [[5, 0.3, 0.5], [3, -0.8, 0], [10, 0, 0], [5, 0.4, 0]], [{ from: 8, to: 18, pulls: true, stop: true }]],
    ['a spike amid a standstill', [[3, 0, 0], [0.02, 2, 1], [3, 0, 0], [4, 0.4, 0]], [{ from: 0, to: 6.02, pulls: true, stop: true }]],
    ['standing a second only', [[3, 0.4, 0], [1, 0, 0], [3, 0.4, 0]], []],
    ['cruising with no load between two corners', [[5, 0, 0.6], [8, 0, 0], [5, 0, -0.6]], [{ from: 5, to: 13, pulls: false, stop: false }]],
    // A log that begins on the move, down a straight at top speed: no stop, so the lap after it is no out-lap.
    ['a log that begins in a cruise, then brakes', [[6, 0, 0], [3, -0.8, 0], [5, 0.3, 0.6]], [{ from: 0, to: 6, pulls: false, stop: false }]],
    ['a log that begins standing, then pulls away', [[6, 0, 0], [5, 0.4, 0]], [{ from: 0, to: 6, pulls: true, stop: true }]],
  ];
  for (const [what, pieces, expected] of cases) {
    it(what, () => {
      const time = [], surge = [], sway = [];
      for (const [seconds, x, y] of pieces) for (let i = 0; i < seconds * RATE; i++) {
        time.push(time.length / RATE);
        surge.push(x);
        sway.push(y);
      }
      const log = { time: Float64Array.from(time), surge: Float64Array.from(surge), sway: Float64Array.from(sway) };
      const [grid] = gridsOf(log, [0], p);
      const runs = standstills(grid, 0, grid.n, p).map((r) => ({ ...r, from: r.from * p.binS, to: r.to * p.binS }));
      assert.equal(runs.length, expected.length, JSON.stringify(runs));
      runs.forEach((run, i) => {
        const e = expected[i];
        // The edges are seen to within the half second a standstill is judged over.
        assert.ok(Math.abs(run.from - e.from) <= 0.6 && Math.abs(run.to - e.to) <= 0.6, JSON.stringify(run));
        assert.deepEqual([run.pulls, run.stop], [e.pulls, e.stop], JSON.stringify(run));
      });
    });
  }
});

describe('the corner order of a short run', () => {
  // Corners as [seconds before it, seconds through it, sway g at full pace], driven in pieces of
  // [corners, pace]: slower, every gap longer and every corner softer (g with the square).
  function cornerRun(pieces) {
    const y = [];
    for (const [corners, pace] of pieces) for (const [gap, through, g] of corners) {
      for (let i = 0; i < gap / pace / p.binS; i++) y.push(0);
      for (let i = 0; i < through / pace / p.binS; i++) y.push(g * pace * pace);
    }
    return { n: y.length, x: new Float64Array(y.length), y: Float64Array.from(y) };
  }
  // Two halves that turn alike, their gaps a little unlike: the lap is six corners, not three.
  const halves = [[6, 3, 1.2], [4, 2, -1], [3, 4, 1.4], [5.5, 3, 1.1], [3.5, 2, -1.2], [3.5, 3, 1.3]];
  const road = [[6, 3, 1.2], [4, 2, -1], [3, 4, 1.4], [5, 3, 1.1], [3, 2, 1.2], [4, 3, -1.3]];
  const oval = [[8, 5, 1.5], [8, 5, 1.6]];
  const cases = [
    ['an out-lap, a lap and an in-lap of a circuit of alike halves', [[halves, 0.85], [halves, 1], [halves, 0.7]], 6],
    ['an out-lap, a lap and half an in-lap', [[road, 0.85], [road, 1], [road.slice(0, 3), 0.7]], 6],
    ['a lap and a half', [[road, 1], [road.slice(0, 3), 1]], null],
    ['an oval: bends that all turn one way tell no order', [[oval, 0.85], [oval, 1], [oval, 0.7]], null],
  ];
  for (const [what, pieces, perLap] of cases) {
    it(what, () => {
      const grid = cornerRun(pieces);
      const found = repeatingCorners(grid, 0, grid.n, p);
      assert.equal(found?.lapCorners ?? null, perLap, JSON.stringify(found && { ...found, corners: found.corners.length }));
    });
  }
});
