// Small helpers on plain numbers and columns.

// The middle value (the upper one of an even count); NaN for none.
export function median(values) {
  const sorted = Float64Array.from(values).sort();
  return sorted.length === 0 ? NaN : sorted[sorted.length >> 1];
}

// A column at a fractional index, by the line between its neighbours.
export function along(v, p) {
  const k = Math.min(Math.floor(p), v.length - 1), k1 = Math.min(k + 1, v.length - 1);
  return v[k] + (p - k) * (v[k1] - v[k]);
}
