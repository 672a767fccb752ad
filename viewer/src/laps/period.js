// The period: how long the run takes to repeat, from the autocorrelation of surge and sway.
//
// Candidate record: { period (s), r (normalised autocorrelation at it), rank (r weighted by how
// much of the run overlaps at that lag) }.
import { fft } from './fft.js';
import { coarseOf } from './grid.js';

// Normalised autocorrelation of surge and sway over all stretches, per coarse sample of lag:
// by FFT (Wiener–Khinchin), each lag divided by the energy of the two parts it compares.
export function autocorrelation(coarse, maxLag) {
  const sum = new Float64Array(maxLag + 1), e1 = new Float64Array(maxLag + 1), e2 = new Float64Array(maxLag + 1);
  for (const c of coarse) {
    if (c.n < 2) continue;
    const re = new Float64Array(c.re.length), im = new Float64Array(c.re.length);
    for (let i = 0; i < re.length; i++) re[i] = c.re[i] * c.re[i] + c.im[i] * c.im[i];
    fft(re, im, true);
    for (let lag = 0; lag <= Math.min(maxLag, c.n - 1); lag++) {
      sum[lag] += re[lag];
      e1[lag] += c.energy[c.n - lag];
      e2[lag] += c.energy[c.n] - c.energy[lag];
    }
  }
  const r = new Float64Array(maxLag + 1);
  for (let lag = 0; lag <= maxLag; lag++) r[lag] = e1[lag] > 0 && e2[lag] > 0 ? sum[lag] / Math.sqrt(e1[lag] * e2[lag]) : 0;
  return r;
}

// The lags that repeat most strongly, strongest first: the lap's, or a multiple of it, or the
// time between two pit stops. Each refined between samples by parabolic peak interpolation.
export function periodCandidates(coarse, p) {
  const sample = p.coarseBins * p.binS;
  const longest = Math.max(0, ...coarse.map((c) => c.n));
  const minLag = Math.round(p.minLapS / sample);
  const maxLag = Math.min(Math.floor(p.lagShare * longest), Math.round(p.maxLapS / sample));
  if (maxLag <= minLag + 1) return [];
  const r = autocorrelation(coarse, maxLag);
  const peaks = [];
  for (let lag = minLag; lag < maxLag; lag++) if (r[lag] > r[lag - 1] && r[lag] >= r[lag + 1]) peaks.push(lag);
  // Ranked by how much of the run repeats that way: a long lag overlaps little of the run, and
  // its correlation over that little is no stronger evidence than the lap's over all of it.
  const total = coarse.reduce((sum, c) => sum + c.n, 0);
  const rank = (lag) => (r[lag] * coarse.reduce((sum, c) => sum + Math.max(0, c.n - lag), 0)) / total;
  const strongest = Math.max(0, ...peaks.map(rank));
  const strong = peaks.filter((lag) => r[lag] >= p.repeatMin && rank(lag) >= p.candidatePeak * strongest).sort((a, b) => rank(b) - rank(a));
  const chosen = strong.slice(0, p.candidates);
  // A long lag can look stronger than the lap it is a multiple of: each chosen lag's whole
  // fractions that repeat strongly are tried too.
  for (const lag of chosen.slice()) for (const times of [2, 3, 4]) {
    const part = strong.find((q) => Math.abs(q * times - lag) <= Math.max(1, 0.03 * lag));
    if (part !== undefined && !chosen.includes(part)) chosen.push(part);
  }
  return chosen.sort((a, b) => r[b] - r[a]).map((lag) => {
    const a = r[lag - 1], b = r[lag], c = r[lag + 1];
    const shift = a - 2 * b + c < 0 ? (0.5 * (a - c)) / (a - 2 * b + c) : 0;
    return { period: (lag + shift) * sample, r: b, rank: rank(lag) };
  });
}

// Where the pace changed part way (rain from a lap on), neither pace's repeat may span the run
// strongly enough: then each half of every stretch is searched on its own. { candidates, halves
// (whether they are the halves') }.
export function periodCandidatesOfParts(grids, coarse, p) {
  const whole = periodCandidates(coarse, p);
  return whole.length > 0 ? { candidates: whole, halves: false } : { candidates: halfCandidates(grids, p), halves: true };
}

// Each half of every stretch searched on its own. What repeats in one half is tried where the
// other half repeats at about that period too, a lap at another pace: in a short run, half of it
// alone can repeat a part of the lap.
export function halfCandidates(grids, p) {
  const found = grids.flatMap((g) => {
    const half = Math.floor(g.n / 2);
    const [first, second] = [[0, half], [half, g.n]]
      .map(([a, b]) => periodCandidates([coarseOf({ n: b - a, x: g.x.subarray(a, b), y: g.y.subarray(a, b) }, p)], p));
    const paced = (c, other) => other.some((o) => c.period >= p.lapRange[0] * o.period && c.period <= p.lapRange[1] * o.period);
    return [...first.filter((c) => paced(c, second)), ...second.filter((c) => paced(c, first))];
  }).sort((a, b) => b.r - a.r);
  const apart = (a, b) => Math.abs(a.period - b.period) > p.multipleShare * b.period;
  return found.filter((c, i) => found.slice(0, i).every((d) => apart(c, d))).slice(0, p.candidates);
}
