// Laps found from the g-trace alone. No DOM: one synchronous call on a run's columns, for a worker.
//
// A circuit driven lap after lap repeats its braking, corners and acceleration. Surge and sway
// are averaged onto a 0.1 s grid; the strongest repeats of their autocorrelation (0.5 s steps, by
// FFT) are tried as the lap, and the one whose laps cover most of the run is kept. The lap that
// best matches the one after it is the template. Each line is placed by matching the template's
// few seconds before and after its start line, searched near one lap on from the last line, so
// laps may differ in pace. Where the run starts from standing, where the line is comes from the
// first corner after it: its distance from standing, measured back from that corner in every
// lap at the speed the lap took it. What lies between two lines is a lap when its time is near
// the others' and its shape matches the template: out-laps, in-laps, pit stops and anything that
// does not repeat find no line on one side or do not match, and are no laps.

const G = 9.81; // m/s² per g
const BIN_S = 0.1; // the grid: each axis averaged over 0.1 s
const COARSE = 5; // grid bins per sample of the period search: 0.5 s
const MIN_LAP_S = 15, MAX_LAP_S = 900;
const LIMIT_G = 8; // readings beyond are faults (spikes), not driving
const PAUSE_S = 60; // a gap this long in a stretch is a pause, not a part of a lap
// Choosing the lap among the repeats.
const REPEAT_MIN = 0.3; // autocorrelation at the period a run must reach to be said to repeat
const CANDIDATE_PEAK = 0.5, CANDIDATES = 4; // repeats tried as the lap: this close to the strongest
const NEAR_COVER = 0.75; // of the most any repeat's laps cover, the strongest repeat's must cover
const TWICE_COVER = 0.8, TWICE_SCORE = 0.15; // twice a repeat: covering this much, matching this much better
const SHORTER_COVER = 0.97; // a repeat a whole number of times shorter is the lap if its laps cover as much
const ALTERNATION_F = 8; // every m-th lap this much more alike than the others: the lap is m of them
// Placing the lines.
const SEED_MIN = 0.3; // a whole lap matching the template this well starts the boundary search
const SEARCH_SHARE = 0.1; // a lap may be this much longer or shorter than the one before it
const EDGE_MIN = 0.45; // the template around its start line matching this well is a boundary
const NEAR_S = 2; // s: how fast the weight of what is matched falls away from the line
const EDGE_G = 0.08, EDGE_SHARE = 0.15; // a change this large (g, or share of the lap's largest) is an edge
const SMOOTH_BINS = 3, WIDE_BINS = 15; // half-widths of the band edges are found in, bins
const REFINE_MIN = 3, REFINE_SEARCH = 10; // boundaries a mean side needs; bins searched again
const COARSE_STEP = 3; // bins between the places first tried for a line
// What is a lap.
const LAP_MIN = 0.5; // a lap's shape, stretched to the template's length, must match this well
const LAP_SPREAD = [0.9, 1.12]; // of the median lap time
const EDGE_SLOWER = 1.05; // of the median: a lap with no lap on one side this much slower is none
const LAP_SPREAD_STANDING = 0.15; // standstills this close to a lap apart, of the lap: laps from standing
const LINE_OUTSIDE_BINS = 2; // how far a line placed from a standstill's edge may lie outside the log, bins
const FLEX_PARTS = 8, FLEX_SHARE = 0.05; // laps from standing: parts of the lap, each this much of it earlier or later
const LAP_STEADY = 0.03; // half the laps' times within this share of the median
const PIT_STOP_S = 5; // standing this long amid a stretch is a pit stop
const STILL_G = 0.05; // surge and sway both below: standing still (or rolling with no load)
const STILL_BINS = 5, BLIP_BINS = 5; // standing still judged over ±0.5 s, through 0.5 s of noise
// The line from the first corner after a standing start.
const CORNER_SHARE = 0.3; // a corner: sway beyond this share of the laps' largest
const LINE_REACH_S = 6; // how far from a guess the line is looked for, s
const TRIED_LAPS = 5; // laps whose corners are tried as the first one after the line
const ROUGH_WEIGHT = 0.25; // how much a place's distance from the rough line counts, per half a lap
const CORNER_WEIGHT = 0.3; // between two laps, the weight of the line placed from the corner
const GUESS_SHARE = 0.015; // a guessed edge making a lap this much off the usual time is not kept
const EDGE_REACH_S = 2; // how far a lap's edge next to an out-lap or in-lap may move so

// --- FFT (radix 2, in place) ---------------------------------------------------------------------

function fft(re, im, inverse) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      let t = re[i]; re[i] = re[j]; re[j] = t;
      t = im[i]; im[i] = im[j]; im[j] = t;
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const half = size >> 1, step = ((inverse ? 2 : -2) * Math.PI) / size;
    const wr = Math.cos(step), wi = Math.sin(step);
    for (let start = 0; start < n; start += size) {
      let cr = 1, ci = 0;
      for (let k = 0; k < half; k++) {
        const a = start + k, b = a + half;
        const tr = re[b] * cr - im[b] * ci, ti = re[b] * ci + im[b] * cr;
        re[b] = re[a] - tr; im[b] = im[a] - ti;
        re[a] += tr; im[a] += ti;
        const nr = cr * wr - ci * wi;
        ci = cr * wi + ci * wr;
        cr = nr;
      }
    }
  }
  if (inverse) for (let i = 0; i < n; i++) { re[i] /= n; im[i] /= n; }
}

const pow2Above = (n) => 2 ** Math.ceil(Math.log2(Math.max(2, n)));

// --- the grid ------------------------------------------------------------------------------------

// Rows [from, to) of a stretch: surge and sway averaged over 0.1 s bins; bins no reading fell in
// (gaps, faults) take the line between their neighbours.
function gridOf(log, from, to, stretch) {
  const t0 = log.time[from];
  const n = Math.floor((log.time[to - 1] - t0) / BIN_S) + 1;
  const x = new Float64Array(n), y = new Float64Array(n), count = new Float64Array(n);
  for (let i = from; i < to; i++) {
    const sx = log.surge[i], sy = log.sway[i];
    if (!(Math.abs(sx) <= LIMIT_G && Math.abs(sy) <= LIMIT_G)) continue;
    const k = Math.floor((log.time[i] - t0) / BIN_S);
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
  return { from, to, stretch, t0, n, x, y, hx: highPass(x), hy: highPass(y) };
}

// What changes within a few seconds: the mean of the 0.7 s around each bin less the mean of the
// 3.1 s around it. Where a lap's corners start and end and its braking begins, whatever
// their strength that lap, with little of the sensor's noise.
function highPass(v) {
  const n = v.length;
  const sum = new Float64Array(n + 1);
  for (let k = 0; k < n; k++) sum[k + 1] = sum[k] + v[k];
  const mean = (k, half) => {
    const a = Math.max(0, k - half), b = Math.min(n, k + half + 1);
    return (sum[b] - sum[a]) / (b - a);
  };
  const out = new Float64Array(n);
  for (let k = 0; k < n; k++) out[k] = mean(k, SMOOTH_BINS) - mean(k, WIDE_BINS);
  return out;
}

// Both axes less their means, at 0.5 s, and the FFT of them as one complex signal, long enough
// for a correlation without wrap-around.
function coarseOf(grid) {
  const n = Math.floor(grid.n / COARSE);
  let mx = 0, my = 0;
  for (let k = 0; k < n * COARSE; k++) { mx += grid.x[k]; my += grid.y[k]; }
  mx /= Math.max(1, n * COARSE); my /= Math.max(1, n * COARSE);
  const x = new Float64Array(n), y = new Float64Array(n);
  for (let j = 0; j < n; j++) {
    let sx = 0, sy = 0;
    for (let k = j * COARSE; k < (j + 1) * COARSE; k++) { sx += grid.x[k]; sy += grid.y[k]; }
    x[j] = sx / COARSE - mx; y[j] = sy / COARSE - my;
  }
  const size = pow2Above(2 * n);
  const re = new Float64Array(size), im = new Float64Array(size);
  re.set(x); im.set(y);
  fft(re, im, false);
  const energy = new Float64Array(n + 1); // prefix sums of x² + y²
  for (let j = 0; j < n; j++) energy[j + 1] = energy[j] + x[j] * x[j] + y[j] * y[j];
  return { n, x, y, re, im, energy, mx, my };
}

// --- the period ----------------------------------------------------------------------------------

// Normalised autocorrelation of surge and sway over all stretches, per 0.5 s of lag.
function autocorrelation(coarse, maxLag) {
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

// The lags that repeat most strongly, in seconds, strongest first: the lap's, or a multiple of
// it, or the time between two pit stops.
function periodsOf(coarse) {
  const longest = Math.max(0, ...coarse.map((c) => c.n));
  const minLag = Math.round(MIN_LAP_S / (COARSE * BIN_S));
  const maxLag = Math.min(Math.floor(0.6 * longest), Math.round(MAX_LAP_S / (COARSE * BIN_S)));
  if (maxLag <= minLag + 1) return [];
  const r = autocorrelation(coarse, maxLag);
  const peaks = [];
  for (let lag = minLag; lag < maxLag; lag++) if (r[lag] > r[lag - 1] && r[lag] >= r[lag + 1]) peaks.push(lag);
  // Ranked by how much of the run repeats that way: a long lag overlaps little of the run, and
  // its correlation over that little is no stronger evidence than the lap's over all of it.
  const total = coarse.reduce((sum, c) => sum + c.n, 0);
  const rank = (lag) => (r[lag] * coarse.reduce((sum, c) => sum + Math.max(0, c.n - lag), 0)) / total;
  const strongest = Math.max(0, ...peaks.map(rank));
  const strong = peaks.filter((lag) => r[lag] >= REPEAT_MIN && rank(lag) >= CANDIDATE_PEAK * strongest).sort((a, b) => rank(b) - rank(a));
  const chosen = strong.slice(0, CANDIDATES);
  // A long lag overlaps little of the run and can look stronger than the lap it is a multiple
  // of: each chosen lag's whole fractions that repeat strongly are tried too.
  for (const lag of chosen.slice()) for (const times of [2, 3, 4]) {
    const part = strong.find((p) => Math.abs(p * times - lag) <= Math.max(1, 0.03 * lag));
    if (part !== undefined && !chosen.includes(part)) chosen.push(part);
  }
  return chosen.sort((a, b) => r[b] - r[a])
    .map((lag) => {
      const a = r[lag - 1], b = r[lag], c = r[lag + 1];
      const shift = a - 2 * b + c < 0 ? (0.5 * (a - c)) / (a - 2 * b + c) : 0;
      return (lag + shift) * COARSE * BIN_S;
    });
}

// --- matching ------------------------------------------------------------------------------------

// 1 − ‖segment − template‖² / ‖template‖² over the samples both have: 1 is a perfect match, 0
// or less no likeness. Null when too little of the template is inside the grid.
function likeness(gx, gy, at, tx, ty, weight = null) {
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

// Where the whole template matches each stretch well, per 0.5 s: local best matches, a lap apart,
// the best first. Kept per template and stretch: the lines are searched several times with one
// template, and a day's stretch takes two long FFTs.
const seedsKept = new WeakMap();
function seedsOf(c, template) {
  if (!seedsKept.has(template)) seedsKept.set(template, new WeakMap());
  const kept = seedsKept.get(template);
  if (!kept.has(c)) kept.set(c, seedsFound(c, template));
  return kept.get(c);
}

function seedsFound(c, template) {
  const { tx, ty, length } = template;
  if (c.n < length) return [];
  const size = c.re.length;
  const re = new Float64Array(size), im = new Float64Array(size);
  re.set(tx); im.set(ty);
  fft(re, im, false);
  for (let i = 0; i < size; i++) {
    // Z · conj(T): the real part of the inverse is Σ x·tx + y·ty at each offset.
    const a = c.re[i], b = c.im[i], p = re[i], q = im[i];
    re[i] = a * p + b * q;
    im[i] = b * p - a * q;
  }
  fft(re, im, true);
  let tEnergy = 0;
  for (let j = 0; j < length; j++) tEnergy += tx[j] * tx[j] + ty[j] * ty[j];
  const last = c.n - length;
  const score = new Float64Array(last + 1);
  for (let p = 0; p <= last; p++) score[p] = (2 * re[p] - (c.energy[p + length] - c.energy[p])) / tEnergy;
  const candidates = [];
  for (let p = 0; p <= last; p++)
    if (score[p] >= SEED_MIN && (p === 0 || score[p] > score[p - 1]) && (p === last || score[p] >= score[p + 1])) candidates.push(p);
  candidates.sort((a, b) => score[b] - score[a]);
  const taken = [];
  for (const p of candidates) if (taken.every((q) => Math.abs(q - p) > 0.6 * length)) taken.push(p);
  return taken; // best first
}

// --- laps ----------------------------------------------------------------------------------------

// Standing still over the second around bin k (or rolling with no load at all).
function stillAt(grid, k) {
  let x = 0, y = 0, n = 0;
  for (let j = Math.max(0, k - STILL_BINS); j <= Math.min(grid.n - 1, k + STILL_BINS); j++) { x += grid.x[j]; y += grid.y[j]; n++; }
  return Math.abs(x / n) < STILL_G && Math.abs(y / n) < STILL_G;
}

// Runs of standing still of at least 1.5 s in bins [from, to): each with whether the car pulled
// away at its end (a standing start) and whether it is a stop (braking before it, pulling away
// after it, or the stretch's edge), not a car rolling at a steady speed.
function standstills(grid, from, to) {
  const runs = [];
  const meanX = (a, b) => {
    let sum = 0, n = 0;
    for (let k = Math.max(0, a); k < Math.min(grid.n, b); k++) { sum += grid.x[k]; n++; }
    return n > 0 ? sum / n : 0;
  };
  const second = Math.round(1 / BIN_S);
  // A run goes on through a moment of noise; it ends where the car has moved for half a second.
  let run = -1, last = -1;
  for (let k = from; k <= to; k++) {
    if (k < to && stillAt(grid, k)) {
      if (run < 0) run = k;
      last = k;
      continue;
    }
    if (run < 0 || (k < to && k - last <= BLIP_BINS)) continue;
    const end = last + 1;
    if (end - run >= 1.5 / BIN_S) {
      const pulls = meanX(end, end + second) > STILL_G;
      const stop = pulls || run === 0 || end === grid.n || meanX(run - second, run) < -STILL_G;
      runs.push({ from: run, to: end, pulls, stop });
    }
    run = -1;
  }
  return runs;
}

const standingStarts = (grid, from, to) => standstills(grid, from, to).filter((run) => run.pulls);

// Where the car stopped in a stretch: a pit stop, or where the run begins or ends. A moment of no
// load on the way (cruising with the power off) is no stop: a pit stop lasts. Kept per grid: the
// laps are looked for several times.
const stopsKept = new WeakMap();
function stopsOf(grid) {
  if (!stopsKept.has(grid))
    stopsKept.set(grid, standstills(grid, 0, grid.n)
      .filter((run) => run.stop && (run.to - run.from >= PIT_STOP_S / BIN_S || run.from <= 1 / BIN_S || run.to >= grid.n - 1 / BIN_S)));
  return stopsKept.get(grid);
}

// Lines of laps driven from standing to standing: in the middle of each standstill between two
// laps; where the log begins or ends standing, half a usual standstill from where the car
// pulled away or stopped (the edge of a standstill is sharp, the log's edge says nothing).
function standingLines(grid) {
  const runs = standstills(grid, 0, grid.n).filter((run) => run.pulls || (run.stop && run.to === grid.n));
  const whole = runs.filter((run) => run.from > 0 && run.to < grid.n).map((run) => run.to - run.from).sort((a, b) => a - b);
  const half = whole.length > 0 ? whole[whole.length >> 1] / 2 : null;
  const lines = [];
  for (const run of runs) {
    let at = (run.from + run.to - 1) / 2;
    if (half !== null && run.from === 0) at = run.to - 1 - half;
    if (half !== null && run.to === grid.n) at = run.from + half;
    // A line clearly before the log began or after it ended: the lap is not all in it.
    if (at < -LINE_OUTSIDE_BINS || at > grid.n - 1 + LINE_OUTSIDE_BINS) continue;
    at = Math.min(Math.max(at, 0), grid.n - 1);
    lines.push({ start: at, end: at, at, score: 1 });
  }
  return lines;
}

// Laps from standing to standing: their lines, and as the lap's shape the mean of every lap of
// about the usual time between them, each stretched to it (one lap's pace, one lap's noise
// would make the others look less alike than they are).
function standingModel(grids, model) {
  const bounds = grids.map((grid) => standingLines(grid));
  const n = model.length, lx = new Float64Array(n), ly = new Float64Array(n);
  let count = 0;
  bounds.forEach((lines, s) => {
    for (let i = 0; i + 1 < lines.length; i++) {
      const from = lines[i].at, to = lines[i + 1].at;
      if (to - from < 0.75 * n || to - from > 1.3 * n) continue;
      const { sx, sy } = stretched(grids[s], from, to, n);
      for (let j = 0; j < n; j++) { lx[j] += sx[j]; ly[j] += sy[j]; }
      count++;
    }
  });
  if (count < 2) return { bounds, model };
  for (let j = 0; j < n; j++) { lx[j] /= count; ly[j] /= count; }
  return { bounds, model: { ...model, lx, ly, seen: true } };
}

// The time between standing starts, where there are enough of them at about the same time apart
// to be a circuit driven from standing to standing: laps that vary in pace repeat too loosely
// for the autocorrelation. Null otherwise.
function standingPeriod(grids) {
  const apart = [];
  for (const grid of grids) {
    const lines = standingLines(grid);
    for (let i = 1; i < lines.length; i++) apart.push((lines[i].at - lines[i - 1].at) * BIN_S);
  }
  // A standstill now and then (pit stops) is no lap's: every time between them near the others.
  if (apart.length < 3) return null;
  apart.sort((a, b) => a - b);
  const median = apart[apart.length >> 1];
  if (apart.some((t) => Math.abs(t - median) > LAP_SPREAD_STANDING * median)) return null;
  return median >= MIN_LAP_S && median <= MAX_LAP_S ? median : null;
}

// The best match of one side of the start line (the template's few seconds before it, or after
// it) near a guess, to a fraction of a bin: the line's place. Null if none matches well enough.
function placeSide(grid, side, guess, search, standing) {
  const { wx, wy, offset } = side;
  let best = -Infinity, bestAt = -1;
  const scores = new Map();
  const score = (k) => {
    if (k < 0 || k >= grid.n || scores.has(k)) return;
    const s = likeness(grid.hx, grid.hy, k + offset, side.hx, side.hy, side.weight);
    if (s === null) return;
    scores.set(k, s);
    if (s > best) { best = s; bestAt = k; }
  };
  // What is matched changes over 0.7 s at the least: every third bin, then each bin near the best.
  for (let k = Math.round(guess) - search; k <= Math.round(guess) + search; k += COARSE_STEP) score(k);
  for (let k = bestAt - COARSE_STEP + 1; bestAt >= 0 && k <= bestAt + COARSE_STEP - 1; k++) score(k);
  for (const k of [bestAt - 1, bestAt + 1]) score(k);
  if (bestAt < 0 || likeness(grid.x, grid.y, bestAt + side.wideOffset, wx, wy) < EDGE_MIN) return null;
  // Where the log ends within reach, the line may lie beyond it: a match far from the guess is
  // then more likely some other place than the line.
  const cut = Math.round(guess) - search < 0 || Math.round(guess) + search >= grid.n;
  if (cut && Math.abs(bestAt - guess) > search / 4) return null;
  // Best at the log's very edge, the line is most likely beyond it, unless the laps begin and end
  // standing, where the log may begin and end on a line.
  if (!standing && (bestAt === 0 || bestAt === grid.n - 1)) return null;
  const a = scores.get(bestAt - 1), c = scores.get(bestAt + 1);
  let at = bestAt;
  if (a !== undefined && c !== undefined && a - 2 * best + c < 0) at += (0.5 * (a - c)) / (a - 2 * best + c);
  return { at: Math.min(Math.max(at, 0), grid.n - 1), score: best };
}

// A boundary near a guess: where the lap before it ends (matched by what comes before the
// line) and where the lap after it starts (by what comes after), so an in-lap or an out-lap next
// to a lap does not pull its line. Null when neither side matches.
function placeBoundary(grid, model, guess) {
  const end = placeSide(grid, model.before, guess, model.search, model.standing);
  const start = placeSide(grid, model.after, guess, model.search, model.standing);
  if (end === null && start === null) return null;
  const scores = [end, start].filter((side) => side !== null).map((side) => side.score);
  return { end: end?.at ?? null, start: start?.at ?? null, at: start?.at ?? end.at, score: Math.min(...scores) };
}

// The lap model for a period: the reference lap, where its start line is, and the window matched.
function modelFor(grids, coarse, period, phaseRule) {
  const lagC = Math.round(period / (COARSE * BIN_S));
  // The reference: the lap (per 0.5 s) most like the one after it.
  let best = -Infinity, ref = null;
  coarse.forEach((c, s) => {
    if (c.n < 2 * lagC) return;
    let dot = 0;
    const prod = (j) => c.x[j] * c.x[j + lagC] + c.y[j] * c.y[j + lagC];
    for (let j = 0; j < lagC; j++) dot += prod(j);
    for (let p = 0; p + 2 * lagC <= c.n; p++) {
      if (p > 0) dot += prod(p + lagC - 1) - prod(p - 1);
      const e1 = c.energy[p + lagC] - c.energy[p], e2 = c.energy[p + 2 * lagC] - c.energy[p + lagC];
      const r = e1 > 0 && e2 > 0 ? dot / Math.sqrt(e1 * e2) : 0;
      if (r > best) { best = r; ref = { stretch: s, at: p }; }
    }
  });
  if (ref === null || best < REPEAT_MIN) return null;
  const grid = grids[ref.stretch], c = coarse[ref.stretch];
  const length = Math.round(period / BIN_S);
  const r0 = ref.at * COARSE;
  // The template at 0.5 s for the seeds, with the stretch's means taken off as in its coarse form.
  const tx = c.x.slice(ref.at, ref.at + lagC), ty = c.y.slice(ref.at, ref.at + lagC);
  const phase = phaseRule(grid, r0, length);
  let centre = r0 + phase;
  if (centre < r0 + length / 2) centre += length; // both sides of the line inside [r0, r0 + 2 lengths)
  // Each side reaches to the nearest edge, where a corner or a braking begins or ends (and a
  // second on): the line is placed by what is closest to it, which a lap's pace moves least.
  const most = Math.round(Math.min(0.4 * period, 20) / BIN_S);
  let strongest = 0; // the lap's largest change
  for (let k = r0; k < r0 + length; k++) strongest = Math.max(strongest, Math.hypot(grid.hx[k], grid.hy[k]));
  const edge = Math.max(EDGE_G, EDGE_SHARE * strongest);
  const side = (dir) => {
    let reach = 0, enough = -1;
    for (let j = 1; j <= most; j++) {
      const k = dir < 0 ? centre - j : centre + j - 1;
      reach = j;
      if (enough < 0 && Math.hypot(grid.hx[k], grid.hy[k]) >= edge) enough = j;
      if (j >= Math.max(3 / BIN_S, enough + 1 / BIN_S) && enough >= 0) break;
    }
    const from = dir < 0 ? centre - reach : centre;
    const part = (v) => v.slice(from, from + reach);
    // What is nearest the line counts most: a lap's pace moves it least.
    const weight = Float64Array.from({ length: reach }, (_, j) => Math.exp(-(dir < 0 ? reach - j : j + 1) * BIN_S / NEAR_S));
    const hx = part(grid.hx), hy = part(grid.hy);
    // Whether it matches is judged over more of the lap: a few seconds alone can look like
    // another part of it.
    const context = Math.max(reach, Math.round(Math.min(0.25 * period, 12) / BIN_S));
    const wide = (v) => (dir < 0 ? v.slice(centre - context, centre) : v.slice(centre, centre + context));
    // How far from the line (s) the edge this side is placed by lies.
    return { hx, hy, weight, near: (enough >= 0 ? enough : reach) * BIN_S, offset: dir < 0 ? -reach : 0, wx: wide(grid.x), wy: wide(grid.y), wideOffset: dir < 0 ? -context : 0 };
  };
  return {
    period, length, phase, ref: { stretch: ref.stretch, at: r0 },
    standing: standingStarts(grid, r0, Math.min(grid.n, r0 + 2 * length)).length > 0,
    seed: { tx, ty, length: lagC },
    before: side(-1), after: side(1),
    lx: grid.x.slice(r0 + phase, r0 + phase + length), ly: grid.y.slice(r0 + phase, r0 + phase + length),
    search: Math.round(Math.max(2, SEARCH_SHARE * period) / BIN_S),
  };
}

// The start line where the circuit itself has a standing start (laps from standstill to
// standstill), else at the middle of the template's longest pull under power (the main straight).
function ownPhase(grid, r0, length) {
  const still = standingStarts(grid, r0, Math.min(grid.n, r0 + 2 * length));
  if (still.length > 0) {
    const run = still.reduce((a, b) => (b.to - b.from > a.to - a.from ? b : a));
    return (Math.round((run.from + run.to) / 2) - r0) % length;
  }
  let longest = 0, phase = 0, run = -1;
  for (let k = r0; k <= r0 + length; k++) {
    if (k < r0 + length && grid.x[k] > STILL_G) {
      if (run < 0) run = k;
    } else if (run >= 0) {
      if (k - run > longest) { longest = k - run; phase = Math.round((run + k) / 2) - r0; }
      run = -1;
    }
  }
  return phase % length;
}

// Boundaries of one stretch: from each seed, one period on and back while the template's start
// line keeps matching.
function boundariesOf(grid, c, model) {
  const found = [];
  const near = (at) => found.some((b) => Math.abs(b.at - at) < 0.5 * model.length);
  // A walk stops at a pit stop: what follows it is out of step with the laps before it, and a place
  // merely like the line (a circuit of alike corners) would carry on at the wrong phase.
  const stops = model.standing ? [] : stopsOf(grid);
  const across = (a, b) => stops.some((run) => run.from > Math.min(a, b) && run.to < Math.max(a, b));
  for (const seed of seedsOf(c, model.seed)) {
    const guess = seed * COARSE + model.phase;
    for (const start of [guess, guess - model.length]) {
      if (near(start)) continue;
      const first = placeBoundary(grid, model, start);
      if (first === null || near(first.at)) continue;
      found.push(first);
      // On from where the lap after a boundary starts, back from where the lap before it ends:
      // not across an out-lap or an in-lap.
      for (const step of [model.length, -model.length]) {
        let from = first;
        for (;;) {
          const at = step > 0 ? from.start : from.end;
          const next = at === null || across(at, at + step) ? null : placeBoundary(grid, model, at + step);
          if (next === null || near(next.at)) break;
          found.push(next);
          from = next;
        }
      }
    }
  }
  return found.sort((a, b) => a.at - b.at);
}

// Each side of the line as the mean of what every boundary found there (what is near the line,
// and the wider part that judges the match): neither the template lap's own noise nor its pace
// pulls a line, and a boundary the template lap alone missed is found. Null with too few.
function meanModel(grids, bounds, model) {
  const out = { ...model };
  for (const name of ['before', 'after']) {
    out[name] = meanSide(grids, bounds, model[name], name);
    if (out[name] === null) return null;
  }
  return out;
}

// One side as the mean of what every boundary found there.
function meanSide(grids, bounds, side, name) {
  const key = name === 'before' ? 'end' : 'start';
  const mean = { ...side };
  for (const [ax, ay, offset] of [['hx', 'hy', mean.offset], ['wx', 'wy', mean.wideOffset]]) {
    const length = side[ax].length, src = ax === 'hx' ? ['hx', 'hy'] : ['x', 'y'];
    const mx = new Float64Array(length), my = new Float64Array(length);
    let count = 0;
    bounds.forEach((found, s) => {
      const g = grids[s];
      for (const b of found) {
        const from = b[key] === null ? -1 : Math.round(b[key]) + offset;
        if (from < 0 || from + length > g.n) continue;
        for (let j = 0; j < length; j++) { mx[j] += g[src[0]][from + j]; my[j] += g[src[1]][from + j]; }
        count++;
      }
    });
    if (count < REFINE_MIN) return null;
    for (let j = 0; j < length; j++) { mx[j] /= count; my[j] /= count; }
    mean[ax] = mx; mean[ay] = my;
  }
  return mean;
}

// The lines placed again against the mean sides: found afresh, then each placed once more
// against the mean of those, close to where it is.
function refine(grids, coarse, bounds, model) {
  const mean = meanModel(grids, bounds, model);
  if (mean === null) return { bounds, model };
  const again = grids.map((grid, s) => boundariesOf(grid, coarse[s], mean));
  const final = meanModel(grids, again, mean) ?? mean;
  again.forEach((found, s) => {
    for (const b of found) for (const [name, key] of [['before', 'end'], ['after', 'start']]) {
      if (b[key] === null) continue;
      const placed = placeSide(grids[s], final[name], b[key], REFINE_SEARCH, true);
      if (placed !== null) b[key] = placed.at;
    }
  });
  return { bounds: again, model: final };
}

// A lap's shape against the template's: the lap stretched to the template's length.
function lapLikeness(grid, from, to, model, flex) {
  const { sx, sy } = stretched(grid, from, to, model.length);
  const plain = likeness(sx, sy, 0, model.lx, model.ly) ?? -Infinity;
  if (!model.seen && (!flex || plain >= LAP_MIN)) return plain;
  // Each part of the lap may go at its own pace (a driver a few per cent slower through some
  // corners, and between lines seen at standstills): each part of the template matched where it
  // fits best, a little earlier or later.
  const n = model.length, part = Math.ceil(n / FLEX_PARTS), reach = Math.round(FLEX_SHARE * n);
  let diff = 0, energy = 0;
  for (let a = 0; a < n; a += part) {
    const b = Math.min(n, a + part);
    let best = Infinity;
    for (let d = -reach; d <= reach; d++) {
      if (a + d < 0 || b + d > n) continue;
      let sum = 0;
      for (let j = a; j < b; j++) sum += (sx[j + d] - model.lx[j]) ** 2 + (sy[j + d] - model.ly[j]) ** 2;
      best = Math.min(best, sum);
    }
    diff += best;
    for (let j = a; j < b; j++) energy += model.lx[j] ** 2 + model.ly[j] ** 2;
  }
  return energy > 0 ? 1 - diff / energy : -Infinity;
}

// Bins [from, to) of a grid stretched to n.
function stretched(grid, from, to, n) {
  const sx = new Float64Array(n), sy = new Float64Array(n);
  for (let j = 0; j < n; j++) {
    const p = from + ((to - from) * j) / n, k = Math.floor(p), f = p - k;
    const k1 = Math.min(k + 1, grid.n - 1);
    sx[j] = grid.x[k] + f * (grid.x[k1] - grid.x[k]);
    sy[j] = grid.y[k] + f * (grid.y[k1] - grid.y[k]);
  }
  return { sx, sy };
}

// Consecutive boundaries a lap apart, whose stretch matches the template: the laps.
function lapsOf(grids, coarse, model, flex = false) {
  let laps = [];
  // Laps from standing to standing (a standstill about every lap, not just now and then): a line
  // in the middle of each standstill the car pulls away from.
  const standing = model.standing ? standingPeriod(grids) : null;
  const { bounds, model: mean } = standing !== null && Math.abs(standing - model.period) < LAP_SPREAD_STANDING * model.period
    ? standingModel(grids, model)
    : refine(grids, coarse, grids.map((grid, s) => boundariesOf(grid, coarse[s], model)), model);
  grids.forEach((grid, s) => {
    // Where the car stood (unless the circuit itself has a standing start): the laps around it
    // are an in-lap and an out-lap.
    const stops = model.standing ? [] : stopsOf(grid);
    const b = bounds[s];
    for (let i = 0; i + 1 < b.length; i++) {
      // Where the driving changes next to the line (an in-lap braking earlier, an out-lap
      // slower), only the lap's own side matches it: the other side's place stands in for it.
      const from = b[i].start ?? b[i].end, to = b[i + 1].end ?? b[i + 1].start;
      const margin = 0.3 * model.length;
      if (stops.some((run) => run.to > from - margin && run.from < to + margin)) continue;
      if (to - from < 0.75 * model.length || to - from > 1.3 * model.length) continue;
      if (lapLikeness(grid, from, to, mean, flex) < LAP_MIN) continue;
      laps.push({ stretch: s, from, to, bound: i, score: Math.min(b[i].score, b[i + 1].score), seen: mean.seen === true });
    }
  });
  if (laps.length === 0) return laps;
  const durations = laps.map((l) => l.to - l.from).sort((a, b) => a - b);
  const median = durations[durations.length >> 1];
  // Lines found by matching a lap one lap on keep to laps of about one time; lines at standstills
  // are seen, and a lap between two of them is one whatever its pace.
  if (!mean.seen) laps = laps.filter((l) => l.to - l.from >= LAP_SPREAD[0] * median && l.to - l.from <= LAP_SPREAD[1] * median);
  // Between two laps, what comes before the line in the template lap and what comes after were
  // driven at that lap's own pace, so the two sides place the line a steady amount apart: that
  // amount is taken off, and the line lies between where the two sides put it as it lies between
  // the edges they are placed by (each side is out by how much faster or slower this lap drove
  // from its edge to the line: the nearer edge counts more). Next to an out-lap or an in-lap, the
  // lap's own side alone.
  const joins = laps.filter((l, i) => follows(laps[i - 1], l)).map((l) => bounds[l.stretch][l.bound]);
  const apart = joins.filter((b) => b.start !== null && b.end !== null).map((b) => b.start - b.end).sort((a, b) => a - b);
  const shift = apart.length > 0 ? apart[apart.length >> 1] : 0;
  const joined = new Set(joins);
  const after = Math.max(1, mean.after.near), before = Math.max(1, mean.before.near);
  for (const lap of laps) {
    const first = bounds[lap.stretch][lap.bound], last = bounds[lap.stretch][lap.bound + 1];
    const line = (b) => (b.start * before + (b.end + shift) * after) / (before + after);
    const either = (b) => (b.start === null ? b.end + shift : b.end === null ? b.start : null);
    lap.from = either(first) ?? (joined.has(first) ? line(first) : first.start);
    lap.to = either(last) ?? (joined.has(last) ? line(last) : last.end + shift);
    // Placed by the neighbour's side only: a guess, seconds out where its driving differs.
    lap.guessed = { from: first.start === null, to: last.end === null };
  }
  return laps;
}

// Whether lap b follows lap a with none missing between (either may be undefined).
const follows = (a, b) => Boolean(a && b && a.stretch === b.stretch && a.bound + 1 === b.bound);

// Runs of laps that follow each other with none missing between.
function runsOf(laps) {
  const runs = [];
  for (const lap of laps) {
    const run = runs[runs.length - 1];
    if (follows(run?.[run.length - 1], lap)) run.push(lap);
    else runs.push([lap]);
  }
  return runs;
}

// How much the laps alternate (an oval's two nearly alike halves): in each run of laps, every m-th
// lap laid over the others from its start, how much more the m groups' mean laps differ than the
// laps within each group do (an F ratio, about 1 when the laps do not alternate; 0 for too few).
function alternation(grids, laps, m) {
  let between = 0, within = 0, dofBetween = 0, dofWithin = 0;
  for (const run of runsOf(laps)) {
    if (run.length < 2 * m) continue;
    const grid = grids[run[0].stretch];
    const n = Math.floor(Math.min(...run.map((l) => l.to - l.from)));
    const means = Array.from({ length: m }, () => ({ x: new Float64Array(n), y: new Float64Array(n), count: 0 }));
    const all = { x: new Float64Array(n), y: new Float64Array(n) };
    run.forEach((lap, i) => {
      const g = means[i % m], from = Math.round(lap.from);
      for (let j = 0; j < n; j++) { g.x[j] += grid.x[from + j]; g.y[j] += grid.y[from + j]; }
      g.count++;
    });
    for (const g of means) for (let j = 0; j < n; j++) {
      all.x[j] += g.x[j] / run.length; all.y[j] += g.y[j] / run.length;
      g.x[j] /= g.count; g.y[j] /= g.count;
    }
    for (const g of means) for (let j = 0; j < n; j++) between += g.count * ((g.x[j] - all.x[j]) ** 2 + (g.y[j] - all.y[j]) ** 2);
    run.forEach((lap, i) => {
      const g = means[i % m], from = Math.round(lap.from);
      for (let j = 0; j < n; j++) within += (grid.x[from + j] - g.x[j]) ** 2 + (grid.y[from + j] - g.y[j]) ** 2;
    });
    dofBetween += m - 1;
    dofWithin += run.length - m;
  }
  // Too few laps in each group to tell alternation from chance.
  if (dofWithin < 3 * m || within === 0) return 0;
  return between / dofBetween / (within / dofWithin);
}

// The times through the bends of each run of laps, where each lap found has one bend: no
// circuit closes with one bend, but half an oval does. Null where the laps have other than one.
function singleBends(grids, laps) {
  const runs = [];
  for (const run of runsOf(laps)) {
    if (run.length < 2) continue;
    const grid = grids[run[0].stretch];
    const from = Math.ceil(run[0].from), to = Math.floor(run[run.length - 1].to);
    let largest = 0;
    for (let k = from; k < to; k++) largest = Math.max(largest, Math.abs(swayAt(grid, k)));
    const bends = [];
    for (let at = from; ;) {
      const bend = cornerFrom(grid, at, to, largest / 2);
      if (bend === null || bend.next > to) break;
      bends.push(bend.close - bend.onset);
      at = bend.next;
    }
    // A bend the run's first or last lap cuts may be missed.
    if (Math.abs(bends.length - run.length) > 1) return null;
    bends.laps = run.length;
    runs.push(bends);
  }
  return runs.length > 0 ? runs : null;
}

// How much the time through the bends alternates every m laps, where each lap found has one
// bend (an F ratio as above; 0 otherwise): an oval's halves may look alike yet take steadily
// different times through their bends.
function cornerAlternation(runs, m) {
  let better = 0, within = 0, dofBetter = 0, dofWithin = 0;
  for (const all of runs ?? []) {
    if (all.length < 2 * m) continue;
    // A run whose bends are not one to a lap: which bend is which lap's is not known.
    if (all.laps !== all.length) continue;
    // The first lap and the last of a run may hold an out-lap's or in-lap's bends, driven slower.
    const bends = all.length >= 4 * m ? all.slice(m, -m) : all;
    const ss = (period) => {
      let sum = 0;
      for (let g = 0; g < period; g++) {
        const group = bends.filter((_, i) => i % period === g);
        const mean = group.reduce((x, y) => x + y, 0) / group.length;
        for (const v of group) sum += (v - mean) ** 2;
      }
      return sum;
    };
    const one = ss(1), several = ss(m);
    better += one - several;
    within += several;
    dofBetter += m - 1;
    dofWithin += bends.length - m;
  }
  if (dofWithin < 3 * m || within === 0) return 0;
  return better / dofBetter / (within / dofWithin);
}

// The m whose alternation is clear, or 1: in the laps' shapes or their bends' times, or in both
// about half as clearly; at least 2 where each lap has one bend.
function multipleOf(grids, laps) {
  const single = singleBends(grids, laps);
  let best = 1, bestRatio = ALTERNATION_F;
  for (const m of [2, 3]) {
    const shape = alternation(grids, laps, m), bends = cornerAlternation(single, m);
    const ratio = Math.max(shape, bends, 2 * Math.min(shape, bends));
    if (ratio > bestRatio) { best = m; bestRatio = ratio; }
  }
  // Laps of one bend each are parts of an oval even when its parts cannot be told apart.
  return single !== null && best === 1 ? 2 : best;
}

// The start line where the run itself starts from standing: the car pulled away there. Its
// place in the lap is found twice. Roughly: where the car has covered one lap's distance (speed
// and distance from surge, less its mean over the laps, which a lap brings back to the same
// speed: a sensor's bias would otherwise add up to tens of metres). Then closely, from the first
// corner only: the distance from standing to where that corner begins, and in each lap the same
// distance back from where it begins, at the speed the lap took it (lateral g grows with the
// square of the speed on the same bend). Null when no stretch starts standing and then drives a
// lap.
function startLinePhase(grids, laps, model) {
  for (let s = 0; s < grids.length; s++) {
    const grid = grids[s];
    const begin = standingStarts(grid, 0, Math.min(grid.n, Math.round(model.length / 2)))[0];
    if (begin === undefined || begin.from > 1 / BIN_S) continue;
    const after = laps.filter((l) => l.stretch === s && l.from > begin.to);
    const lap0 = after[0];
    if (lap0 === undefined) continue;
    const end = Math.ceil(lap0.to);
    // The sensor's bias: surge's mean over the laps, each of which ends as fast as it began.
    let bias = 0, bins = 0;
    for (const lap of after) for (let k = Math.ceil(lap.from); k < Math.ceil(lap.to); k++) { bias += grid.x[k]; bins++; }
    bias /= Math.max(1, bins);
    // From a second before the car moved: standing still is seen only a little after it ended.
    const moved = Math.max(begin.from, begin.to - Math.round(1 / BIN_S));
    const { speed, distance } = drive(grid, moved, end, bias);
    const lap = along(distance, lap0.to) - along(distance, lap0.from);
    let k = moved;
    while (k < end && distance[k] < lap) k++;
    if (k > end || k <= moved || lap <= 0) continue;
    const rough = k - 1 + (lap - distance[k - 1]) / Math.max(1e-9, distance[k] - distance[k - 1]) - lap0.from;
    const first = firstCorner(grid, after, moved, end, speed, distance, bias);
    const placed = first && closeLine(grid, after, first, rough);
    return { phase: (((model.phase + Math.round(placed ?? rough)) % model.length) + model.length) % model.length, first: placed === null ? null : first };
  }
  return null;
}

// Speed and distance from surge (less a bias) over bins [from, to), from standing at from.
function drive(grid, from, to, bias) {
  const speed = new Float64Array(to + 1), distance = new Float64Array(to + 1);
  for (let k = from; k < to; k++) {
    speed[k + 1] = Math.max(0, speed[k] + (grid.x[k] - bias) * G * BIN_S);
    distance[k + 1] = distance[k] + speed[k] * BIN_S;
  }
  return { speed, distance };
}

// A column at a fractional bin.
function along(v, p) {
  const k = Math.min(Math.floor(p), v.length - 1), k1 = Math.min(k + 1, v.length - 1);
  return v[k] + (p - k) * (v[k1] - v[k]);
}

// Sway averaged over 0.5 s.
function swayAt(grid, k) {
  let sum = 0, n = 0;
  for (let j = Math.max(0, k - 2); j <= Math.min(grid.n - 1, k + 2); j++) { sum += grid.y[j]; n++; }
  return n > 0 ? sum / n : 0;
}

// The first corner from bin `from` on: sway beyond `level` (of the sign given, if any). Its
// onset is where sway first reached half its steady value (the mean over the middle of the
// corner), a place on the road whatever the speed; null if none begins before `to`.
function cornerFrom(grid, from, to, level, sign = 0) {
  let k = Math.max(0, Math.ceil(from));
  for (; k < Math.min(to, grid.n); k++) {
    const y = swayAt(grid, k);
    if (Math.abs(y) >= level && (sign === 0 || Math.sign(y) === sign)) break;
  }
  if (k >= Math.min(to, grid.n)) return null;
  const turn = Math.sign(swayAt(grid, k));
  let last = k;
  while (last + 1 < grid.n && turn * swayAt(grid, last + 1) >= level / 2) last++;
  const a = k + Math.floor((last - k) / 4), b = Math.max(a + 1, last - Math.floor((last - k) / 4));
  let steady = 0;
  for (let j = a; j < b; j++) steady += turn * swayAt(grid, j);
  steady /= b - a;
  // Where sway crosses half its steady value going in and coming out: places on the road
  // whatever the speed, to a fraction of a bin.
  const half = steady / 2, at = (j) => turn * swayAt(grid, j);
  let onset = k;
  while (onset > 0 && at(onset - 1) >= half) onset--;
  let close = last;
  while (close > k && at(close) < half) close--;
  const cross = (j) => (at(j) === at(j + 1) ? j + 0.5 : j + (half - at(j)) / (at(j + 1) - at(j)));
  return { onset: onset > 0 ? cross(onset - 1) : onset, close: close + 1 < grid.n ? cross(close) : close, steady, turn, next: last + 1 };
}

// The first corner after a standing start at `moved` (speed and distance from there, up to
// `end`): how far from the line it begins, how fast it was taken, how hard and how long, and the
// hand of the next corner and how far after it that begins. Null if none is found.
function firstCorner(grid, laps, moved, end, speed, distance, bias) {
  let largest = 0;
  for (const lap of laps) for (let k = Math.floor(lap.from); k < Math.min(grid.n, lap.to); k++) largest = Math.max(largest, Math.abs(swayAt(grid, k)));
  const level = Math.max(EDGE_G, CORNER_SHARE * largest);
  const out = cornerFrom(grid, moved, end, level);
  if (out === null || out.onset <= moved || out.close >= end) return null;
  const reach = along(distance, out.onset), taken = along(speed, out.onset);
  if (!(taken > 0)) return null;
  const next = cornerFrom(grid, out.next, end, level);
  return {
    bias, level, reach, taken, steady: out.steady, turn: out.turn, length: along(distance, out.close) - reach,
    nextTurn: next?.turn ?? 0, gap: next === null ? 0 : along(distance, next.onset) - reach,
  };
}

// Lines near bin `guess` (within `reach` bins), each placed back from a corner after it that
// could be the first one after the line: the corner's onset less its distance from the line, at
// the speed this lap took the corner, slowed or sped through what came before it; each with how
// unlike its corner is to the first one on the way out.
function cornerLines(grid, guess, first, lapBins, reach = LINE_REACH_S / BIN_S) {
  const lines = [];
  let from = guess - reach;
  for (;;) {
    const fly = cornerFrom(grid, from, guess + reach + lapBins / 2, first.level, first.turn);
    if (fly === null) break;
    from = fly.next;
    const onsetSpeed = first.taken * Math.sqrt(Math.max(0, fly.steady) / first.steady);
    let v = onsetSpeed, k = Math.floor(fly.onset), back = v * (fly.onset - k) * BIN_S;
    while (k > 0 && back < first.reach) {
      k--;
      v = Math.max(0, v - (grid.x[k] - first.bias) * G * BIN_S);
      back += v * BIN_S;
    }
    if (back < first.reach) continue;
    const line = k + (back - first.reach) / Math.max(1e-9, v * BIN_S);
    if (Math.abs(line - guess) > reach) continue;
    // It is the first corner after the line, as on the way out: sway under the level up to its
    // onset (half its load). A corner much harder than the level passes it before that and is
    // not placed from: letting those through placed the line worse on the sessions measured.
    let clear = true;
    for (let j = Math.ceil(line); j < Math.floor(fly.onset) && clear; j++) clear = Math.abs(swayAt(grid, j)) < first.level;
    if (!clear) continue;
    // The same corner is as long on every lap, and the next one as far after it.
    const onward = (to) => {
      let u = onsetSpeed, sum = 0;
      for (let j = Math.floor(fly.onset); j < Math.floor(to) && j < grid.n; j++) {
        sum += u * BIN_S;
        u = Math.max(0, u + (grid.x[j] - first.bias) * G * BIN_S);
      }
      return sum;
    };
    let unlike = Math.abs(Math.log(Math.max(1e-9, onward(fly.close)) / first.length));
    if (first.nextTurn !== 0) {
      const next = cornerFrom(grid, fly.next, fly.next + lapBins / 2, first.level);
      const gap = next !== null && next.turn === first.nextTurn ? onward(next.onset) : 0;
      unlike += gap > 0 ? Math.abs(Math.log(gap / first.gap)) : 1;
    }
    lines.push({ line, unlike });
  }
  return lines;
}

// The line of cornerLines whose corner is most like the first one on the way out, or null.
function lineFromCorner(grid, guess, first, lapBins) {
  const lines = cornerLines(grid, guess, first, lapBins);
  return lines.length === 0 ? null : lines.reduce((a, b) => (b.unlike < a.unlike ? b : a)).line;
}

// Where the line lies after each lap's start (bins): each corner of the first few laps is tried
// as the first one after the line, placing a line near the same place in every lap; the place
// whose corners are most like the first one on the way out over all the laps is kept, the one
// nearer `rough` where two are about as alike (a drifting bias can put the rough line far out).
// The median over the laps.
function closeLine(grid, laps, first, rough) {
  const bins = laps[0].to - laps[0].from;
  // The line found where the car pulled away may lie a lap or two before the first lap.
  const into = ((rough % bins) + bins) % bins;
  const reach = bins / 2;
  const offsets = [];
  for (const lap of laps.slice(0, TRIED_LAPS))
    for (const { line } of cornerLines(grid, lap.from + into, first, lap.to - lap.from, reach))
      if (offsets.every((o) => Math.abs(o - (line - lap.from)) > 1 / BIN_S)) offsets.push(line - lap.from);
  let best = null, bestScore = Infinity;
  for (const offset of offsets) {
    const lines = [], unlike = [];
    for (const lap of laps) {
      const near = cornerLines(grid, lap.from + offset, first, lap.to - lap.from);
      const closest = near.length === 0 ? null : near.reduce((a, b) => (b.unlike < a.unlike ? b : a));
      unlike.push(closest === null ? 1 : closest.unlike);
      if (closest !== null) lines.push(closest.line - lap.from);
    }
    unlike.sort((a, b) => a - b);
    const score = unlike[unlike.length >> 1] + (ROUGH_WEIGHT * Math.abs(offset - into)) / reach;
    if (lines.length > 0 && score < bestScore) {
      lines.sort((a, b) => a - b);
      best = lines[lines.length >> 1];
      bestScore = score;
    }
  }
  return best;
}

// Next to an out-lap or an in-lap the car crosses the line at another speed than between two
// laps, so matching what a lap does near its line places it late or early: there the line is
// placed back from the first corner instead, where that finds it near, less how far that way
// places the lines between two laps from where matching does (what it measures from the first
// corner is taken a little late, as every reading is).
function edgesFromCorner(grids, laps, first) {
  const fromCorner = (lap, at) => lineFromCorner(grids[lap.stretch], at, first, lap.to - lap.from);
  const apart = [];
  laps.forEach((lap, i) => {
    const line = follows(laps[i - 1], lap) ? fromCorner(lap, lap.from) : null;
    if (line !== null) apart.push(line - lap.from);
  });
  if (apart.length < REFINE_MIN) return;
  apart.sort((a, b) => a - b);
  const offset = apart[apart.length >> 1];
  const near = (lap, at, guessed = false) => {
    const line = fromCorner(lap, at + offset);
    return line !== null && Math.abs(line - offset - at) <= (guessed ? LINE_REACH_S : EDGE_REACH_S) / BIN_S ? line - offset : at;
  };
  // Between two laps, both ways of placing the line err apart: the two weighted.
  const both = (lap, at) => at + CORNER_WEIGHT * (near(lap, at) - at);
  laps.forEach((lap, i) => {
    const from = follows(laps[i - 1], lap) ? both(lap, lap.from) : near(lap, lap.from, lap.guessed.from);
    const to = follows(lap, laps[i + 1]) ? both(lap, lap.to) : near(lap, lap.to, lap.guessed.to);
    // Placed from the corner: no longer a guess.
    lap.guessed = { from: lap.guessed.from && from === lap.from, to: lap.guessed.to && to === lap.to };
    lap.from = from;
    lap.to = to;
  });
}

// The laps of a run: log is { time, surge, sway, heave } (Float64Arrays, seconds and g); starts
// holds the first row of each stretch (the source restarted before it). Each complete lap:
// number, stretch (1 for the first), start and end (the source's times, s), startRow and endRow
// (rows [startRow, endRow)), time (s), peakG (horizontal), braking (the lowest surge), left and
// right (the highest and lowest sway), delta (to the best lap), best. None when nothing repeats.
// Readings of nan, ±inf or beyond 8 g count as faults, in the peaks too.
export function findLaps(log, starts = [0]) {
  const rows = log.time.length;
  const grids = [];
  starts.forEach((from, s) => {
    const to = s + 1 < starts.length ? starts[s + 1] : rows;
    // A long pause splits it too: no lap spans one, and the grid stays the size of the driving.
    let first = from;
    for (let i = from + 1; i <= to; i++) {
      if (i < to && !(log.time[i] - log.time[i - 1] > PAUSE_S)) continue;
      if (i - first >= 2) grids.push(gridOf(log, first, i, s));
      first = i;
    }
  });
  const none = { laps: [], period: 0 };
  const coarse = grids.map(coarseOf);
  // Of the strongest repeats, the strongest whose laps cover nearly as much of the run as any
  // (a repeat of a pit stop's cycle, or of a part of the lap, finds few laps).
  const attempt = (candidate) => {
    const m = modelFor(grids, coarse, candidate, ownPhase);
    const found = m === null ? [] : lapsOf(grids, coarse, m);
    const cover = found.length >= 2 ? found.reduce((sum, lap) => sum + lap.to - lap.from, 0) : 0;
    const score = found.reduce((sum, lap) => sum + lap.score, 0) / found.length;
    // How much of the run laps that match well explain.
    const fit = found.length >= 2 ? found.reduce((sum, lap) => sum + (lap.to - lap.from) * Math.max(0, lap.score), 0) : 0;
    return { candidate, m, found, cover, score, fit };
  };
  const tried = periodsOf(coarse).map(attempt);
  // Laps too unlike in pace for the autocorrelation to find may still be seen lap by lap where
  // each starts from standing.
  const standing = standingPeriod(grids);
  if (standing !== null && tried.every((t) => Math.abs(t.candidate - standing) > 0.05 * standing)) tried.push(attempt(standing));
  const most = Math.max(0, ...tried.map((t) => t.cover));
  let chosen = tried.find((t) => t.cover > 0 && t.cover >= NEAR_COVER * most);
  const multiple = (long, short, times) => Math.abs(long / short - times) < 0.05 * times;
  // Half a lap repeats too (an oval's halves): twice it, covering nearly as much with its lines
  // matching clearly better, is the lap if the halves alternate as clearly as laps must anywhere
  // (lines matching better may only mean the longer lap put its line where more happens), and
  // never on lines that match nowhere, which say nothing of which is the lap.
  const twice = chosen && tried.find((t) => multiple(t.candidate, chosen.candidate, 2));
  // Too few laps to tell whether the halves alternate (as after a restart, or on a short run):
  // then only lines matching far better, with laps that match well explaining as much of the run.
  const alternates = twice && alternation(grids, chosen.found, 2);
  const clearer = alternates === 0 ? 2 * TWICE_SCORE : TWICE_SCORE;
  if (twice && twice.fit >= TWICE_COVER * chosen.fit && twice.score > 0 && twice.score >= chosen.score + clearer &&
      (alternates === 0 || alternates >= ALTERNATION_F)) chosen = twice;
  // A whole number of laps repeats too: the shortest repeat of which it is a multiple, when its
  // laps cover as much of the run and its lines match about as well.
  for (const t of tried) {
    if (chosen && [2, 3, 4].some((times) => multiple(chosen.candidate, t.candidate, times)) &&
        t.cover >= SHORTER_COVER * chosen.cover && t.score > chosen.score - TWICE_SCORE)
      chosen = t;
  }
  let period = 0, model = null, laps = [];
  if (chosen) ({ candidate: period, m: model, found: laps } = chosen);
  if (model === null) return none;
  // Laps that alternate in shape, or in time, are parts of a lap: the lap is m of them.
  const m = multipleOf(grids, laps);
  const settled = (found) => found.every((l) => l.seen) || steady(found);
  for (const times of m > 1 ? [m] : settled(laps) ? [] : [2, 3]) {
    const longer = modelFor(grids, coarse, period * times, ownPhase);
    const longerLaps = longer === null ? [] : lapsOf(grids, coarse, longer);
    if (longerLaps.length >= 2 && (m > 1 || steady(longerLaps))) {
      [period, model, laps] = [period * times, longer, longerLaps];
      break;
    }
  }
  const line = model.standing ? null : startLinePhase(grids, laps, model);
  if (line !== null && line.phase !== model.phase) model = modelFor(grids, coarse, period, () => line.phase);
  // Once the lap is known, a lap may differ from the template more: some parts of it faster.
  laps = lapsOf(grids, coarse, model, true);
  if (line?.first) edgesFromCorner(grids, laps, line.first);
  usualGuesses(laps);
  laps = withoutSlowEdges(laps);
  if (laps.length < 2 || !settled(laps)) return none;
  return { laps: describe(log, grids, laps), period: model.length * BIN_S };
}

// A lap with no lap on one side, clearly slower than the usual, is an out-lap or a cool-down lap
// driven all the way round (not for laps between standstills, each as slow as its start makes it).
function withoutSlowEdges(laps) {
  if (laps.length === 0 || laps[0].seen) return laps;
  const times = laps.map((l) => l.to - l.from).sort((a, b) => a - b), usual = times[times.length >> 1];
  return laps.filter((l, i) => l.to - l.from <= EDGE_SLOWER * usual || (follows(laps[i - 1], l) && follows(l, laps[i + 1])));
}

// A lap's edge still only guessed from its neighbour's side, making the lap clearly longer or
// shorter than the usual: the lap is taken to be of the usual time.
function usualGuesses(laps) {
  const times = laps.filter((l) => !l.guessed?.from && !l.guessed?.to).map((l) => l.to - l.from).sort((a, b) => a - b);
  if (times.length < REFINE_MIN) return;
  const usual = times[times.length >> 1];
  for (const lap of laps) {
    if (!lap.guessed || Math.abs(lap.to - lap.from - usual) <= GUESS_SHARE * usual) continue;
    if (lap.guessed.to && !lap.guessed.from) lap.to = lap.from + usual;
    else if (lap.guessed.from && !lap.guessed.to) lap.from = lap.to - usual;
  }
}

// Laps of a circuit take about the same time: half of them within a few per cent of the median.
function steady(laps) {
  const times = laps.map((l) => l.to - l.from).sort((a, b) => a - b);
  const median = times[times.length >> 1];
  const apart = times.map((t) => Math.abs(t - median)).sort((a, b) => a - b);
  return apart[apart.length >> 1] <= LAP_STEADY * median;
}

function describe(log, grids, laps) {
  const rows = log.time.length;
  const out = laps.map((lap, i) => {
    const grid = grids[lap.stretch];
    // Bin k holds [t0 + k·0.1, t0 + (k+1)·0.1): a boundary at the middle of its bin.
    const start = grid.t0 + (lap.from + 0.5) * BIN_S, end = grid.t0 + (lap.to + 0.5) * BIN_S;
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
    let peakG = 0, braking = 0, left = 0, right = 0;
    // Readings beyond what a car can do are faults (spikes), left out as in finding the laps.
    const real = (v) => Math.abs(v) <= LIMIT_G;
    for (let r = startRow; r < endRow && r < rows; r++) {
      const x = log.surge[r], y = log.sway[r];
      if (real(x)) braking = Math.min(braking, x);
      if (real(y)) { left = Math.max(left, y); right = Math.min(right, y); }
      if (real(x) && real(y)) peakG = Math.max(peakG, Math.hypot(x, y));
    }
    return { number: i + 1, stretch: grid.stretch + 1, start, end, startRow, endRow, time: end - start, peakG, braking, left, right };
  });
  const best = Math.min(...out.map((l) => l.time));
  const bestIndex = out.findIndex((l) => l.time === best);
  out.forEach((l, i) => { l.delta = l.time - best; l.best = i === bestIndex; });
  return out;
}
