// How readings spread: percentiles and a histogram per series, so that one spike of 1e29 cannot
// hide the driving as it does a maximum or a mean. Pure: no DOM, runs in a worker. nan and ±inf
// are left out, as the other figures leave them out.

// The tuning, in one place.
export const SPREAD_PARAMS = {
  percentiles: [0.01, 0.5, 0.99], // shares of the finite readings below each
  bins: 24, // of a histogram, spanning its first to its last percentile
};

// Columns in: { surge, sway, heave } (Float64Arrays of the same rows). Out, per series (the three
// axes and 'horizontal', √(surge² + sway²) where both are finite):
// Spread = {
//   count,        finite readings
//   leftOut,      readings that are nan, inf or -inf
//   percentiles,  [g] at params.percentiles, linear between neighbouring readings; [] if count is 0
//   bins,         [count] of params.bins equal steps from the first percentile to the last
//   binFrom, binTo,  g at the histogram's ends
//   below, above,    readings left of binFrom and right of binTo
// }
// trace, if asked for, says per series how each percentile was read off the sorted readings.
export function spreadOf(columns, params = SPREAD_PARAMS, trace = null) {
  const { surge, sway, heave } = columns;
  const horizontal = new Float64Array(surge.length);
  for (let i = 0; i < surge.length; i++) {
    const s = surge[i], w = sway[i];
    let h = s - s === 0 && w - w === 0 ? Math.sqrt(s * s + w * w) : NaN;
    if (h === Infinity) h = Math.hypot(s, w); // the squares overflowed; the magnitude did not
    horizontal[i] = h;
  }
  const series = { surge, sway, heave, horizontal };
  const out = {};
  for (const [name, values] of Object.entries(series)) {
    out[name] = spreadOfSeries(values, params, trace && (trace[name] = []));
  }
  return out;
}

function finiteSorted(values) {
  const sorted = new Float64Array(values.length);
  let n = 0;
  for (const v of values) if (v - v === 0) sorted[n++] = v;
  return sorted.subarray(0, n).sort();
}

function percentile(sorted, share, trace) {
  const at = (sorted.length - 1) * share, low = Math.floor(at), high = Math.min(sorted.length - 1, low + 1);
  const part = at - low;
  trace?.push({ share, between: [low, high], part });
  // Read so that two neighbours near the largest double do not overflow their difference.
  return part === 0 ? sorted[low] : sorted[low] * (1 - part) + sorted[high] * part;
}

function spreadOfSeries(values, params, trace) {
  const sorted = finiteSorted(values);
  const count = sorted.length, leftOut = values.length - count;
  const bins = new Array(params.bins).fill(0);
  if (count === 0) return { count, leftOut, percentiles: [], bins, binFrom: null, binTo: null, below: 0, above: 0 };
  const percentiles = params.percentiles.map((share) => percentile(sorted, share, trace));
  const binFrom = percentiles[0], binTo = percentiles[percentiles.length - 1];
  const width = (binTo - binFrom) / params.bins;
  let below = 0, above = 0;
  for (const v of sorted) {
    if (v < binFrom) below++;
    else if (v > binTo) above++;
    else bins[width > 0 ? Math.min(params.bins - 1, Math.floor((v - binFrom) / width)) : 0]++;
  }
  return { count, leftOut, percentiles, bins, binFrom, binTo, below, above };
}
