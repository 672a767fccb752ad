// The figures of a run, or of a range of its rows. No DOM. A tally takes rows in order and can
// be carried on as more come (a followed log, or a long range worked through in steps), so
// nothing is counted twice and every row counts.
import { AXES, isGap, TICK_SECONDS } from './log.js';

// Values beyond BIG are summed scaled down, so that a mean and an RMS of values near the
// largest double stay finite (they never exceed the largest value).
const BIG = 1e140;
const SCALE = 2 ** -600;

// The limits the figures count the readings beyond: the horizontal g above which the time is
// counted (1 g unless the user sets another), and for each axis a g below and above which
// (null: none). Set by the page; a tally keeps the limits it was started with.
export const limits = {
  horizontal: 1,
  axes: { surge: { below: null, above: null }, sway: { below: null, above: null }, heave: { below: null, above: null } },
};

// Which stretch row i is in (0 for the first), given where each stretch starts.
export function stretchOf(starts, i) {
  let lo = 0, hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= i) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// A tally of rows from `from` on, counting beyond the limits as they are now; tally() adds rows
// to it.
export function startTally(from = 0) {
  const three = (v) => [v, v, v];
  const below = AXES.map((axis) => limits.axes[axis].below ?? -Infinity);
  const above = AXES.map((axis) => limits.axes[axis].above ?? Infinity);
  return {
    from, to: from,
    horizontalLimit: limits.horizontal, below, above, beyond: three(0),
    stretch: -1, stretches: 0, stretchFirst: from, completed: 0, // s of the stretches before the current one
    gaps: [], restarts: [],
    finite: three(0), sum: three(0), squares: three(0), bigSum: three(0), bigSquares: three(0),
    lo: three(Infinity), hi: three(-Infinity), loAt: three(-1), hiAt: three(-1),
    peak: -1, peakAt: -1, horizontal: 0, over: 0,
  };
}

// Adds rows t.to..to - 1 of the log; `starts` are where its stretches begin.
export function tally(t, log, starts, to) {
  const { time, surge, sway } = log;
  const columns = [log.surge, log.sway, log.heave];
  const { finite, sum, squares, bigSum, bigSquares, lo, hi, loAt, hiAt, below, above, beyond } = t;
  for (let i = t.to; i < to; i++) {
    if (i === t.from) {
      t.stretch = stretchOf(starts, i);
      t.stretches = 1;
      t.stretchFirst = i;
    } else if (t.stretch + 1 < starts.length && starts[t.stretch + 1] === i) {
      t.completed += time[i - 1] - time[t.stretchFirst];
      t.stretch++;
      t.stretches++;
      t.stretchFirst = i;
      t.restarts.push({ from: time[i - 1], to: time[i], stretch: t.stretch + 1, row: i });
    } else if (isGap(time[i - 1], time[i])) {
      const missing = Math.round((time[i] - time[i - 1]) / TICK_SECONDS) - 1;
      t.gaps.push({ from: time[i - 1], to: time[i], missing, stretch: t.stretch + 1, row: i });
    }
    for (let a = 0; a < 3; a++) {
      const v = columns[a][i];
      if (v - v !== 0) continue; // nan or ±inf
      finite[a]++;
      if (v > BIG || v < -BIG) {
        const scaled = v * SCALE;
        bigSum[a] += scaled;
        bigSquares[a] += scaled * scaled;
      } else {
        sum[a] += v;
        squares[a] += v * v;
      }
      if (v < lo[a]) (lo[a] = v), (loAt[a] = i);
      if (v > hi[a]) (hi[a] = v), (hiAt[a] = i);
      if (v < below[a] || v > above[a]) beyond[a]++;
    }
    const s = surge[i], w = sway[i];
    if (s - s !== 0 || w - w !== 0) continue;
    let h = Math.sqrt(s * s + w * w);
    if (h === Infinity) h = Math.hypot(s, w); // the squares overflowed; the magnitude did not
    t.horizontal++;
    if (h > t.horizontalLimit) t.over++;
    if (h > t.peak) (t.peak = h), (t.peakAt = i);
  }
  if (to > t.to) t.to = to;
  return t;
}

// The figures a tally holds. Times are the source's; `row` says which row, so that a page can
// say where on its own time line it is.
export function figuresOf(t, log, starts) {
  const readings = t.to - t.from;
  const figures = {
    readings,
    stretches: t.stretches,
    duration: 0,
    meanRate: null,
    gaps: t.gaps,
    restarts: t.restarts,
    axes: {},
    peakHorizontal: null,
    horizontalLimit: t.horizontalLimit,
    overHorizontal: null, // share of the readings with both surge and sway
  };
  if (readings === 0) {
    for (const axis of AXES) figures.axes[axis] = { min: null, max: null, mean: null, rms: null, nonFinite: 0, beyond: null };
    return figures;
  }
  figures.duration = t.completed + log.time[t.to - 1] - log.time[t.stretchFirst];
  if (figures.duration > 0) figures.meanRate = (readings - t.stretches) / figures.duration;
  const where = (i) => ({ time: log.time[i], stretch: stretchOf(starts, i) + 1, row: i });
  AXES.forEach((axis, a) => {
    const n = t.finite[a];
    if (n === 0) {
      figures.axes[axis] = { min: null, max: null, mean: null, rms: null, nonFinite: readings, beyond: null };
      return;
    }
    const low = where(t.loAt[a]), high = where(t.hiAt[a]);
    const mean = t.sum[a] / n + t.bigSum[a] / n / SCALE;
    const rms = t.bigSquares[a] > 0
      ? Math.sqrt(t.bigSquares[a] / n + (t.squares[a] / n) * SCALE * SCALE) / SCALE
      : Math.sqrt(t.squares[a] / n);
    figures.axes[axis] = {
      min: t.lo[a], minTime: low.time, minStretch: low.stretch, minRow: low.row,
      max: t.hi[a], maxTime: high.time, maxStretch: high.stretch, maxRow: high.row,
      mean, rms, nonFinite: readings - n,
      beyond: t.beyond[a] / n, // share of its finite readings beyond its limits
    };
  });
  if (t.peakAt >= 0) figures.peakHorizontal = { value: t.peak, ...where(t.peakAt) };
  if (t.horizontal > 0) figures.overHorizontal = t.over / t.horizontal;
  return figures;
}

// The figures of rows from..to - 1 (all by default) in one go; `starts` are where the log's
// stretches begin (the source started again).
export function computeFigures(log, starts, from = 0, to = log.rows) {
  return figuresOf(tally(startTally(from), log, starts, to), log, starts);
}
