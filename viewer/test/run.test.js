// A run as the page keeps it: its block summaries, the chart's points at any zoom, and figures
// of ranges of it.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { LogParser } from '../src/log.js';
import { chartPoints, extendRun, newRun, wholeFigures } from '../src/run.js';
import { close, figuresOf, level, log, runOf } from './log-fixtures.js';

describe('a run\'s summaries and what the chart draws of it', () => {
  // 20,000 rows at 50 per second: a gentle wave, then the source starts again at 0.
  const rows = [];
  for (let i = 0; i < 12000; i++) rows.push(`${(10 + i / 50).toFixed(6)},${(0.3 * Math.sin(i / 100)).toFixed(6)},0.100000,1.000000`);
  for (let i = 0; i < 8000; i++) rows.push(`${(i / 50).toFixed(6)},${(0.3 * Math.sin(i / 100)).toFixed(6)},0.100000,1.000000`);

  it('keeps every peak and trough at any zoom, in rows a block summary stands for and in those it does not', () => {
    const spiked = [...rows];
    spiked[5000 + 37] = '110.740000,2.500000,0.100000,1.000000'; // inside a block, not at its edge
    spiked[15000 + 5] = '60.100000,-1.750000,0.100000,1.000000';
    const run = runOf(log(spiked));
    const [min, max] = [run.layout.x[0], run.layout.x[run.layout.rows - 1]];
    for (const width of [50, 300, 1200, 100000]) {
      const { ys } = chartPoints(run, min, max, width);
      const drawn = ys[0].filter((v) => typeof v === 'number');
      assert.equal(Math.max(...drawn), 2.5, `the peak at ${width} columns`);
      assert.equal(Math.min(...drawn), -1.75, `the trough at ${width} columns`);
    }
  });

  it('never joins a line across a restart\'s space', () => {
    const run = runOf(log(rows));
    const space = [run.layout.x[11999], run.layout.x[12000]];
    assert.ok(space[1] - space[0] >= 1);
    for (const width of [50, 1200, 100000]) {
      const { xs, ys } = chartPoints(run, run.layout.x[0], run.layout.x[19999], width);
      const before = xs.findLastIndex((x) => x <= space[0]), after = xs.findIndex((x) => x >= space[1]);
      assert.ok(ys[0].slice(before + 1, after).includes(null), `a break between the stretches at ${width} columns`);
    }
  });

  it('breaks the line at a gap wherever in a block it falls, at any zoom', () => {
    // Three ticks missing before row `at`, in a block that lies inside one pixel column at up to
    // 100 columns.
    for (const at of [64 * 45, 64 * 45 + 1, 64 * 45 + 2, 64 * 46 - 1]) {
      const gapped = Array.from({ length: 12800 }, (_, i) => level((i + (i >= at ? 3 : 0)) / 50));
      const run = runOf(log(gapped));
      const [before, after] = [run.layout.x[at - 1], run.layout.x[at]];
      for (const width of [20, 50, 100, 1200, 100000]) {
        const { xs, ys } = chartPoints(run, run.layout.x[0], run.layout.x[12799], width);
        const broken = xs.some((x, p) => x > before && x < after && ys[2][p] === null);
        assert.ok(broken, `a break before row ${at} at ${width} columns`);
      }
    }
  });

  it('draws nothing of a constant log zoomed anywhere but its values', () => {
    const constant = Array.from({ length: 20000 }, (_, i) => `${(i / 50).toFixed(6)},0.300000,-0.200000,1.000000`);
    const run = runOf(log(constant));
    const end = run.layout.x[19999];
    for (const [min, max] of [[0, end], [0.01, 50], [3.333, 170.5], [100, 100.7], [200, end], [399.5, end]]) {
      for (const width of [37, 300, 1200]) {
        const { ys } = chartPoints(run, min, max, width);
        const drawn = ys.map((values) => new Set(values.filter((v) => typeof v === 'number')));
        assert.deepEqual(drawn, [new Set([0.3]), new Set([-0.2]), new Set([1])], `${min}..${max} at ${width} columns`);
      }
    }
  });

  it('measures a range across a restart as the two parts of it', () => {
    const figures = figuresOf(log(rows), 11000, 13000);
    assert.equal(figures.readings, 2000);
    assert.equal(figures.stretches, 2);
    assert.deepEqual(figures.restarts.map((r) => [r.row, r.stretch]), [[12000, 2]]);
    close(figures.duration, (12000 - 1 - 11000) / 50 + (999 / 50), 'the time of both parts');
    close(figures.meanRate, 50, 'rate');
    assert.deepEqual(figures.gaps, []);
  });

  it('takes the share above 1 g of the readings that have a horizontal g, leaving out those that do not', () => {
    const figures = figuresOf(log(['0.000000,nan,2.000000,1', '0.020000,1.500000,0.000000,1', '0.040000,0.100000,inf,1', '0.060000,0.100000,0.000000,1']));
    assert.equal(figures.overHorizontal, 1 / 2);
  });

  it('takes rows as they come: a log extended in pieces ends as if read at once', () => {
    const text = new TextEncoder().encode(log(rows));
    const whole = runOf(log(rows));
    const parser = new LogParser(4);
    const run = newRun(parser, 'followed.csv');
    for (let at = 0; at < text.length; at += 9973) {
      parser.push(text.subarray(at, at + 9973));
      while (extendRun(run, 777));
    }
    assert.deepEqual(run.layout.x.subarray(0, 20000), whole.layout.x.subarray(0, 20000));
    assert.deepEqual(run.layout.starts, whole.layout.starts);
    assert.deepEqual(wholeFigures(run), wholeFigures(whole));
    assert.deepEqual(run.blocks.hi[0].subarray(0, run.blocks.count), whole.blocks.hi[0].subarray(0, whole.blocks.count));
  });
});
