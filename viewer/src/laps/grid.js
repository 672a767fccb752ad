// Resampling onto the grid: the stage every other one reads.
//
// Grid record (one per stretch of driving): { from, to } rows of the log, stretch (its index in
// starts), t0 (s, the first row's time), n bins of binS seconds, x and y (surge and sway means
// per bin, g), hx and hy (their band-pass, g). Coarse record (the same at coarseBins bins, means
// taken off): { n, x, y, re, im (its FFT, zero-padded for a correlation without wrap-around),
// energy (prefix sums of x² + y²), mx, my }.
import { fft, pow2Above } from './fft.js';

// The grids of a log's stretches: each stretch the source restarted at (starts), split again at
// every long pause, so no lap spans one and the grid stays the size of the driving.
export function gridsOf(log, starts, p) {
  const rows = log.time.length;
  const grids = [];
  starts.forEach((from, s) => {
    const to = s + 1 < starts.length ? starts[s + 1] : rows;
    let first = from;
    for (let i = from + 1; i <= to; i++) {
      if (i < to && !(log.time[i] - log.time[i - 1] > p.pauseS)) continue;
      if (i - first >= 2) grids.push(gridOf(log, first, i, s, p));
      first = i;
    }
  });
  return grids;
}

// Rows [from, to) averaged per bin; bins no reading fell in (gaps, faults) take the line between
// their neighbours.
function gridOf(log, from, to, stretch, p) {
  const t0 = log.time[from];
  const n = Math.floor((log.time[to - 1] - t0) / p.binS) + 1;
  const x = new Float64Array(n), y = new Float64Array(n), count = new Float64Array(n);
  for (let i = from; i < to; i++) {
    const sx = log.surge[i], sy = log.sway[i];
    if (!(Math.abs(sx) <= p.limitG && Math.abs(sy) <= p.limitG)) continue;
    const k = Math.floor((log.time[i] - t0) / p.binS);
    x[k] += sx; y[k] += sy; count[k]++;
  }
  let last = -1;
  for (let k = 0; k < n; k++) {
    if (count[k] === 0) continue;
    x[k] /= count[k]; y[k] /= count[k];
    for (let j = last + 1; j < k; j++) {
      const f = last < 0 ? 1 : (j - last) / (k - last);
      x[j] = last < 0 ? x[k] : x[last] + f * (x[k] - x[last]);
      y[j] = last < 0 ? y[k] : y[last] + f * (y[k] - y[last]);
    }
    last = k;
  }
  for (let j = last + 1; j < n; j++) { x[j] = last < 0 ? 0 : x[last]; y[j] = last < 0 ? 0 : y[last]; }
  return { from, to, stretch, t0, n, x, y, hx: bandPass(x, p), hy: bandPass(y, p) };
}

// What changes within a few seconds: the mean of the 0.7 s around each bin less the mean of the
// 3.1 s around it (a difference of box filters). Where a lap's corners start and end and its
// braking begins, whatever their strength that lap, with little of the sensor's noise.
function bandPass(v, p) {
  const n = v.length;
  const sum = new Float64Array(n + 1);
  for (let k = 0; k < n; k++) sum[k + 1] = sum[k] + v[k];
  const mean = (k, half) => {
    const a = Math.max(0, k - half), b = Math.min(n, k + half + 1);
    return (sum[b] - sum[a]) / (b - a);
  };
  const out = new Float64Array(n);
  for (let k = 0; k < n; k++) out[k] = mean(k, p.smoothBins) - mean(k, p.wideBins);
  return out;
}

// A grid at coarseBins per sample, both axes less their means, as one complex signal.
export function coarseOf(grid, p) {
  const step = p.coarseBins;
  const n = Math.floor(grid.n / step);
  let mx = 0, my = 0;
  for (let k = 0; k < n * step; k++) { mx += grid.x[k]; my += grid.y[k]; }
  mx /= Math.max(1, n * step); my /= Math.max(1, n * step);
  const x = new Float64Array(n), y = new Float64Array(n);
  for (let j = 0; j < n; j++) {
    let sx = 0, sy = 0;
    for (let k = j * step; k < (j + 1) * step; k++) { sx += grid.x[k]; sy += grid.y[k]; }
    x[j] = sx / step - mx; y[j] = sy / step - my;
  }
  const size = pow2Above(2 * n);
  const re = new Float64Array(size), im = new Float64Array(size);
  re.set(x); im.set(y);
  fft(re, im, false);
  const energy = new Float64Array(n + 1);
  for (let j = 0; j < n; j++) energy[j + 1] = energy[j] + x[j] * x[j] + y[j] * y[j];
  return { n, x, y, re, im, energy, mx, my };
}

// Sway averaged over 0.5 s.
export function swayAt(grid, k) {
  let sum = 0, n = 0;
  for (let j = Math.max(0, k - 2); j <= Math.min(grid.n - 1, k + 2); j++) { sum += grid.y[j]; n++; }
  return n > 0 ? sum / n : 0;
}

// Bins [from, to) of a grid stretched to n (linear time warping).
export function stretched(grid, from, to, n) {
  const sx = new Float64Array(n), sy = new Float64Array(n);
  for (let j = 0; j < n; j++) {
    const q = from + ((to - from) * j) / n, k = Math.floor(q), f = q - k;
    const k1 = Math.min(k + 1, grid.n - 1);
    sx[j] = grid.x[k] + f * (grid.x[k1] - grid.x[k]);
    sy[j] = grid.y[k] + f * (grid.y[k1] - grid.y[k]);
  }
  return { sx, sy };
}
