import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';

import { computeFigures, limits } from '../src/figures.js';
import { formatDuration, formatG, formatSigned, formatTime, timeLabels } from '../src/format.js';
import { isGap, lineStarts, LogError, LogParser, parseLog } from '../src/log.js';
import { bulkRange, chartPoints } from '../src/run.js';
import { close, figuresOf, header, level, log, runOf } from './log-fixtures.js';

describe('parseLog', () => {
  it('reads both line ends alike', () => {
    const rows = ['0.000000,0.000000,0.000000,1.000000', '0.020000,-0.479426,0.000000,0.877583'];
    for (const lineEnd of ['\n', '\r\n']) {
      const parsed = parseLog(log(rows, lineEnd));
      assert.deepEqual([...parsed.time], [0, 0.02]);
      assert.deepEqual([...parsed.surge], [0, -0.479426]);
      assert.deepEqual([...parsed.heave], [1, 0.877583]);
      assert.equal(parsed.cutLastLine, false);
    }
  });

  it('reads numbers exactly as the C library wrote them, whatever the pieces it comes in', () => {
    const values = ['85899345.900000', '-0.000000', '0.000001', '12345678.123456', '-3.999999',
      '10000000000000000000000.000000', 'nan', 'inf', '-inf',
      '42446816333.130804', '9150024317.441523']; // 17 and 16 digits: past what a double's mantissa holds
    const text = log(values.map((v) => `1.000000,${v},0.5,-2`), '\r\n');
    const whole = parseLog(text);
    values.forEach((v, i) => assert.ok(Object.is(whole.surge[i], Number(v.replace(/^(-?)inf$/, '$1Infinity').replace('nan', 'NaN'))), v));
    // Cut anywhere, the carried part of a line joins the next piece.
    const bytes = new TextEncoder().encode(text);
    for (let cut = 1; cut < bytes.length; cut += 7) {
      const parser = new LogParser(1);
      parser.push(bytes.subarray(0, cut));
      parser.push(bytes.subarray(cut));
      assert.deepEqual(parser.finish(), whole, `cut at byte ${cut}`);
    }
    // Six decimals of random values, checked against the language's own conversion.
    for (let i = 0; i < 2000; i++) {
      const text = ((Math.random() - 0.5) * 10 ** (i % 9)).toFixed(6);
      assert.equal(parseLog(log([`0.000000,${text},0,0`])).surge[0], Number(text), text);
    }
  });

  it('takes plain decimals, nan, inf and -inf, and refuses anything else with its line', () => {
    const refused = ['0x1F', '1e5', '1E-3', ' 1.0', '1.0 ', '1.', '.5', '+-1', '', 'NaN', 'Inf', '--1', '1,5'];
    for (const value of refused) {
      assert.throws(() => parseLog(log([level(0), `0.020000,${value},0,1`])),
        (error) => error instanceof LogError && error.line === 3, `'${value}' was taken`);
    }
    for (const value of ['+1', '-0', '007', '1.5', '-0.000001']) assert.equal(parseLog(log([`0,${value},0,1`])).surge[0], Number(value));
  });

  it('reads the grammar every reader of a log shares (tests/log_grammar_cases.tsv)', () => {
    const cases = readFileSync(new URL('../../tests/log_grammar_cases.tsv', import.meta.url), 'latin1')
      .split('\n').filter((line) => line && !line.startsWith('#'));
    assert.ok(cases.length > 0);
    const valueOf = (text) => ({ nan: NaN, inf: Infinity, '-inf': -Infinity })[text] ?? Number(text);
    for (const line of cases) {
      const [verdict, row] = line.split('\t');
      if (verdict === 'refused') {
        assert.throws(() => parseLog(log([row])), LogError, row);
        continue;
      }
      const parsed = parseLog(log([row]));
      assert.deepEqual([parsed.time[0], parsed.surge[0], parsed.sway[0], parsed.heave[0]], row.split(',').map(valueOf), row);
    }
  });

  it('names the line of what it cannot read', () => {
    const cases = [
      ['', /the file is empty/],
      ['Time;Surge;Sway;Heave\n', /^line 1: not a tolvex log: the header is 'Time;Surge;Sway;Heave'/],
      [log([level(0), '0.020000,abc,0,1']), /^line 3: 'abc' in the Surge column is not a number$/],
      [log(['0.000000,0.000000,1.000000']), /^line 2: expected 4 values separated by commas, found 3$/],
      [log([level(0), '', level(0.04)]), /^line 3: an empty line among the rows$/],
      [log(['nan,0,0,1']), /^line 2: the Time 'nan' is not finite$/],
      [log(['-1.000000,0,0,1']), /^line 2: the Time '-1\.000000' is negative, which tolvex never writes$/],
    ];
    for (const [text, message] of cases)
      assert.throws(() => parseLog(text), (error) => error instanceof LogError && message.test(error.message), String(message));
  });

  it('leaves out a last line cut short, even one that still reads as four numbers', () => {
    const whole = log([level(0), '0.020000,0.123456,0.000000,0.881234']);
    for (const cut of [1, 3, 10, 12]) { // ends in '0.88', '0.8812', ...
      const parsed = parseLog(whole.slice(0, whole.length - cut));
      assert.equal(parsed.rows, 1, `cut ${cut}`);
      assert.equal(parsed.cutLastLine, true);
    }
    const crlf = log([level(0), level(0.02)], '\r\n');
    assert.equal(parseLog(crlf.slice(0, -1)).cutLastLine, true, 'the \\n of a CRLF missing');
    // Empty lines at the end are no rows and no fault; a header alone is a log of no rows.
    assert.equal(parseLog(`${log([level(0)])}\n\r\n`).rows, 1);
    assert.equal(parseLog(header).rows, 0);
  });

  it('finds where lines begin, whichever piece of the file a line feed ends', async () => {
    const text = log([level(0), '0.020000,-1.5,0,1', level(0.04), '0.060000,12.25,-3,0.5', level(0.08)]);
    const bytes = new TextEncoder().encode(text);
    const feeds = [1, 2, 3, 5, 6, 7];
    const afterFeeds = [...bytes.keys()].filter((i) => bytes[i] === 10).map((i) => i + 1);
    const expected = feeds.map((n) => afterFeeds[n - 1] ?? -1);
    assert.deepEqual(expected.slice(-2), [text.length, -1]);
    // Pieces small enough that each line feed, in turn, is a piece's last byte.
    for (const piece of [1, 2, 3, 5, 36, 37, 1 << 20])
      assert.deepEqual(await lineStarts(new Blob([bytes]), feeds, piece), expected, `pieces of ${piece} bytes`);
  });
});

describe('computeFigures', () => {
  it('measures a run: duration, rate, extremes with their times, mean, RMS, peak horizontal g', () => {
    const text = log([
      '10.000000,0.000000,0.000000,1.000000',
      '10.020000,0.400000,-1.200000,1.100000',
      '10.040000,-1.000000,0.300000,0.700000',
      '10.060000,0.100000,1.150000,1.000000',
    ]);
    const figures = figuresOf(text);
    assert.equal(figures.readings, 4);
    close(figures.duration, 0.06, 'duration');
    close(figures.meanRate, 50, 'rate');
    assert.deepEqual(figures.gaps, []);
    const { surge } = figures.axes;
    assert.deepEqual([surge.min, surge.minTime, surge.max, surge.maxTime, surge.nonFinite], [-1, 10.04, 0.4, 10.02, 0]);
    close(surge.mean, -0.125, 'surge mean');
    close(surge.rms, Math.sqrt((0.16 + 1 + 0.01) / 4), 'surge RMS');
    assert.equal(figures.peakHorizontal.time, 10.02);
    close(figures.peakHorizontal.value, Math.hypot(0.4, 1.2), 'peak');
    assert.equal(figures.overHorizontal, 3 / 4);
    // The zoomed range: rows 1 and 2 only.
    const shown = figuresOf(text, 1, 3);
    assert.equal(shown.readings, 2);
    close(shown.duration, 0.02, 'range duration');
    close(shown.axes.heave.mean, 0.9, 'range heave mean');
  });

  it('counts a gap from one missing tick on, and not before', () => {
    assert.equal(isGap(0, 0.02), false);
    assert.equal(isGap(0, 0.0201), false, 'within what six decimals can be off');
    assert.equal(isGap(0, 0.04), true);
    const figures = figuresOf(log([level(0), level(0.02), level(0.06), level(0.16)]));
    assert.deepEqual(figures.gaps.map((g) => g.missing), [1, 4]);
  });

  it('takes a restarted source as stretches: every reading counts, and figures say their stretch', () => {
    const rows = [];
    for (let t = 10; t < 130 - 1e-9; t += 0.02) rows.push(level(t));
    for (let t = 0; t < 60 - 1e-9; t += 0.02) rows.push(level(t));
    rows[6050] = '1.000000,-2.500000,0.000000,1.000000'; // in the second stretch, 1 s in
    const run = runOf(log(rows));
    const figures = computeFigures(run.log, run.layout.starts);
    assert.equal(figures.readings, 9000);
    assert.equal(figures.stretches, 2);
    close(figures.duration, 179.96, 'duration of both stretches');
    close(figures.meanRate, 50, 'rate');
    assert.deepEqual(figures.gaps, []);
    assert.equal(figures.restarts.length, 1);
    assert.equal(figures.restarts[0].stretch, 2);
    assert.deepEqual([figures.axes.surge.min, figures.axes.surge.minTime, figures.axes.surge.minStretch], [-2.5, 1, 2]);
    // Laid one after another, in order, with room between them.
    const { x, starts } = run.layout;
    assert.deepEqual(starts, [0, 6000]);
    for (let i = 1; i < run.layout.rows; i++) assert.ok(x[i] > x[i - 1], `row ${i} is not after row ${i - 1}`);
    assert.ok(x[6000] - x[5999] >= 1);
  });

  it('adds the time of every stretch, each from its own first reading', () => {
    const stretch = (from, to) => Array.from({ length: to - from }, (_, k) => level((from + k) / 50));
    const cases = [ // [stretches as ticks from..to, rows from..to, duration in s]
      [[[500, 1000], [0, 250], [100, 400]], [0, 1050], (499 + 249 + 299) / 50],
      [[[500, 1000], [0, 250], [100, 400]], [400, 900], (99 + 249 + 149) / 50],
      [[[0, 10], [5, 20], [0, 3], [1, 2]], [0, 29], (9 + 14 + 2 + 0) / 50],
    ];
    for (const [stretches, [from, to], duration] of cases) {
      const figures = figuresOf(log(stretches.flatMap(([a, b]) => stretch(a, b))), from, to);
      assert.equal(figures.readings, to - from);
      close(figures.duration, duration, `duration of ${JSON.stringify(stretches)} rows ${from}..${to}`);
    }
  });

  it('leaves values that are not finite out of the figures, and counts them', () => {
    const text = log(['0.000000,nan,0.5,1', '0.020000,inf,-inf,nan', '0.040000,0.3,0.1,1.2']);
    const figures = figuresOf(text);
    assert.deepEqual([figures.axes.surge.min, figures.axes.surge.max, figures.axes.surge.nonFinite], [0.3, 0.3, 2]);
    assert.equal(figures.axes.sway.nonFinite, 1);
    assert.equal(figures.axes.heave.nonFinite, 1);
    close(figures.peakHorizontal.value, Math.hypot(0.3, 0.1), 'peak');
    // Means, RMS and the share beyond a limit are of the finite readings alone.
    close(figures.axes.surge.mean, 0.3, 'surge mean');
    close(figures.axes.surge.rms, 0.3, 'surge RMS');
    close(figures.axes.heave.mean, 1.1, 'heave mean');
    const kept = structuredClone(limits.axes);
    try {
      limits.axes.surge.above = 0.2;
      limits.axes.heave.below = 1.1;
      const beyond = figuresOf(text).axes;
      assert.deepEqual([beyond.surge.beyond, beyond.heave.beyond, beyond.sway.beyond], [1, 1 / 2, 0]);
    } finally {
      limits.axes = kept;
    }
  });

  it('handles a log with the header only', () => {
    const figures = figuresOf(`${header}\n`);
    assert.equal(figures.readings, 0);
    assert.equal(figures.meanRate, null);
    assert.equal(figures.axes.surge.min, null);
    assert.equal(figures.peakHorizontal, null);
  });
});

it('writes durations of a minute or more as h:mm:ss.cc', () => {
  assert.equal(formatDuration(59.98), '59.98 s');
  assert.equal(formatDuration(3605.74), '1:00:05.74');
  assert.equal(formatDuration(86399.999), '24:00:00.00');
  assert.equal(formatDuration(61.5), '0:01:01.50');
});

describe('logs at the limits of what tolvex writes', () => {
  const FLT_MAX = '340282346638528859811704183484516925440.000000';
  const DBL_BIG = `1${'0'.repeat(308)}.000000`; // 1e308 in plain digits

  it('reads the largest floats, 1e308 in plain digits and the latest tick; refuses, with the line, what no double holds', () => {
    const parsed = parseLog(log([`0.000000,${FLT_MAX},-${FLT_MAX},1.000000`, `85899345.900000,${DBL_BIG},-${DBL_BIG},inf`]));
    assert.deepEqual([...parsed.surge], [3.4028234663852886e38, 1e308]);
    assert.deepEqual([...parsed.sway], [-3.4028234663852886e38, -1e308]);
    assert.equal(parsed.time[1], 85899345.9);
    const cases = [
      [`0.000000,${'9'.repeat(1 << 20)},0,1`, /^line 3: '9{40}…' in the Surge column is beyond the largest number that can be read$/],
      [`${DBL_BIG},0,0,1`, /^line 3: the Time '10{39}…' is beyond the latest tolvex writes \(85899345\.900000\)$/],
      ['85899346.000000,0,0,1', /^line 3: the Time '85899346\.000000' is beyond the latest/],
    ];
    for (const [row, message] of cases)
      assert.throws(() => parseLog(log([level(0), row])), (error) => error instanceof LogError && message.test(error.message), String(message));
  });

  it('keeps every figure of values near the largest double finite', () => {
    const figures = figuresOf(log([`0.000000,${DBL_BIG},${DBL_BIG},1`, `0.020000,${DBL_BIG},-${DBL_BIG},1`, `0.040000,-${DBL_BIG},0.5,1`, `0.060000,${FLT_MAX},0,1`]));
    const { surge, sway } = figures.axes;
    close(surge.mean / 1e308, (1e308 + 3.4028234663852886e38) / 4 / 1e308, 'surge mean');
    close(surge.rms / 1e308, Math.sqrt(3 / 4), 'surge RMS');
    close(sway.rms / 1e308, Math.sqrt(2 / 4), 'sway RMS');
    close(figures.peakHorizontal.value / 1e308, Math.SQRT2, 'peak');
    for (const v of [surge.mean, surge.rms, sway.mean, sway.rms, figures.peakHorizontal.value]) assert.ok(Number.isFinite(v));
  });

  it('writes times and readings of any size without NaN or Infinity', () => {
    assert.equal(formatTime(85899345.9), '23860:55:45.90');
    assert.equal(formatTime(3599.994), '3599.99 s');
    assert.equal(formatTime(3600), '1:00:00.00');
    assert.equal(formatDuration(NaN), '–');
    assert.equal(formatG(3.4028234663852886e38), '3.403e+38 g');
    assert.equal(formatG(-1.25), '-1.250 g');
    // One minus sign, the log's: the page's numbers copy out as numbers. No '-0.000'.
    assert.equal(formatG(-0.0004), '0.000 g');
    for (const [value, text] of [[-0.0244, '-0.024 s'], [0.5844, '+0.584 s'], [-0.0004, '0.000 s'], [NaN, '–']])
      assert.equal(formatSigned(value, 3, 's'), text);
    assert.deepEqual(timeLabels([3590, 3600, 3610], 10), ['0:59:50', '1:00:00', '1:00:10']);
    assert.deepEqual(timeLabels([10, 10.5], 0.5), ['10.0', '10.5']);
  });

  it('draws the bulk of the readings and marks, at the scale\'s edge, the few far beyond it', () => {
    const rows = [];
    for (let i = 0; i < 3000; i++) rows.push(`${(i / 50).toFixed(6)},${Math.sin(i / 30).toFixed(6)},0.000000,1.000000`);
    rows[1000] = `20.000000,${FLT_MAX},0.000000,1.000000`;
    rows[2000] = `40.000000,-${FLT_MAX},0.000000,1.000000`;
    const run = runOf(log(rows));
    const [low, high] = bulkRange(run);
    assert.ok(low > -10 && high < 10, `the scale ${low}..${high}`);
    for (const width of [100, 5000]) { // one point per row, and extremes per pixel column
      const points = chartPoints(run, 0, 59.98, width, [low, high]);
      const drawn = points.ys[0].filter((v) => typeof v === 'number');
      assert.ok(Math.max(...drawn) <= high && Math.min(...drawn) >= low);
      assert.deepEqual(points.offScale.map(([p, axis, above]) => [Math.round(points.xs[p]), axis, above]), [[20, 0, true], [40, 0, false]]);
    }
  });
});
