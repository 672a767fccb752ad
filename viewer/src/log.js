// Reading a tolvex.csv and the figures of a run. No DOM: runs in Node as in the page.

export const HEADER = 'Time,Surge,Sway,Heave';
export const AXES = ['surge', 'sway', 'heave'];
// One tick of the sender's counter: tolvex logs tick / TICKS_PER_SECOND (src/telemetry_packet.h).
export const TICK_SECONDS = 1 / 50;

// Times are written with six decimals: consecutive ticks are 0.02 s apart to well within this.
const TIME_TOLERANCE = 1e-4;
const NUMBER = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;
const NON_FINITE = { nan: NaN, inf: Infinity, '-inf': -Infinity };

// Whether two consecutive times are more than one tick apart, or go back: datagrams were lost,
// the source paused or it started again.
export function isGap(earlier, later) {
  const step = later - earlier;
  return step > TICK_SECONDS + TIME_TOLERANCE || step < -TIME_TOLERANCE;
}

export class LogError extends Error {
  constructor(line, message) {
    super(line > 0 ? `line ${line}: ${message}` : message);
    this.line = line;
  }
}

function parseValue(text, lineNumber, column) {
  // Fast path for what tolvex writes, a digit or minus sign first: a pattern match on every
  // field would double the time an hour-long log takes to read.
  const first = text.charCodeAt(0);
  if (first === 45 || (first >= 48 && first <= 57)) {
    const value = +text;
    if (value === value) return value;
  }
  if (NUMBER.test(text)) return Number(text);
  if (text in NON_FINITE) return NON_FINITE[text];
  const shown = text.length > 40 ? `${text.slice(0, 40)}…` : text;
  throw new LogError(lineNumber, `'${shown}' in the ${column} column is not a number`);
}

// The log as columns: time and one array per axis, NaN or ±Infinity where the log says so.
export function parseLog(text) {
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  const lines = text.split(/\r?\n/);
  if (lines.at(-1) === '') lines.pop(); // the last line's own line end
  if (lines.length === 0) throw new LogError(0, 'the file is empty, not a tolvex log');
  if (lines[0] !== HEADER) {
    const shown = lines[0].length > 60 ? `${lines[0].slice(0, 60)}…` : lines[0];
    throw new LogError(1, `not a tolvex log: the header is '${shown}', expected '${HEADER}'`);
  }
  const rows = lines.length - 1;
  const log = {
    time: new Float64Array(rows),
    surge: new Float64Array(rows),
    sway: new Float64Array(rows),
    heave: new Float64Array(rows),
  };
  for (let i = 0; i < rows; i++) {
    const lineNumber = i + 2;
    const fields = lines[i + 1].split(',');
    if (fields.length !== 4)
      throw new LogError(lineNumber, `expected 4 values separated by commas, found ${fields.length}`);
    const time = parseValue(fields[0], lineNumber, 'Time');
    if (!Number.isFinite(time)) throw new LogError(lineNumber, `the Time '${fields[0]}' is not finite`);
    log.time[i] = time;
    log.surge[i] = parseValue(fields[1], lineNumber, 'Surge');
    log.sway[i] = parseValue(fields[2], lineNumber, 'Sway');
    log.heave[i] = parseValue(fields[3], lineNumber, 'Heave');
  }
  return log;
}

// Duration, rate, gaps, extremes with their times, and how many values were not finite.
export function computeFigures(log) {
  const readings = log.time.length;
  const figures = {
    readings,
    duration: readings > 1 ? log.time[readings - 1] - log.time[0] : 0,
    meanRate: null,
    gaps: [],
    axes: {},
    peakHorizontal: null,
  };
  if (figures.duration > 0) figures.meanRate = (readings - 1) / figures.duration;

  for (let i = 1; i < readings; i++) {
    if (isGap(log.time[i - 1], log.time[i])) {
      const step = log.time[i] - log.time[i - 1];
      figures.gaps.push({
        from: log.time[i - 1],
        to: log.time[i],
        // Ticks that never arrived; negative when the clock went back (the source restarted).
        missing: Math.round(step / TICK_SECONDS) - 1,
      });
    }
  }

  for (const axis of AXES) {
    const values = log[axis];
    const extremes = { min: null, minTime: null, max: null, maxTime: null, nonFinite: 0 };
    for (let i = 0; i < readings; i++) {
      const value = values[i];
      if (!Number.isFinite(value)) {
        extremes.nonFinite++;
        continue;
      }
      if (extremes.min === null || value < extremes.min) {
        extremes.min = value;
        extremes.minTime = log.time[i];
      }
      if (extremes.max === null || value > extremes.max) {
        extremes.max = value;
        extremes.maxTime = log.time[i];
      }
    }
    figures.axes[axis] = extremes;
  }

  for (let i = 0; i < readings; i++) {
    const horizontal = Math.hypot(log.surge[i], log.sway[i]);
    if (!Number.isFinite(horizontal)) continue;
    if (figures.peakHorizontal === null || horizontal > figures.peakHorizontal.value)
      figures.peakHorizontal = { value: horizontal, time: log.time[i] };
  }
  return figures;
}
