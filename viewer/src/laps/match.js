// Matching a stretch of the grid against a template.
import { fft } from './fft.js';

// 1 − ‖segment − template‖² / ‖template‖² over the samples both have (optionally weighted): 1 is
// a perfect match, 0 or less no likeness. Null when too little of the template is inside.
export function likeness(gx, gy, at, tx, ty, weight = null) {
  let diff = 0, energy = 0, whole = 0, inside = 0;
  const length = tx.length;
  for (let j = 0; j < length; j++) {
    const w = weight === null ? 1 : weight[j];
    const a = tx[j], b = ty[j];
    whole += w * (a * a + b * b);
    const k = at + j;
    if (k < 0 || k >= gx.length) continue;
    inside++;
    energy += w * (a * a + b * b);
    const dx = gx[k] - a, dy = gy[k] - b;
    diff += w * (dx * dx + dy * dy);
  }
  if (inside < length / 2 || energy < 0.1 * whole || energy === 0) return null;
  return 1 - diff / energy;
}

// Where a whole-lap template (coarse samples tx, ty) matches a coarse stretch well: a matched
// filter by FFT (cross-correlation), scored as likeness is. Local best matches at least seedApart
// of a lap apart, the best first (coarse sample indices).
export function seedsOf(c, template, p) {
  const { tx, ty, length } = template;
  if (c.n < length) return [];
  const size = c.re.length;
  const re = new Float64Array(size), im = new Float64Array(size);
  re.set(tx); im.set(ty);
  fft(re, im, false);
  for (let i = 0; i < size; i++) {
    // Z · conj(T): the real part of the inverse is Σ x·tx + y·ty at each offset.
    const a = c.re[i], b = c.im[i], q = re[i], s = im[i];
    re[i] = a * q + b * s;
    im[i] = b * q - a * s;
  }
  fft(re, im, true);
  let tEnergy = 0;
  for (let j = 0; j < length; j++) tEnergy += tx[j] * tx[j] + ty[j] * ty[j];
  const last = c.n - length;
  const score = new Float64Array(last + 1);
  for (let k = 0; k <= last; k++) score[k] = (2 * re[k] - (c.energy[k + length] - c.energy[k])) / tEnergy;
  const candidates = [];
  for (let k = 0; k <= last; k++)
    if (score[k] >= p.seedMin && (k === 0 || score[k] > score[k - 1]) && (k === last || score[k] >= score[k + 1])) candidates.push(k);
  candidates.sort((a, b) => score[b] - score[a]);
  const taken = [];
  for (const k of candidates) if (taken.every((q) => Math.abs(q - k) > p.seedApart * length)) taken.push(k);
  return taken;
}
