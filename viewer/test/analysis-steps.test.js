// The lap analysis in steps gives the record the analysis of all the laps at once gives.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { analyseLaps } from '../src/analysis/analyse-laps.js';
import { joinSteps, lapSteps, referenceLap, stepTask } from '../src/analysis-steps.js';
import { timedLaps } from './timed-laps.js';

const EXACT_S = 1e-9;

describe('the lap analysis in steps', () => {
  // More laps than a first step and a later one hold; the reference in the middle, or at the end
  // (its rows then ahead of no step's or of every step's), or picked as the fastest.
  const s = timedLaps({ laps: 140, rate: 20, noise: 0.03, slow: [{ lap: 40, corner: 2, pace: 0.9 }] });
  const steps = (reference, splits) => {
    const ref = referenceLap(s.laps, reference);
    const records = lapSteps(s.laps).map((laps) => {
      const task = stepTask(s.log, laps, ref, splits);
      return analyseLaps(task, task.laps, { reference: ref.number, splits });
    });
    return { records, whole: analyseLaps(s.log, s.laps, { reference, splits }) };
  };

  for (const [reference, splits] of [[70, undefined], [140, [10, 30]], [undefined, undefined]]) {
    it(`matches the whole analysis: reference ${reference ?? 'the best'}, splits ${splits ?? 'placed'}`, () => {
      const { records, whole } = steps(reference, splits);
      assert.ok(records.length >= 3, `${records.length} steps`);
      const joined = joinSteps(records, s.laps, whole.splits);
      for (const key of ['reference', 'referenceTime', 'splits', 'sectorBest', 'sectorBestLap', 'corners']) {
        assert.deepEqual(joined[key], whole[key], key);
      }
      assert.deepEqual(joined.laps.map((l) => l.number), whole.laps.map((l) => l.number));
      joined.laps.forEach((lap, i) => {
        const one = whole.laps[i];
        assert.deepEqual(lap.sectors, one.sectors, `lap ${lap.number}'s sectors`);
        assert.deepEqual(lap.corners, one.corners, `lap ${lap.number}'s corners`);
        assert.ok(Math.abs(lap.delta.at(-1) - one.delta.at(-1)) < EXACT_S);
        assert.deepEqual(Array.from(lap.path.lap), Array.from(one.path.lap), `lap ${lap.number}'s path`);
      });
    });
  }

  it('joins the steps in so far, and sectors at splits moved since the steps began', () => {
    const { records, whole } = steps(70, undefined);
    const partial = records.map((r, k) => (k === 1 ? null : r));
    const joined = joinSteps(partial, s.laps, [20]);
    const missing = new Set(records[1].laps.map((l) => l.number).filter((n) => n !== 70));
    assert.deepEqual(joined.laps.map((l) => l.number), s.laps.map((l) => l.number).filter((n) => !missing.has(n)));
    assert.deepEqual(joined.splits, [20]);
    for (const lap of joined.laps) {
      assert.equal(lap.sectors.length, 2);
      assert.ok(Math.abs(lap.sectors[0] + lap.sectors[1] - lap.time) < EXACT_S);
    }
    assert.equal(joined.theoreticalBest, joined.sectorBest[0] + joined.sectorBest[1]);
    assert.equal(joinSteps([null, null], s.laps, []), null);
    assert.notDeepEqual(whole.splits, [20]);
  });
});
