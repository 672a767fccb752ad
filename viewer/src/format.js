// Numbers and times as the page writes them: never NaN or Infinity, sane at any size. No DOM.

export const NONE = '–';

const two = (n) => String(n).padStart(2, '0');

// h:mm:ss with `decimals` of a second, any number of hours.
function clock(seconds, decimals) {
  const unit = 10 ** decimals;
  const whole = Math.round(Math.abs(seconds) * unit);
  const s = Math.floor(whole / unit);
  const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60;
  const fraction = decimals > 0 ? `.${String(whole % unit).padStart(decimals, '0')}` : '';
  return `${seconds < 0 && whole > 0 ? '-' : ''}${h}:${two(m)}:${two(s % 60)}${fraction}`;
}

// A time on the page's time line: seconds below an hour, h:mm:ss.cc from an hour on, as the
// time axis labels it.
export function formatTime(seconds) {
  if (!Number.isFinite(seconds)) return NONE;
  return Math.abs(seconds) < 3600 ? `${seconds.toFixed(2)} s` : clock(seconds, 2);
}

// A duration as people read it: seconds below a minute, then h:mm:ss.cc.
export function formatDuration(seconds) {
  if (!Number.isFinite(seconds)) return NONE;
  return seconds < 60 ? `${seconds.toFixed(2)} s` : clock(seconds, 2);
}

// A lap time as drivers read it: m:ss.cc.
export function formatLapTime(seconds) {
  if (!Number.isFinite(seconds)) return NONE;
  const whole = Math.round(Math.abs(seconds) * 100);
  const sign = seconds < 0 && whole > 0 ? '-' : '';
  return `${sign}${Math.floor(whole / 6000)}:${two(Math.floor(whole / 100) % 60)}.${two(whole % 100)}`;
}

// A moment as a clock reads it: m:ss.cc below an hour, h:mm:ss.cc from an hour on.
export function formatClock(seconds) {
  if (!Number.isFinite(seconds)) return NONE;
  return Math.abs(seconds) < 3600 ? formatLapTime(seconds) : clock(seconds, 2);
}

// The page's one minus sign is ASCII '-', as in the log: what is shown can be copied as numbers.
const noNegativeZero = (text) => (/^-[0.]+$/.test(text) ? text.slice(1) : text);

// A reading in g: three decimals, in exponent form where that would run to many digits.
export function formatG(value) {
  if (value === null || value === undefined || !Number.isFinite(value)) return NONE;
  return `${Math.abs(value) < 1e6 ? noNegativeZero(value.toFixed(3)) : value.toExponential(3)} g`;
}

// A difference: '+' above zero, '-' below, no sign where it rounds to zero; then its unit.
export function formatSigned(value, decimals, unit) {
  if (value === null || value === undefined || !Number.isFinite(value)) return NONE;
  const text = Math.abs(value).toFixed(decimals), sign = Number(text) === 0 ? '' : value > 0 ? '+' : '-';
  return `${sign}${text} ${unit}`;
}

export function formatFixed(value, decimals) {
  return value === null || value === undefined || !Number.isFinite(value) ? NONE : value.toFixed(decimals);
}

// Steps of the time axis: decimals of a second, then the steps of a clock.
export const TIME_STEPS = [
  0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800,
  3600, 7200, 10800, 21600, 43200, 86400, 172800, 432000, 864000, 1728000, 4320000, 8640000, 17280000,
  43200000, 86400000, 172800000,
];

// The labels of the time axis at `ticks`, `step` apart: seconds while the axis stays below an
// hour, h:mm:ss from there on.
export function timeLabels(ticks, step) {
  const decimals = Math.max(0, Math.min(3, -Math.floor(Math.log10(step) + 1e-9)));
  const long = ticks.some((t) => Math.abs(t) >= 3600);
  return ticks.map((t) => (long ? clock(t, decimals) : t.toFixed(decimals)));
}

// A moment as a file name takes it, in local time: 2026-12-17-1412.
export function fileStamp(ms) {
  const d = new Date(ms);
  if (!Number.isFinite(d.getTime())) return '';
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}`;
}
