// Reading a tolvex.csv and the figures of a run. No DOM: runs in Node, in a worker and in the page.

export const HEADER = 'Time,Surge,Sway,Heave';
export const AXES = ['surge', 'sway', 'heave'];
// One tick of the sender's counter: tolvex logs tick / TICKS_PER_SECOND (src/telemetry_packet.h).
export const TICK_SECONDS = 1 / 50;
export const CUT_LAST_LINE_NOTE =
  'the last line is incomplete: the log was cut, e.g. by a crash, and that row is left out';

// Times are written with six decimals: consecutive ticks are 0.02 s apart to well within this.
const TIME_TOLERANCE = 1e-4;
const COLUMNS = ['Time', 'Surge', 'Sway', 'Heave'];
const COMMA = 44, MINUS = 45, PLUS = 43, POINT = 46, ZERO = 48, NINE = 57, CR = 13, LF = 10;
const POW10 = Array.from({ length: 23 }, (_, i) => 10 ** i); // exact up to 1e22
const HEADER_BYTES = new TextEncoder().encode(HEADER);
const latin1 = new TextDecoder('latin1');

export class LogError extends Error {
  constructor(line, message) {
    super(line > 0 ? `line ${line}: ${message}` : message);
    this.line = line;
  }
}

// Whether two consecutive times are more than one tick apart within a stretch.
export function isGap(earlier, later) {
  return later - earlier > TICK_SECONDS + TIME_TOLERANCE;
}

// Whether the time went back: the source started again, and a new stretch begins.
export function isRestart(earlier, later) {
  return later - earlier < -TIME_TOLERANCE;
}

function shown(bytes, start, end, limit) {
  const text = latin1.decode(bytes.subarray(start, Math.min(end, start + limit + 1)));
  return text.length > limit ? `${text.slice(0, limit)}…` : text;
}

// One field: a plain decimal (optional sign, digits, optional point and digits), or nan, inf,
// -inf. Anything else (0x1F, 1e5, spaces) is refused.
function parseField(bytes, start, end, lineNumber, column) {
  let i = start, negative = false;
  if (bytes[i] === MINUS || bytes[i] === PLUS) negative = bytes[i++] === MINUS;
  let mantissa = 0, digits = 0, decimals = 0, point = false, ok = i < end;
  for (; i < end; i++) {
    const b = bytes[i];
    if (b >= ZERO && b <= NINE) {
      mantissa = mantissa * 10 + (b - ZERO);
      digits++;
      if (point) decimals++;
    } else if (b === POINT && !point && digits > 0) {
      point = true;
    } else {
      ok = false;
      break;
    }
  }
  if (ok && digits > 0 && !(point && decimals === 0)) {
    // Both exact, one rounding: the correctly rounded value. Longer numbers take the slow road.
    if (digits <= 15 && decimals < POW10.length) {
      const value = decimals === 0 ? mantissa : mantissa / POW10[decimals];
      return negative ? -value : value;
    }
    return Number(latin1.decode(bytes.subarray(start, end)));
  }
  const length = end - start;
  if (length === 3 && bytes[start] === 110 && bytes[start + 1] === 97 && bytes[start + 2] === 110) return NaN;
  if (length === 3 && bytes[start] === 105 && bytes[start + 1] === 110 && bytes[start + 2] === 102) return Infinity;
  if (length === 4 && bytes[start] === MINUS && bytes[start + 1] === 105 && bytes[start + 2] === 110 && bytes[start + 3] === 102)
    return -Infinity;
  throw new LogError(lineNumber, `'${shown(bytes, start, end, 40)}' in the ${column} column is not a number`);
}

// The common row, as tolvex writes it (four plain decimals of at most 15 digits), read in one
// pass from `start`; returns where its line feed is, or -1 for anything else, which goes the
// careful way (that also words what is wrong).
function fastRow(bytes, start, out) {
  let i = start;
  for (let f = 0; f < 4; f++) {
    let b = bytes[i];
    const negative = b === MINUS;
    if (negative) b = bytes[++i];
    let mantissa = 0, digits = 0, decimals = 0;
    while (b >= ZERO && b <= NINE) {
      mantissa = mantissa * 10 + (b - ZERO);
      digits++;
      b = bytes[++i];
    }
    if (digits === 0) return -1;
    if (b === POINT) {
      b = bytes[++i];
      while (b >= ZERO && b <= NINE) {
        mantissa = mantissa * 10 + (b - ZERO);
        decimals++;
        b = bytes[++i];
      }
      if (decimals === 0) return -1;
    }
    if (digits + decimals > 15) return -1;
    const value = decimals === 0 ? mantissa : mantissa / POW10[decimals];
    out[f] = negative ? -value : value;
    if (f < 3) {
      if (b !== COMMA) return -1;
      i++;
    }
  }
  if (bytes[i] === CR) i++;
  return bytes[i] === LF ? i : -1;
}

// Reads a log in pieces as they come (a file read in chunks, or a log that grows while it is
// followed): push() takes bytes, rows are ready as soon as their line end has arrived.
export class LogParser {
  constructor(capacity = 1024) {
    this.rows = 0;
    this.time = new Float64Array(capacity);
    this.surge = new Float64Array(capacity);
    this.sway = new Float64Array(capacity);
    this.heave = new Float64Array(capacity);
    this.lineNumber = 0; // of the last whole line read
    this.bytesPushed = 0; // where the next bytes of a growing file start
    this.carry = new Uint8Array(0); // the start of a line whose end has not come yet
    this.emptyLine = 0; // an empty line seen: fine only if nothing follows it
  }

  // What a parser carries, to go on in another thread (a worker reads a log, the page follows it).
  state() {
    const { rows, time, surge, sway, heave, lineNumber, bytesPushed, carry, emptyLine } = this;
    return { rows, time, surge, sway, heave, lineNumber, bytesPushed, carry, emptyLine };
  }

  static from(state) {
    return Object.assign(new LogParser(0), state);
  }

  grow(needed) {
    if (needed <= this.time.length) return;
    const capacity = Math.max(needed, Math.ceil(this.time.length * 1.5));
    for (const key of ['time', 'surge', 'sway', 'heave']) {
      const bigger = new Float64Array(capacity);
      bigger.set(this[key].subarray(0, this.rows));
      this[key] = bigger;
    }
  }

  line(bytes, start, end) {
    const lineNumber = ++this.lineNumber;
    if (end > start && bytes[end - 1] === CR) end--;
    if (end === start) {
      if (lineNumber === 1) throw new LogError(1, `not a tolvex log: the first line is empty, expected '${HEADER}'`);
      this.emptyLine ||= lineNumber;
      return;
    }
    if (this.emptyLine) throw new LogError(this.emptyLine, 'an empty line among the rows');
    if (lineNumber === 1) {
      if (bytes[start] === 0xef && bytes[start + 1] === 0xbb && bytes[start + 2] === 0xbf) start += 3;
      let header = end - start === HEADER_BYTES.length;
      for (let k = 0; header && k < HEADER_BYTES.length; k++) header = bytes[start + k] === HEADER_BYTES[k];
      if (!header)
        throw new LogError(1, `not a tolvex log: the header is '${shown(bytes, start, end, 60)}', expected '${HEADER}'`);
      return;
    }
    const row = this.rows;
    if (row >= this.time.length) this.grow(row + 1);
    let fieldStart = start, field = 0;
    for (let i = start; i <= end; i++) {
      if (i < end && bytes[i] !== COMMA) continue;
      if (field === 4) {
        field++;
        break;
      }
      const value = parseField(bytes, fieldStart, i, lineNumber, COLUMNS[field]);
      if (field === 0) {
        if (!Number.isFinite(value))
          throw new LogError(lineNumber, `the Time '${shown(bytes, fieldStart, i, 40)}' is not finite`);
        this.time[row] = value;
      } else this[AXES[field - 1]][row] = value;
      field++;
      fieldStart = i + 1;
    }
    if (field !== 4) {
      let found = 1;
      for (let i = start; i < end; i++) if (bytes[i] === COMMA) found++;
      throw new LogError(lineNumber, `expected 4 values separated by commas, found ${found}`);
    }
    this.rows = row + 1;
  }

  push(chunk) {
    let bytes = chunk;
    if (this.carry.length > 0) {
      bytes = new Uint8Array(this.carry.length + chunk.length);
      bytes.set(this.carry);
      bytes.set(chunk, this.carry.length);
    }
    // The rows go straight into the columns; a line the quick reader does not take goes to
    // line(), which may grow the columns or find the log at fault.
    let start = 0, rows = this.rows, lineNumber = this.lineNumber;
    let { time, surge, sway, heave } = this;
    let quick = lineNumber > 0 && this.emptyLine === 0;
    const row = new Float64Array(4);
    // The quick reader stops at the first byte it does not expect, so it never reads past the
    // last line feed; beyond it, a line that has not ended yet waits for the next piece.
    const lastLf = bytes.lastIndexOf(LF);
    for (;;) {
      let lf = quick && rows < time.length && start <= lastLf ? fastRow(bytes, start, row) : -1;
      if (lf >= 0) {
        time[rows] = row[0];
        surge[rows] = row[1];
        sway[rows] = row[2];
        heave[rows] = row[3];
        rows++;
        lineNumber++;
      } else {
        lf = bytes.indexOf(LF, start);
        if (lf === -1) break;
        this.rows = rows;
        this.lineNumber = lineNumber;
        this.line(bytes, start, lf);
        ({ rows, lineNumber, time, surge, sway, heave } = this);
        quick = this.emptyLine === 0;
      }
      start = lf + 1;
    }
    this.rows = rows;
    this.lineNumber = lineNumber;
    this.bytesPushed += chunk.length;
    this.carry = bytes.slice(start);
  }

  // The log read so far. A last line without its line end is a row cut short, even if what is
  // left of it still reads as four numbers: it is left out, and cutLastLine says so.
  finish() {
    if (this.lineNumber === 0) {
      if (this.carry.length === 0) throw new LogError(0, 'the file is empty, not a tolvex log');
      // The header alone, without its line end: the log of a run that was started and nothing more.
      this.line(this.carry, 0, this.carry.length);
      this.carry = new Uint8Array(0);
    }
    return {
      rows: this.rows,
      time: this.time.subarray(0, this.rows),
      surge: this.surge.subarray(0, this.rows),
      sway: this.sway.subarray(0, this.rows),
      heave: this.heave.subarray(0, this.rows),
      cutLastLine: this.carry.length > 0,
    };
  }
}

// A parser with room for the rows that many bytes of a log hold, about.
export function parserFor(bytes) {
  return new LogParser(Math.max(16, Math.ceil(bytes / 36)));
}

// Reads bytes start..end of a file into the parser a piece at a time, the next piece read while
// this one is parsed; onPiece(bytes read so far) after each piece.
export async function readInto(parser, file, start, end, onPiece, piece = 32 << 20) {
  const read = (at) => file.slice(at, Math.min(end, at + piece)).arrayBuffer();
  let done = start;
  let next = read(done);
  while (done < end) {
    const value = new Uint8Array(await next);
    if (done + value.length < end) next = read(done + value.length);
    parser.push(value);
    done += value.length;
    await onPiece(done - start);
  }
}

// The whole of a log given as text or bytes.
export function parseLog(input) {
  const bytes = typeof input === 'string' ? new TextEncoder().encode(input) : input;
  const parser = parserFor(bytes.length);
  parser.push(bytes);
  return parser.finish();
}

// --- the run's shape: stretches (the source restarted) and gaps --------------------------------

// Where each stretch begins, and each row's place on one time line that lays the stretches one
// after another with a clear space at each restart: x[i].
export function layOut(log) {
  const starts = [0];
  for (let i = 1; i < log.rows; i++) if (isRestart(log.time[i - 1], log.time[i])) starts.push(i);
  const x = new Float64Array(log.rows);
  const offsets = [];
  let total = 0;
  for (let s = 0; s < starts.length; s++) {
    const from = starts[s], to = s + 1 < starts.length ? starts[s + 1] : log.rows;
    total += log.rows > 0 ? log.time[to - 1] - log.time[from] : 0;
  }
  const space = Math.max(1, total * 0.01); // s between stretches: seen at any zoom of the whole
  let at = log.rows > 0 ? log.time[0] : 0; // the first stretch keeps the source's own times
  for (let s = 0; s < starts.length; s++) {
    const from = starts[s], to = s + 1 < starts.length ? starts[s + 1] : log.rows;
    if (from >= log.rows) break;
    const offset = at - log.time[from];
    offsets.push(offset);
    for (let i = from; i < to; i++) x[i] = log.time[i] + offset;
    at = x[to - 1] + space;
  }
  return { starts, x, offsets, space };
}

// Which stretch row i is in (0 for the first).
export function stretchOf(starts, i) {
  let lo = 0, hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= i) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// First index whose value is at least v in a sorted array.
export function lowerBound(values, v, from = 0, to = values.length) {
  let lo = from, hi = to;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (values[mid] < v) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// --- figures -----------------------------------------------------------------------------------

// The figures of rows from..to - 1 (all by default): every row counts, none is skipped.
// Duration adds up the stretches; extremes, gaps and the peak say which stretch they are in.
export function computeFigures(log, layout = layOut(log), from = 0, to = log.rows) {
  const { starts } = layout;
  const readings = Math.max(0, to - from);
  const figures = {
    readings,
    stretches: 0,
    duration: 0,
    meanRate: null,
    gaps: [],
    restarts: [],
    axes: {},
    peakHorizontal: null,
    overOneG: null,
  };
  if (readings === 0) {
    for (const axis of AXES) figures.axes[axis] = { min: null, max: null, mean: null, rms: null, nonFinite: 0 };
    return figures;
  }
  let stretch = stretchOf(starts, from);
  let stretchFirst = from;
  figures.stretches = 1;
  for (let i = from + 1; i <= to; i++) {
    const restart = i < to && stretch + 1 < starts.length && starts[stretch + 1] === i;
    if (i === to || restart) {
      figures.duration += log.time[i - 1] - log.time[stretchFirst];
      if (restart) {
        figures.restarts.push({ from: log.time[i - 1], to: log.time[i], stretch: stretch + 2, row: i });
        stretch++;
        stretchFirst = i;
        figures.stretches++;
      }
      continue;
    }
    if (isGap(log.time[i - 1], log.time[i]))
      figures.gaps.push({
        from: log.time[i - 1],
        to: log.time[i],
        missing: Math.round((log.time[i] - log.time[i - 1]) / TICK_SECONDS) - 1,
        stretch: stretch + 1,
        row: i,
      });
  }
  if (figures.duration > 0) figures.meanRate = (readings - figures.stretches) / figures.duration;

  const where = (i) => ({ time: log.time[i], stretch: stretchOf(starts, i) + 1 });
  // One pass over the rows for every figure: a 24-hour log has millions of them.
  const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
  const loAt = [-1, -1, -1], hiAt = [-1, -1, -1], sum = [0, 0, 0], squares = [0, 0, 0], finite = [0, 0, 0];
  const columns = [log.surge, log.sway, log.heave];
  let peak = -1, peakAt = -1, horizontalFinite = 0, over = 0;
  for (let i = from; i < to; i++) {
    for (let a = 0; a < 3; a++) {
      const v = columns[a][i];
      if (v - v !== 0) continue; // nan or ±inf
      finite[a]++;
      sum[a] += v;
      squares[a] += v * v;
      if (v < lo[a]) (lo[a] = v), (loAt[a] = i);
      if (v > hi[a]) (hi[a] = v), (hiAt[a] = i);
    }
    const s = log.surge[i], w = log.sway[i];
    if (s - s !== 0 || w - w !== 0) continue;
    let h = Math.sqrt(s * s + w * w);
    if (h === Infinity) h = Math.hypot(s, w); // the squares overflowed; the magnitude did not
    horizontalFinite++;
    if (h > 1) over++;
    if (h > peak) (peak = h), (peakAt = i);
  }
  AXES.forEach((axis, a) => {
    figures.axes[axis] = finite[a] === 0
      ? { min: null, max: null, mean: null, rms: null, nonFinite: readings }
      : {
          min: lo[a], max: hi[a],
          minTime: log.time[loAt[a]], minStretch: where(loAt[a]).stretch,
          maxTime: log.time[hiAt[a]], maxStretch: where(hiAt[a]).stretch,
          mean: sum[a] / finite[a],
          rms: Math.sqrt(squares[a] / finite[a]),
          nonFinite: readings - finite[a],
        };
  });
  if (peakAt >= 0) figures.peakHorizontal = { value: peak, ...where(peakAt) };
  if (horizontalFinite > 0) figures.overOneG = over / horizontalFinite;
  return figures;
}

// A duration as people read it: seconds below a minute, then h:mm:ss.cc.
export function formatDuration(seconds) {
  if (seconds < 60) return `${seconds.toFixed(2)} s`;
  const centis = Math.round(seconds * 100);
  const h = Math.floor(centis / 360000), m = Math.floor(centis / 6000) % 60;
  const s = Math.floor(centis / 100) % 60, c = centis % 100;
  const two = (n) => String(n).padStart(2, '0');
  return `${h}:${two(m)}:${two(s)}.${two(c)}`;
}
