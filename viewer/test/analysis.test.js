import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { analyseLaps } from '../src/analysis/analyse-laps.js';
import { referenceCorners } from '../src/analysis/corners.js';
import { ANALYSIS_PARAMS } from '../src/analysis/params.js';
import { deltaAt, lapTimeAt, referenceTimeOf } from '../src/analysis/lookup.js';
import { findLaps } from '../src/laps/find-laps.js';
import { session } from './sessions.js';
import { timedLaps } from './timed-laps.js';
import { trackSession } from './track-sessions.js';

const DELTA_TOLERANCE_S = 0.1;
const EXACT_S = 1e-9;

// The reference's moment at which it is s metres round (the truth's times inverted).
function distanceAt(truth, lap, t) {
  let lo = 0, hi = truth.length;
  for (let i = 0; i < 50; i++) {
    const mid = (lo + hi) / 2;
    if (truth.moment(lap, mid) < t) lo = mid;
    else hi = mid;
  }
  return lo;
}

describe('delta-time on laps of known timing', () => {
  // One lap takes one corner slower: its delta follows the truth within 0.1 s everywhere but from
  // the previous corner's exit to the next one's entry (where the time goes), so it is flat before,
  // steps by the lap's loss there and is flat after; it ends on the lap time's difference exactly.
  const cases = [
    { corner: 2, pace: 0.9, rate: 100, noise: 0.03 },
    { corner: 0, pace: 0.85, rate: 50, noise: 0.05 },
    { corner: 4, pace: 0.93, rate: 500, noise: 0.02 },
    { corner: 5, pace: 0.9, rate: 60, noise: 0 },
  ];
  for (const { corner, pace, rate, noise } of cases) {
    it(`corner ${corner + 1} at ${pace} of its speed, ${rate} rows/s, noise ${noise} g`, () => {
      const s = timedLaps({ laps: 3, rate, noise, slow: [{ lap: 2, corner, pace }] });
      const r = analyseLaps(s.log, s.laps, { reference: 1 });
      const [ref, slow] = s.laps, lap = r.laps[1], loss = slow.time - ref.time;
      assert.ok(loss > 0.2, `the slow corner costs ${loss} s`);
      assert.ok(Math.abs(lap.delta.at(-1) - loss) <= EXACT_S);
      assert.ok(Math.abs(deltaAt(r, 2, ref.time) - loss) <= EXACT_S);
      assert.equal(r.corners.length, s.truth.corners.length);
      const from = corner === 0 ? 0 : r.corners[corner - 1].to, to = r.corners[corner + 1]?.from ?? ref.time;
      for (let k = 0; k < lap.path.ref.length; k += 5) {
        const tau = lap.path.ref[k];
        if (tau > from && tau < to) continue;
        const truth = s.truth.moment(2, distanceAt(s.truth, 1, tau)) - tau;
        assert.ok(Math.abs(truth - (tau <= from ? 0 : loss)) < 0.02, 'the truth is flat away from the corner');
        const why = `at ${tau.toFixed(2)} s: ${lap.delta[k]} vs ${truth}`;
        assert.ok(Math.abs(lap.delta[k] - truth) <= DELTA_TOLERANCE_S, why);
      }
      for (const even of [r.laps[0], r.laps[2]]) assert.ok(Math.max(...even.delta.map(Math.abs)) <= DELTA_TOLERANCE_S);
    });
  }

  it('readings lost, nan or a spike beyond 8 g in the lap change nothing that matters', () => {
    const s = timedLaps({ laps: 3, noise: 0.02, slow: [{ lap: 2, corner: 2, pace: 0.9 }] });
    const clean = analyseLaps(s.log, s.laps, { reference: 1 });
    const lap = s.laps[1];
    for (let r = lap.startRow + 7; r < lap.endRow; r += 53) {
      s.log.surge[r] = NaN;
      s.log.sway[r + 1] = r % 2 ? 40 : -Infinity;
    }
    s.log.sway.fill(NaN, lap.startRow + 1000, lap.startRow + 1060); // 0.6 s of nothing
    const faulty = analyseLaps(s.log, s.laps, { reference: 1 });
    const [a, b] = [clean.laps[1], faulty.laps[1]];
    assert.ok(Math.max(...a.delta.map((d, k) => Math.abs(d - b.delta[k]))) <= 0.05);
    b.corners.forEach((c, i) => assert.ok(Math.abs(c.peakLateral - a.corners[i].peakLateral) < 0.1));
  });
});

describe('sectors and corner figures', () => {
  const s = timedLaps({
    laps: 4, noise: 0.03, slow: [{ lap: 2, corner: 3, pace: 0.9 }], soft: [{ lap: 3, corner: 1, brake: 1.1 }],
  });
  const trace = [];
  const r = analyseLaps(s.log, s.laps, {}, {}, trace);

  it('default splits lie on straights, clear of corners, and spread the lap into three', () => {
    assert.equal(r.reference, 1, 'the best lap (the first of equals)');
    assert.equal(r.splits.length, 2);
    const ref = s.laps[0];
    let sectorStart = 0;
    for (const split of [...r.splits, ref.time]) {
      assert.ok(split - sectorStart > ref.time / 6, `sectors ${r.splits}`);
      sectorStart = split;
    }
    for (const split of r.splits) {
      assert.ok(r.corners.every((c) => split < c.from - 0.5 || split > c.to + 0.5), `split ${split} in a corner`);
      const row = ref.startRow + Math.round(split * 100);
      assert.ok(Math.abs(s.log.sway[row]) < 0.2, `split ${split}: sway ${s.log.sway[row]}`);
    }
    assert.match(trace.find((t) => t.stage === 'reference lap').rule, /straights/);
  });

  it('sector times sum to the lap time, hold the loss where it was lost, and give the theoretical best', () => {
    for (const lap of r.laps) assert.ok(Math.abs(lap.sectors.reduce((a, b) => a + b, 0) - lap.time) <= EXACT_S);
    const holding = r.splits.filter((x) => x < r.corners[3].at).length; // the sector with corner 4
    const lost = r.laps[1].sectors.map((x, k) => x - r.laps[0].sectors[k]);
    const loss = s.laps[1].time - s.laps[0].time;
    lost.forEach((x, k) => assert.ok(Math.abs(x - (k === holding ? loss : 0)) < 0.03, `${lost}`));
    r.sectorBest.forEach((best, k) => {
      assert.equal(best, Math.min(...r.laps.map((l) => l.sectors[k])));
      assert.equal(r.laps.find((l) => l.number === r.sectorBestLap[k]).sectors[k], best);
    });
    assert.equal(r.theoreticalBest, r.sectorBest.reduce((a, b) => a + b, 0));
    assert.ok(Math.abs(r.theoreticalBest - s.laps[0].time) < 0.05);
  });

  it('splits as given: those on the lap, in order, one sector more', () => {
    const given = analyseLaps(s.log, s.laps, { reference: 2, splits: [40, 12, -1, 25, 99] });
    assert.equal(given.reference, 2);
    assert.deepEqual(given.splits, [12, 25, 40]);
    for (const lap of given.laps) {
      assert.equal(lap.sectors.length, 4);
      assert.ok(Math.abs(lap.sectors.reduce((a, b) => a + b, 0) - lap.time) <= EXACT_S);
    }
  });

  it('corners with their side; peak lateral and braking differ only where the driving did', () => {
    const truthSides = ['left', 'right', 'left', 'left', 'right', 'left'];
    assert.deepEqual(r.corners.map((c) => c.side), truthSides);
    const grip = 1.6, brake = 1.5; // the generator's car
    r.laps.forEach((lap) => lap.corners.forEach((c, i) => {
      const slow = lap.number === 2 && i === 3, soft = lap.number === 3 && i === 1;
      const lateral = slow ? 0.81 * grip : grip, braking = soft ? -1.1 : -brake;
      assert.ok(Math.abs(c.peakLateral - lateral) < 0.08, `lap ${lap.number} corner ${i + 1}: ${c.peakLateral} g`);
      assert.ok(Math.abs(c.peakBraking - braking) < 0.08, `lap ${lap.number} corner ${i + 1}: ${c.peakBraking} g`);
      assert.ok(c.at > 0 && c.at < lap.time);
    }));
  });

  // A reference trace at 20 points a second: a long corner at 1.3 g sets the scale; what lies
  // between it and the lap's end is the case.
  const corners = (shape) => {
    const dt = 0.05, n = 600, sway = new Float64Array(n);
    for (let k = 40; k < 100; k++) sway[k] = 1.3;
    shape(sway, dt);
    return referenceCorners({ sway, dt, n }, ANALYSIS_PARAMS).filter((c) => c.from > 6);
  };
  const block = (from, s, g) => (sway, dt) => { for (let k = 0; k < s / dt; k++) sway[Math.round(from / dt) + k] = g; };
  for (const [what, shape, count] of [
    ['a quick right of 0.5 s at 1.1 g is a corner', block(12, 0.5, -1.1), 1],
    ['a quick left of 0.6 s at 1.2 g is a corner', block(12, 0.6, 1.2), 1],
    ['a kerb\'s jolt of 0.1 s at 3 g is not', block(12, 0.1, 3), 0],
    ['two jolts of 0.1 s at 2 g, 0.3 s apart, are not', (sway, dt) => {
      block(12, 0.1, 2)(sway, dt);
      block(12.4, 0.1, 2)(sway, dt);
    }, 0],
    ['vibration of 1.5 g at 10 Hz for 5 s is not', (sway) => {
      for (let k = 240; k < 340; k++) sway[k] = k % 2 ? 1.5 : -1.5;
    }, 0],
  ]) it(what, () => assert.equal(corners(shape).length, count));
});

describe('analyseLaps on laps the finder lists', () => {
  // Realistic laps: varying pace per corner, noise, vibration, kerbs, dropped rows, a restart.
  const cases = [
    ['national circuit', () => trackSession({ track: 'national', laps: 6, seed: 3 })],
    ['street circuit across a restart', () => trackSession({ track: 'street', laps: 8, seed: 2, restartAt: 0.5 })],
    ['kart at 200 rows/s', () => trackSession({ track: 'kart', car: 'kart', laps: 8, seed: 7, rate: 200 })],
    ['grand prix with a slow lap', () => trackSession({ track: 'gp', laps: 5, seed: 5, slowLaps: [3] })],
    ['club circuit with a pit stop', () => session({ circuit: 'club', laps: 8, seed: 9, pitAfter: [4] })],
    ['oval', () => session({ circuit: 'oval', laps: 5, seed: 1 })],
  ];
  for (const [name, make] of cases) {
    it(name, () => {
      const s = make();
      const { laps } = findLaps(s.log, s.starts);
      assert.ok(laps.length >= 4, `${laps.length} laps`);
      const r = analyseLaps(s.log, laps);
      assert.equal(r.reference, laps.find((l) => l.best).number);
      assert.ok(r.corners.length >= 2);
      for (const lap of r.laps) {
        const { ref, lap: own } = lap.path, n = ref.length - 1;
        assert.equal(own.length, ref.length);
        assert.ok(ref[0] === 0 && own[0] === 0 && ref[n] === r.referenceTime && own[n] === lap.time);
        for (let k = 1; k <= n; k++) assert.ok(own[k] > own[k - 1] && ref[k] > ref[k - 1], `lap ${lap.number} at ${k}`);
        assert.ok(Math.abs(lap.delta[n] - (lap.time - r.referenceTime)) <= EXACT_S);
        assert.ok(Math.abs(lap.sectors.reduce((a, b) => a + b, 0) - lap.time) <= EXACT_S);
        assert.ok(lap.fit < 0.5, `lap ${lap.number} fits ${lap.fit} g`);
        for (const tau of [0.1, 0.37, 0.8].map((x) => x * r.referenceTime)) {
          assert.ok(Math.abs(referenceTimeOf(r, lap.number, lapTimeAt(r, lap.number, tau)) - tau) < 1e-6);
        }
      }
      assert.deepEqual(structuredClone(r), r, 'plain data, for a worker');
    });
  }

  it('no laps, or a reference that is not among them', () => {
    assert.deepEqual(analyseLaps({ time: [], surge: [], sway: [] }, []).laps, []);
    const s = timedLaps({ laps: 2 });
    const trace = [];
    const r = analyseLaps(s.log, s.laps, { reference: 9 }, {}, trace);
    assert.equal(r.reference, 1);
    assert.match(trace[0].rule, /no lap 9/);
    assert.ok(Number.isNaN(deltaAt(r, 9, 10)));
  });
});
