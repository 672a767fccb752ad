// First stage: a lap's surge and sway on an even grid over its own time, and the features the
// alignment matches.
//
// Trace record: {
//   time     s, the lap's time line to line
//   n        grid steps: the grid is points 0..n, point k at k·dt from the lap's start
//   dt       s, time / n (a little off gridS, so that point n is the lap's end exactly)
//   surge    Float64Array(n + 1), g: the mean of the valid readings nearest each point
//   sway     Float64Array(n + 1), g
//   readings how many rows held a valid reading (0: nothing to match)
// }
// Feature record: Float64Array(FEATURES · (n + 1)), per point: smoothed surge and sway, and their
// slopes (g/s) times slopeWeight (s), so all four are in g.

export const FEATURES = 4;

// The trace of the lap's rows [startRow, endRow); faults (nan, ±inf, beyond limitG) skipped and
// their points filled in from the points either side.
export function lapTrace(log, lap, p) {
  const n = Math.max(2, Math.round(lap.time / p.gridS)), dt = lap.time / n;
  const sums = { surge: new Float64Array(n + 1), sway: new Float64Array(n + 1) };
  const counts = { surge: new Uint32Array(n + 1), sway: new Uint32Array(n + 1) };
  let readings = 0;
  for (let r = lap.startRow; r < lap.endRow; r++) {
    const k = Math.round((log.time[r] - lap.start) / dt);
    if (!(k >= 0 && k <= n)) continue;
    let valid = false;
    for (const axis of ['surge', 'sway']) {
      const v = log[axis][r];
      if (!(Math.abs(v) <= p.limitG)) continue;
      sums[axis][k] += v;
      counts[axis][k]++;
      valid = true;
    }
    if (valid) readings++;
  }
  const surge = filled(sums.surge, counts.surge), sway = filled(sums.sway, counts.sway);
  return { time: lap.time, n, dt, surge, sway, readings };
}

// Means where there are readings; straight lines across the points without; held at the ends.
function filled(sums, counts) {
  const out = new Float64Array(sums.length);
  let last = -1;
  for (let k = 0; k < sums.length; k++) {
    if (counts[k] === 0) continue;
    out[k] = sums[k] / counts[k];
    if (last < 0) out.fill(out[k], 0, k);
    else for (let j = last + 1; j < k; j++) out[j] = out[last] + ((out[k] - out[last]) * (j - last)) / (k - last);
    last = k;
  }
  if (last >= 0) out.fill(out[last], last + 1);
  return out;
}

// Moving mean over points k-h..k+h, the window cut at the ends.
export function smoothed(values, h) {
  const n = values.length, sum = new Float64Array(n + 1), out = new Float64Array(n);
  for (let k = 0; k < n; k++) sum[k + 1] = sum[k] + values[k];
  for (let k = 0; k < n; k++) {
    const a = Math.max(0, k - h), b = Math.min(n - 1, k + h);
    out[k] = (sum[b + 1] - sum[a]) / (b - a + 1);
  }
  return out;
}

// The features of a trace (see the record above).
export function features(trace, p) {
  const { n, dt } = trace;
  const h = Math.max(0, Math.round(p.smoothS / (2 * dt))), s = Math.max(1, Math.round(p.slopeS / dt));
  const out = new Float64Array(FEATURES * (n + 1));
  [smoothed(trace.surge, h), smoothed(trace.sway, h)].forEach((v, axis) => {
    for (let k = 0; k <= n; k++) {
      const a = Math.max(0, k - s), b = Math.min(n, k + s);
      out[FEATURES * k + axis] = v[k];
      out[FEATURES * k + 2 + axis] = (p.slopeWeight * (v[b] - v[a])) / ((b - a) * dt);
    }
  });
  return out;
}

// Features at m + 1 evenly spread points over the same time: the coarse pass's.
export function resampled(f, n, m) {
  const out = new Float64Array(FEATURES * (m + 1));
  for (let k = 0; k <= m; k++) {
    const x = (k * n) / m, i = Math.min(n - 1, Math.floor(x)), share = x - i;
    for (let c = 0; c < FEATURES; c++) {
      const a = f[FEATURES * i + c], b = f[FEATURES * (i + 1) + c];
      out[FEATURES * k + c] = a + share * (b - a);
    }
  }
  return out;
}
