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
// trace, if asked for, says per series how each percentile was read off the readings in order.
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

function finite(values) {
  const kept = new Float64Array(values.length);
  let n = 0;
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (v - v === 0) kept[n++] = v;
  }
  return kept.subarray(0, n);
}

// Puts the k-th smallest of a[left..right] at a[k], the smaller before it and the larger after
// (Hoare's selection): a day's four million readings take a tenth of the time a sort would.
// Equal values stop both scans and are shared out, so a flat series is no worst case.
function select(a, k, left, right) {
  while (right > left) {
    const pivot = a[(left + right) >> 1];
    let i = left, j = right;
    while (i <= j) {
      while (a[i] < pivot) i++;
      while (a[j] > pivot) j--;
      if (i <= j) {
        const t = a[i];
        a[i++] = a[j];
        a[j--] = t;
      }
    }
    if (k <= j) right = j;
    else if (k >= i) left = i;
    else return;
  }
}

// The percentiles at ascending shares of the readings a (reordered on the way), each linear
// between the two readings it falls between.
function percentiles(a, shares, trace) {
  const last = a.length - 1;
  let from = 0;
  return shares.map((share) => {
    const at = last * share, low = Math.floor(at), high = Math.min(last, low + 1), part = at - low;
    select(a, low, from, last);
    from = low; // all before it are no larger: the next share looks from here on
    let next = a[low];
    if (part > 0) {
      next = Infinity;
      for (let i = low + 1; i <= last; i++) if (a[i] < next) next = a[i];
    }
    trace?.push({ share, between: [low, high], part });
    // Read so that two neighbours near the largest double do not overflow their difference.
    return part === 0 ? a[low] : a[low] * (1 - part) + next * part;
  });
}

function spreadOfSeries(values, params, trace) {
  const readings = finite(values);
  const count = readings.length, leftOut = values.length - count;
  const bins = new Array(params.bins).fill(0);
  if (count === 0) return { count, leftOut, percentiles: [], bins, binFrom: null, binTo: null, below: 0, above: 0 };
  const at = percentiles(readings, params.percentiles, trace);
  const binFrom = at[0], binTo = at[at.length - 1];
  const width = (binTo - binFrom) / params.bins;
  let below = 0, above = 0;
  for (let i = 0; i < count; i++) {
    const v = readings[i];
    if (v < binFrom) below++;
    else if (v > binTo) above++;
    else bins[width > 0 ? Math.min(params.bins - 1, Math.floor((v - binFrom) / width)) : 0]++;
  }
  return { count, leftOut, percentiles: at, bins, binFrom, binTo, below, above };
}
