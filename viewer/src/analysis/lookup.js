// Reading an analysis record at a cursor: a lap's delta at a moment of the reference, and a
// lap's own moment on the reference's time line (to draw its trace over the reference's, corner
// on corner). Both interpolate the lap's path, which rises strictly in both times.

// The lap's record in an analysis, or undefined. Indexed once a record: a lap laid over is
// looked up for each of its rows, among the 900 laps of a 24-hour race.
const indexes = new WeakMap();
function lapOf(result, number) {
  if (!indexes.has(result)) indexes.set(result, new Map(result.laps.map((l) => [l.number, l])));
  return indexes.get(result).get(number);
}

// Where x falls in the rising array xs: the index i with xs[i] <= x < xs[i + 1], clamped.
function bracket(xs, x) {
  let lo = 0, hi = xs.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (xs[mid] <= x) lo = mid;
    else hi = mid;
  }
  return lo;
}

// ys at x, linear between the points of (xs, ys); held at the ends.
function interpolate(xs, ys, x) {
  if (x <= xs[0]) return ys[0];
  if (x >= xs[xs.length - 1]) return ys[ys.length - 1];
  const i = bracket(xs, x), share = (x - xs[i]) / (xs[i + 1] - xs[i]);
  return ys[i] + share * (ys[i + 1] - ys[i]);
}

// s: how far behind the reference the lap is at tau (s from the reference's start; + = slower).
// NaN for a lap the analysis does not hold.
export function deltaAt(result, lapNumber, tau) {
  const lap = lapOf(result, lapNumber);
  if (!lap) return NaN;
  return interpolate(lap.path.ref, lap.path.lap, tau) - Math.max(0, Math.min(result.referenceTime, tau));
}

// s: the lap's own moment at tau on the reference's time line.
export function lapTimeAt(result, lapNumber, tau) {
  const lap = lapOf(result, lapNumber);
  return lap ? interpolate(lap.path.ref, lap.path.lap, tau) : NaN;
}

// s: the reference's moment matching the lap's own moment t (s from the lap's start).
export function referenceTimeOf(result, lapNumber, t) {
  const lap = lapOf(result, lapNumber);
  return lap ? interpolate(lap.path.lap, lap.path.ref, t) : NaN;
}
