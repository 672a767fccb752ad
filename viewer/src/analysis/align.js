// Second stage: a lap matched to the reference by dynamic time warping of their features, in two
// passes: a coarse one in a wide band about the diagonal, then a fine one in a narrow band about
// the coarse path. Steps of (1,1), (1,2) and (2,1) points only: neither lap may run more than
// twice as fast as the other anywhere, so the path cannot run off along a featureless straight.
//
// Path record: {
//   ref     Float64Array: points of the reference's time line (s from its start, 0 to its time,
//           every grid step)
//   lap     Float64Array: the lap's matching moment at each (s from its start, 0 to its time)
//   fit     g: root mean square of the features' difference along the path (NaN: not matched)
//   rule    what decided the path
// }
import { FEATURES, resampled } from './trace.js';

// Warps features a (points 0..na) onto b (0..nb) within rows' bands [lo[i], hi[i]]. Returns
// the path's corners { is, js } from (0, 0) to (na, nb), rising strictly in both, and its cost
// per point; null when the band holds no path.
function warp(a, na, b, nb, lo, hi, penalty) {
  const off = new Int32Array(na + 2);
  for (let i = 0; i <= na; i++) off[i + 1] = off[i] + hi[i] - lo[i] + 1;
  const g = new Float64Array(off[na + 1]).fill(Infinity), back = new Uint8Array(off[na + 1]);
  // Squared distance of a's point i from b's point j.
  const d = (i, j) => {
    const x = FEATURES * i, y = FEATURES * j;
    const d0 = a[x] - b[y], d1 = a[x + 1] - b[y + 1], d2 = a[x + 2] - b[y + 2], d3 = a[x + 3] - b[y + 3];
    return d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3;
  };
  g[0] = d(0, 0);
  for (let i = 0; i <= na; i++) {
    const row = off[i] - lo[i];
    const lo1 = i > 0 ? lo[i - 1] : 0, hi1 = i > 0 ? hi[i - 1] : -1, row1 = i > 0 ? off[i - 1] - lo1 : 0;
    const lo2 = i > 1 ? lo[i - 2] : 0, hi2 = i > 1 ? hi[i - 2] : -1, row2 = i > 1 ? off[i - 2] - lo2 : 0;
    for (let j = Math.max(lo[i], i === 0 ? 1 : 0); j <= hi[i]; j++) {
      const here = d(i, j);
      let best = j - 1 >= lo1 && j - 1 <= hi1 ? g[row1 + j - 1] + 2 * here : Infinity, step = 0;
      if (j - 2 >= lo1 && j - 2 <= hi1 && g[row1 + j - 2] < best) {
        const cost = g[row1 + j - 2] + 2 * d(i, j - 1) + here + penalty;
        if (cost < best) [best, step] = [cost, 1];
      }
      if (j - 1 >= lo2 && j - 1 <= hi2 && g[row2 + j - 1] < best) {
        const cost = g[row2 + j - 1] + 2 * d(i - 1, j) + here + penalty;
        if (cost < best) [best, step] = [cost, 2];
      }
      g[row + j] = best;
      back[row + j] = step;
    }
  }
  const total = g[off[na] + nb - lo[na]];
  if (total === Infinity) return null;
  const is = [na], js = [nb];
  for (let i = na, j = nb; i > 0 || j > 0;) {
    const step = back[off[i] + j - lo[i]];
    i -= step === 2 ? 2 : 1;
    j -= step === 1 ? 2 : 1;
    is.push(i);
    js.push(j);
  }
  return { is: is.reverse(), js: js.reverse(), cost: total / (na + nb) };
}

// ys at x, linear between the points of (xs, ys), xs rising.
function along(xs, ys, x, from = 0) {
  let i = from;
  while (i + 2 < xs.length && xs[i + 1] <= x) i++;
  return { y: ys[i] + ((x - xs[i]) * (ys[i + 1] - ys[i])) / (xs[i + 1] - xs[i]), i };
}

// Bands about a line through (0, 0) and (na, nb) given at each row by centre(i) (in b's points).
function bandAbout(na, nb, centre, radius) {
  const lo = new Int32Array(na + 1), hi = new Int32Array(na + 1);
  for (let i = 0; i <= na; i++) {
    const c = centre(i);
    lo[i] = Math.max(0, Math.floor(c - radius));
    hi[i] = Math.min(nb, Math.ceil(c + radius));
  }
  lo[0] = 0;
  hi[na] = nb;
  return { lo, hi };
}

// The lap's moment at every point of the reference's grid, from a path's corners.
function onGrid(ref, lap, is, js, scaleI, scaleJ) {
  const out = new Float64Array(ref.n + 1);
  let from = 0;
  for (let k = 0; k <= ref.n; k++) {
    const hit = along(is, js, k * scaleI, from);
    from = hit.i;
    out[k] = hit.y * scaleJ * lap.dt;
  }
  return out;
}

// The reference's trace and features against a lap's: the path record.
export function alignLap(ref, refF, lap, lapF, p) {
  const refTimes = Float64Array.from({ length: ref.n + 1 }, (_, k) => k * ref.dt);
  refTimes[ref.n] = ref.time;
  const straight = (rule) => ({ ref: refTimes, lap: refTimes.map((t) => (t * lap.time) / ref.time), fit: NaN, rule });
  if (ref.readings === 0 || lap.readings === 0) return straight('no readings to match: lap time spread evenly');
  const ratio = lap.time / ref.time;
  if (ratio < 0.5 || ratio > 2) return straight('laps more than twice as long as each other: lap time spread evenly');

  // Coarse pass.
  const ma = Math.max(2, Math.round(ref.n / p.coarseSteps)), mb = Math.max(2, Math.round(lap.n / p.coarseSteps));
  const ca = resampled(refF, ref.n, ma), cb = resampled(lapF, lap.n, mb);
  const radius = Math.max(p.bandShare * mb, p.bandMinS / (lap.time / mb) + Math.abs(mb - ma));
  const wide = bandAbout(ma, mb, (i) => (i * mb) / ma, radius);
  const coarse = warp(ca, ma, cb, mb, wide.lo, wide.hi, p.stepPenalty);
  if (coarse === null) return straight('no coarse path within the band: lap time spread evenly');
  const coarseLap = onGrid({ n: ref.n }, { dt: lap.time / mb }, coarse.is, coarse.js, ma / ref.n, 1);

  // Fine pass about it; wider if the band is too narrow for the step limits.
  for (const r of [p.fineRadius, 3 * p.fineRadius]) {
    const { lo, hi } = bandAbout(ref.n, lap.n, (i) => coarseLap[i] / lap.dt, r);
    const fine = warp(refF, ref.n, lapF, lap.n, lo, hi, p.stepPenalty);
    if (fine === null) continue;
    const times = finished(onGrid(ref, lap, fine.is, fine.js, 1, 1), refF, ref, lap, p);
    const rule = `matched within ${r} points of the coarse path`;
    return { ref: refTimes, lap: times, fit: Math.sqrt(fine.cost), rule };
  }
  const times = finished(coarseLap, refF, ref, lap, p);
  return { ref: refTimes, lap: times, fit: Math.sqrt(coarse.cost), rule: 'the coarse path: no fine path near it' };
}

// A path's times made even across the reference's featureless stretches, smoothed, and ending
// on the lap's time exactly.
function finished(times, refF, ref, lap, p) {
  const out = smoothPath(evenAcrossFlat(times, refF, p), Math.round(p.pathSmoothS / ref.dt));
  out[ref.n] = lap.time;
  return out;
}

// Along a steady corner or straight nothing in the g-trace says where the time went, and the
// warping path there is as good as arbitrary: it is drawn straight between the points where the
// reference's g changes (its features' slope at least anchorG), as if each lap kept its pace there.
function evenAcrossFlat(times, refF, p) {
  const n = times.length - 1, out = times.slice();
  let last = 0;
  for (let k = 1; k <= n; k++) {
    if (k < n && Math.hypot(refF[FEATURES * k + 2], refF[FEATURES * k + 3]) < p.anchorG) continue;
    for (let j = last + 1; j < k; j++) out[j] = times[last] + ((times[k] - times[last]) * (j - last)) / (k - last);
    last = k;
  }
  return out;
}

// Moving mean over k-h..k+h with the window shrunk to fit at the ends: a rising path stays
// rising, and keeps its ends.
function smoothPath(values, h) {
  const n = values.length - 1, sum = new Float64Array(n + 2), out = new Float64Array(n + 1);
  for (let k = 0; k <= n; k++) sum[k + 1] = sum[k] + values[k];
  for (let k = 0; k <= n; k++) {
    const w = Math.min(h, k, n - k);
    out[k] = (sum[k + w + 1] - sum[k - w]) / (2 * w + 1);
  }
  return out;
}
