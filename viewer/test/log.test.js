import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { computeFigures, LogError, parseLog } from '../src/log.js';

const header = 'Time,Surge,Sway,Heave';
const log = (rows, lineEnd = '\n') => [header, ...rows].join(lineEnd) + lineEnd;

describe('parseLog', () => {
  it('reads both line ends alike', () => {
    const rows = ['0.000000,0.000000,0.000000,1.000000', '0.020000,-0.479426,0.000000,0.877583'];
    for (const lineEnd of ['\n', '\r\n']) {
      const parsed = parseLog(log(rows, lineEnd));
      assert.deepEqual([...parsed.time], [0, 0.02]);
      assert.deepEqual([...parsed.surge], [0, -0.479426]);
      assert.deepEqual([...parsed.heave], [1, 0.877583]);
    }
  });

  it('keeps nan, inf and -inf as values of their own', () => {
    const parsed = parseLog(log(['0.140000,nan,inf,-inf', '0.160000,-0.000000,1.5,2']));
    assert.ok(Number.isNaN(parsed.surge[0]));
    assert.equal(parsed.sway[0], Infinity);
    assert.equal(parsed.heave[0], -Infinity);
    assert.equal(parsed.sway[1], 1.5);
  });

  it('names the line of what it cannot read', () => {
    const cases = [
      ['', /the file is empty/],
      ['Time;Surge;Sway;Heave\n', /^line 1: not a tolvex log: the header is 'Time;Surge;Sway;Heave'/],
      [log(['0.000000,0.000000,0.000000,1.000000', '0.020000,abc,0,1']), /^line 3: 'abc' in the Surge column is not a number$/],
      [log(['0.000000,0.000000,1.000000']), /^line 2: expected 4 values separated by commas, found 3$/],
      [log(['0.000000,0,0,1', '', '0.040000,0,0,1']), /^line 3: expected 4 values/],
      [log(['nan,0,0,1']), /^line 2: the Time 'nan' is not finite$/],
      [log(['0.000000,1e,0,1']), /^line 2: '1e' in the Surge column/],
    ];
    for (const [text, message] of cases) {
      assert.throws(() => parseLog(text), (error) => error instanceof LogError && message.test(error.message));
    }
  });
});

describe('computeFigures', () => {
  it('measures a run: duration, rate, extremes with their times, peak horizontal g', () => {
    const figures = computeFigures(
      parseLog(
        log([
          '10.000000,0.000000,0.000000,1.000000',
          '10.020000,0.400000,-1.200000,1.100000',
          '10.040000,-1.000000,0.300000,0.700000',
          '10.060000,0.100000,1.150000,1.000000',
        ]),
      ),
    );
    assert.equal(figures.readings, 4);
    assert.ok(Math.abs(figures.duration - 0.06) < 1e-9);
    assert.ok(Math.abs(figures.meanRate - 50) < 1e-6);
    assert.deepEqual(figures.gaps, []);
    assert.deepEqual(figures.axes.surge, { min: -1, minTime: 10.04, max: 0.4, maxTime: 10.02, nonFinite: 0 });
    assert.deepEqual(figures.axes.sway, { min: -1.2, minTime: 10.02, max: 1.15, maxTime: 10.06, nonFinite: 0 });
    assert.equal(figures.peakHorizontal.time, 10.02);
    assert.ok(Math.abs(figures.peakHorizontal.value - Math.hypot(0.4, 1.2)) < 1e-12);
  });

  it('finds gaps where ticks are missing or the clock went back', () => {
    const figures = computeFigures(
      parseLog(log(['0.000000,0,0,1', '0.020000,0,0,1', '0.100000,0,0,1', '0.120000,0,0,1', '0.040000,0,0,1'])),
    );
    assert.deepEqual(figures.gaps, [
      { from: 0.02, to: 0.1, missing: 3 },
      { from: 0.12, to: 0.04, missing: -5 },
    ]);
  });

  it('leaves values that are not finite out of the figures, and counts them', () => {
    const figures = computeFigures(parseLog(log(['0.000000,nan,0.5,1', '0.020000,inf,-inf,nan', '0.040000,0.3,0.1,1.2'])));
    assert.deepEqual(figures.axes.surge, { min: 0.3, minTime: 0.04, max: 0.3, maxTime: 0.04, nonFinite: 2 });
    assert.deepEqual(figures.axes.sway, { min: 0.1, minTime: 0.04, max: 0.5, maxTime: 0, nonFinite: 1 });
    assert.equal(figures.axes.heave.nonFinite, 1);
    assert.ok(Math.abs(figures.peakHorizontal.value - Math.hypot(0.3, 0.1)) < 1e-12);
    assert.equal(figures.peakHorizontal.time, 0.04);
  });

  it('handles a log with the header only', () => {
    const figures = computeFigures(parseLog(`${header}\n`));
    assert.equal(figures.readings, 0);
    assert.equal(figures.meanRate, null);
    assert.equal(figures.axes.surge.min, null);
    assert.equal(figures.peakHorizontal, null);
  });
});
