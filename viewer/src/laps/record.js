// The lap record every other part of the viewer reads: the Laps table, laying laps over each
// other, comparing runs. One place describes it.
//
// Lap record: {
//   number    1 for the first lap listed, on through the run
//   stretch   1 for the log's first stretch (the source restarted before each later one)
//   start     s, the source's time where the lap crossed its first line
//   end       s, where it crossed the next
//   time      s, end − start: measured line to line
//   startRow  the first row at or after start
//   endRow    the first row at or after end: the lap is rows [startRow, endRow)
//   peakG     the highest horizontal g of the lap's rows
//   braking   the lowest surge (g, negative)
//   left      the highest sway (g)
//   right     the lowest sway (g, negative)
//   delta     s, time less the best lap's
//   best      true for the fastest lap listed (one only)
// }. Readings of nan, ±inf or beyond limitG are faults and count in no figure.

// Lap records for laps found on the grids (bins from, to of stretch).
export function lapRecords(log, grids, laps, p) {
  const rows = log.time.length;
  const out = laps.map((lap, i) => {
    const grid = grids[lap.stretch];
    // Bin k holds [t0 + k·binS, t0 + (k+1)·binS): a line at the middle of its bin.
    const start = grid.t0 + (lap.from + 0.5) * p.binS, end = grid.t0 + (lap.to + 0.5) * p.binS;
    const rowAt = (t) => {
      let lo = grid.from, hi = grid.to;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (log.time[mid] < t) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    };
    const startRow = rowAt(start), endRow = rowAt(end);
    let peak = 0, peakX = 0, peakY = 0, braking = 0, left = 0, right = 0;
    const real = (v) => Math.abs(v) <= p.limitG;
    for (let r = startRow; r < endRow && r < rows; r++) {
      const x = log.surge[r], y = log.sway[r];
      if (real(x)) braking = Math.min(braking, x);
      if (real(y)) { left = Math.max(left, y); right = Math.min(right, y); }
      // Math.hypot row by row took a tenth of the whole search on a day's log: the largest square
      // is the same row.
      if (real(x) && real(y) && x * x + y * y > peak) [peak, peakX, peakY] = [x * x + y * y, x, y];
    }
    const peakG = Math.hypot(peakX, peakY);
    return { number: i + 1, stretch: grid.stretch + 1, start, end, startRow, endRow, time: end - start, peakG, braking, left, right };
  });
  return ranked(out);
}

// Lap records numbered in order of the run, each with its delta to the best.
export function ranked(laps) {
  const out = [...laps].sort((a, b) => a.stretch - b.stretch || a.start - b.start);
  const best = Math.min(...out.map((l) => l.time));
  const bestIndex = out.findIndex((l) => l.time === best);
  return out.map((l, i) => ({ ...l, number: i + 1, delta: l.time - best, best: i === bestIndex }));
}
