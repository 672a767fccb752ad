// A run as the page keeps it: the log's columns, where each row sits on the time line, where
// its lines break, a summary of each block of rows and the whole run's tally. Everything is
// extended as rows come, never worked out again, so the cost of new rows depends on them alone.
// No DOM.
import { figuresOf, startTally, tally } from './figures.js';
import { AXES, isGap, isRestart } from './log.js';

// Rows a block summary stands for: a view of millions of rows takes their extremes a block at a time.
export const BLOCK = 64;
const STRETCH_SPACE = 0.01; // of the time laid out before it: the room at a restart, at least 1 s

// A typed array with room for `needed` items, the old ones kept; `likely`: how many it will
// probably need (the room the log's columns have), so that it grows once, not step by step.
function room(array, needed, likely = 0) {
  if (needed <= array.length) return array;
  const bigger = new array.constructor(Math.max(needed, likely, Math.ceil(array.length * 1.5), 1024));
  bigger.set(array);
  return bigger;
}

// log: the parser that reads the file (its columns and rows).
export function newRun(log, name) {
  const blocks = { count: 0, simple: new Uint8Array(0), lo: [], hi: [], loAt: [], hiAt: [] };
  for (let a = 0; a < 3; a++) {
    blocks.lo.push(new Float64Array(0));
    blocks.hi.push(new Float64Array(0));
    blocks.loAt.push(new Int32Array(0));
    blocks.hiAt.push(new Int32Array(0));
  }
  return {
    name, log, shift: 0,
    // x[i]: row i's place on one time line that lays the stretches one after another with a
    // clear space at each restart; the first stretch keeps the source's own times.
    layout: { rows: 0, starts: [0], x: new Float64Array(0), offset: 0 }, // offset: x − time in the last stretch
    breaks: new Uint8Array(0), // 1 where the line must not join row i to the row before
    blocks,
    tally: startTally(0),
    whole: null,
    samples: {},
  };
}

// Takes in up to `most` of the rows the log has gained since; true while more are waiting.
export function extendRun(run, most = Infinity) {
  const { log, layout } = run;
  const from = layout.rows, to = Math.min(log.rows, from + most);
  if (to === from) return false;
  const { time } = log;
  layout.x = room(layout.x, to, time.length);
  run.breaks = room(run.breaks, to, time.length);
  const { x, starts } = layout, breaks = run.breaks;
  let { offset } = layout;
  for (let i = from; i < to; i++) {
    if (i > 0 && isRestart(time[i - 1], time[i])) {
      starts.push(i);
      offset = x[i - 1] + Math.max(1, (x[i - 1] - x[0]) * STRETCH_SPACE) - time[i];
      breaks[i] = 1;
    } else breaks[i] = i > 0 && isGap(time[i - 1], time[i]) ? 1 : 0;
    x[i] = time[i] + offset;
  }
  layout.rows = to;
  layout.offset = offset;
  summarise(run, to);
  tally(run.tally, log, starts, to);
  run.whole = null;
  return to < log.rows;
}

// The block summaries of every whole block of the first `rows` rows.
function summarise(run, rows) {
  const { log, breaks, blocks } = run;
  const count = Math.floor(rows / BLOCK);
  if (count === blocks.count) return;
  const likely = Math.ceil(log.time.length / BLOCK);
  blocks.simple = room(blocks.simple, count, likely);
  for (let a = 0; a < 3; a++) {
    blocks.lo[a] = room(blocks.lo[a], count, likely);
    blocks.hi[a] = room(blocks.hi[a], count, likely);
    blocks.loAt[a] = room(blocks.loAt[a], count, likely);
    blocks.hiAt[a] = room(blocks.hiAt[a], count, likely);
  }
  for (let b = blocks.count; b < count; b++) {
    const first = b * BLOCK;
    let simple = 1;
    for (let i = first + 1; i < first + BLOCK; i++) if (breaks[i]) simple = 0;
    for (let a = 0; a < 3; a++) {
      const values = log[AXES[a]];
      let lo = Infinity, hi = -Infinity, loAt = -1, hiAt = -1;
      for (let i = first; i < first + BLOCK; i++) {
        const v = values[i];
        if (v - v !== 0) simple = 0;
        else {
          if (v < lo) (lo = v), (loAt = i);
          if (v > hi) (hi = v), (hiAt = i);
        }
      }
      blocks.lo[a][b] = lo, blocks.hi[a][b] = hi, blocks.loAt[a][b] = loAt, blocks.hiAt[a][b] = hiAt;
    }
    blocks.simple[b] = simple;
  }
  blocks.count = count;
}

// The whole run's figures, as far as its rows have been taken in.
export function wholeFigures(run) {
  run.whole ??= figuresOf(run.tally, run.log, run.layout.starts);
  return run.whole;
}

// Something worked out from a sample of the rows, again only once they have doubled since:
// the scales, which must not jump about as a followed log grows.
export function fromSample(run, key, work) {
  const rows = run.layout.rows;
  const kept = run.samples[key];
  if (kept && rows < 2 * kept.rows && !(kept.rows < 2000 && rows > kept.rows)) return kept.value;
  run.samples[key] = { rows, value: work(Math.max(1, Math.floor(rows / 50000))) };
  return run.samples[key].value;
}

// Where the bulk of a set of values lies: the value at share q of them, sorted.
export function quantile(sorted, q) {
  return sorted.length === 0 ? NaN : sorted[Math.min(sorted.length - 1, Math.floor((sorted.length - 1) * q))];
}

// The g range the time chart keeps to: past nearly every value, with room; a few absurd spikes
// are drawn at its edge, marked, instead of squeezing everything else flat.
export function bulkRange(run) {
  return fromSample(run, 'bulk', (step) => {
    const values = new Float64Array(3 * Math.ceil(run.layout.rows / step));
    let n = 0;
    for (const axis of AXES) {
      const column = run.log[axis];
      for (let i = 0; i < run.layout.rows; i += step) if (column[i] - column[i] === 0) values[n++] = column[i];
    }
    if (n === 0) return [-1, 1];
    const sorted = values.subarray(0, n).sort();
    const low = quantile(sorted, 0.02), high = quantile(sorted, 0.98);
    const room = Math.max(1, 1.5 * (high - low));
    return [low - room, high + room];
  });
}

// Where run's rows sit on the chart's time line (a second run is moved to start with the first).
export const chartX = (run, i) => run.layout.x[i] + run.shift;

// First index whose value is at least v in a sorted array, within from..to.
export function lowerBound(values, v, from = 0, to = values.length) {
  let lo = from, hi = to;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (values[mid] < v) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The rows of run whose chart time lies in [min, max].
export function rowsIn(run, min, max) {
  const { x, rows } = run.layout;
  return [lowerBound(x, min - run.shift, 0, rows), lowerBound(x, max - run.shift + 1e-9, 0, rows)];
}

// The chart's data for run over [min, max] at `width` pixel columns, its values kept within
// [low, high]. With more rows than columns, each column keeps its minimum and maximum of each
// axis, in the order they came, so no peak is ever lost; otherwise every row. A null breaks the
// line (ticks missing, a restart, a value that is not finite); rowOf says which row each point
// shows, -1 for none; offScale lists the points drawn at the edge: [point, axis, above]; dense
// whether a point stands for the extreme of more than one row.
export function chartPoints(run, min, max, width, [low, high] = [-Infinity, Infinity]) {
  const { log, breaks, blocks } = run;
  let [from, to] = rowsIn(run, min, max);
  from = Math.max(0, from - 1);
  to = Math.min(run.layout.rows, to + 1);
  const xs = [], rowOf = [], ys = AXES.map(() => []), offScale = [];
  const point = (x, row, values) => {
    for (let a = 0; a < 3; a++) {
      const v = values[a];
      if (typeof v !== 'number') ys[a].push(v);
      else if (v > high) offScale.push([xs.length, a, true]), ys[a].push(high);
      else if (v < low) offScale.push([xs.length, a, false]), ys[a].push(low);
      else ys[a].push(v);
    }
    xs.push(x);
    rowOf.push(row);
  };
  const breakAt = (x) => point(x, -1, [null, null, null]);
  if (to - from <= 2 * width) {
    for (let i = from; i < to; i++) {
      if (i > from && breaks[i]) breakAt((chartX(run, i - 1) + chartX(run, i)) / 2);
      point(chartX(run, i), i, AXES.map((axis) => (log[axis][i] - log[axis][i] === 0 ? log[axis][i] : null)));
    }
    return { xs, rowOf, ys, offScale, dense: false };
  }
  const column = (max - min) / width;
  let dense = false; // whether a pixel column stands for more than one row
  const lo = new Float64Array(3), hi = new Float64Array(3), loAt = new Int32Array(3), hiAt = new Int32Array(3);
  const broken = [false, false, false];
  // No column yet: the row before the view falls in column -1, which must start afresh too.
  let current = null, count = 0;
  const flush = () => {
    if (count === 0) return;
    const left = min + current * column;
    const first = [], second = [];
    for (let a = 0; a < 3; a++) {
      if (loAt[a] < 0) first.push(null), second.push(null);
      else if (loAt[a] <= hiAt[a]) first.push(lo[a]), second.push(hi[a]);
      else first.push(hi[a]), second.push(lo[a]);
    }
    const [early, late] = loAt[0] <= hiAt[0] ? [loAt[0], hiAt[0]] : [hiAt[0], loAt[0]];
    dense = true;
    point(left + column * 0.25, early, first);
    point(left + column * 0.75, late, second);
    // A value that is not finite in this column breaks that line (undefined: the others go on).
    if (broken.some(Boolean)) point(left + column * 0.9, -1, broken.map((b) => (b ? null : undefined)));
    count = 0;
  };
  const start = (c) => {
    current = c;
    lo.fill(Infinity);
    hi.fill(-Infinity);
    loAt.fill(-1);
    hiAt.fill(-1);
    broken.fill(false);
  };
  for (let i = from; i < to; i++) {
    // A whole block inside one column, with no break in it: its summary stands for its rows.
    const b = i / BLOCK;
    if (i % BLOCK === 0 && b < blocks.count && i + BLOCK <= to && blocks.simple[b] && !(i > from && breaks[i])) {
      const c = Math.floor((chartX(run, i) - min) / column);
      if (c === Math.floor((chartX(run, i + BLOCK - 1) - min) / column)) {
        if (c !== current) {
          flush();
          start(c);
        }
        for (let a = 0; a < 3; a++) {
          if (blocks.lo[a][b] < lo[a]) (lo[a] = blocks.lo[a][b]), (loAt[a] = blocks.loAt[a][b]);
          if (blocks.hi[a][b] > hi[a]) (hi[a] = blocks.hi[a][b]), (hiAt[a] = blocks.hiAt[a][b]);
        }
        count += BLOCK;
        i += BLOCK - 1;
        continue;
      }
    }
    const x = chartX(run, i);
    const c = Math.floor((x - min) / column);
    if (c !== current || (i > from && breaks[i])) {
      flush();
      if (i > from && breaks[i]) breakAt((chartX(run, i - 1) + x) / 2);
      start(c);
    }
    count++;
    for (let a = 0; a < 3; a++) {
      const v = log[AXES[a]][i];
      if (v - v !== 0) {
        broken[a] = true;
        continue;
      }
      if (v < lo[a]) (lo[a] = v), (loAt[a] = i);
      if (v > hi[a]) (hi[a] = v), (hiAt[a] = i);
    }
  }
  flush();
  return { xs, rowOf, ys, offScale, dense };
}
