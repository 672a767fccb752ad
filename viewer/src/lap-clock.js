// Time into the lap, while laps are laid over each other: the chart's time line is then the
// session clock where the first lap (or the reference, corner on corner) lies, and a driver
// reads a lap from its line. Elsewhere the session's time, as it is.
import { formatTime, timeLabels } from './format.js';
import { overlay } from './overlay.js';
import { state } from './page.js';

// The chart's time of the lap's moment 0; null while no laps are laid over.
export function lapZero() {
  return overlay.before !== null && overlay.shown.length > 0 ? overlay.shown[0].zero : null;
}

// Which lap the time counts into: the reference, where the laps lie on its time line; else the
// first laid over. '' while none is.
export function lapCounted() {
  if (lapZero() === null) return '';
  return overlay.onReference ? `lap ${state.analysis.reference}, the reference` : `lap ${overlay.shown[0].number}`;
}

// A time of the chart as a reading quotes it: into the lap, the session's in brackets.
export function formatChartTime(x) {
  const zero = lapZero();
  return zero === null ? formatTime(x) : `${formatTime(x - zero)} (session ${formatTime(x)})`;
}

// The time axis while laps are laid over: ticks on round times into the lap, labelled so.
export function lapAxis() {
  return {
    label: `Time into ${lapCounted()} (s)`,
    splits: (u, i, min, max, step) => {
      const zero = lapZero() ?? 0, ticks = [];
      const first = Math.ceil((min - zero) / step - 1e-9);
      for (let k = first; zero + k * step <= max + 1e-9; k++) ticks.push(zero + k * step);
      return ticks;
    },
    values: (u, ticks, i, space, step) => timeLabels(ticks.map((t) => t - (lapZero() ?? 0)), step),
  };
}
