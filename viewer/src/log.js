// Reading a tolvex.csv into columns, as its bytes come. No DOM: runs in Node, in a worker and in
// the page.

export const HEADER = 'Time,Surge,Sway,Heave';
export const AXES = ['surge', 'sway', 'heave'];
export const COLUMNS = ['time', ...AXES];
// One tick of the sender's counter: tolvex logs tick / TICKS_PER_SECOND (src/telemetry_packet.h).
export const TICK_SECONDS = 1 / 50;
// The latest time tolvex can write: the largest tick, 2³² − 1, over 50.
export const LATEST_TIME = 85899345.9;
export const CUT_LAST_LINE_NOTE =
  'the last line is incomplete: the log was cut, e.g. by a crash, and that row is left out';

// Times are written with six decimals: consecutive ticks are 0.02 s apart to well within this.
const TIME_TOLERANCE = 1e-4;
const TITLES = ['Time', 'Surge', 'Sway', 'Heave'];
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

// The one number reader. At bytes[i]: a plain decimal (optional sign, digits, optional point and
// digits), or nan, inf, -inf. Returns the byte after it and leaves its value in `number.value`;
// -1 where there is none, or its digits are beyond what a double holds. Anything after it is the
// caller's to check.
const number = { value: 0 };

function readNumber(bytes, i) {
  const start = i;
  let b = bytes[i];
  const negative = b === MINUS;
  if (negative || b === PLUS) b = bytes[++i];
  let mantissa = 0, digits = 0, decimals = 0;
  while (b >= ZERO && b <= NINE) {
    mantissa = mantissa * 10 + (b - ZERO);
    digits++;
    b = bytes[++i];
  }
  if (digits === 0) return readWord(bytes, start);
  if (b === POINT) {
    b = bytes[++i];
    while (b >= ZERO && b <= NINE) {
      mantissa = mantissa * 10 + (b - ZERO);
      decimals++;
      b = bytes[++i];
    }
    if (decimals === 0) return -1;
  }
  if (digits + decimals <= 15) {
    // Both exact, one rounding: the correctly rounded value.
    const value = decimals === 0 ? mantissa : mantissa / POW10[decimals];
    number.value = negative ? -value : value;
    return i;
  }
  // Longer numbers take the language's own correctly rounded conversion; digits beyond the
  // largest double are refused rather than read as inf.
  const value = Number(latin1.decode(bytes.subarray(start, i)));
  if (!Number.isFinite(value)) return -1;
  number.value = value;
  return i;
}

function readWord(bytes, i) {
  if (bytes[i] === 110 && bytes[i + 1] === 97 && bytes[i + 2] === 110) return (number.value = NaN), i + 3;
  if (bytes[i] === 105 && bytes[i + 1] === 110 && bytes[i + 2] === 102) return (number.value = Infinity), i + 3;
  if (bytes[i] === MINUS && bytes[i + 1] === 105 && bytes[i + 2] === 110 && bytes[i + 3] === 102)
    return (number.value = -Infinity), i + 4;
  return -1;
}

// One row from bytes[start], as tolvex writes it, into the columns at `row`. Returns where its
// line feed is, or -1 for anything else (a row not ended yet, or a fault, which `fault` words).
function readRow(bytes, start, columns, row) {
  let i = start;
  for (let f = 0; f < 4; f++) {
    i = readNumber(bytes, i);
    if (i < 0) return -1;
    columns[f][row] = number.value;
    if (f < 3) {
      if (bytes[i] !== COMMA) return -1;
      i++;
    }
  }
  // A tick over 50: never negative, never past the largest tick's.
  const time = columns[0][row];
  if (!(time >= 0 && time <= LATEST_TIME)) return -1;
  if (bytes[i] === CR) i++;
  return bytes[i] === LF ? i : -1;
}

// What is wrong with the row on bytes start..end (its line end left out), that readRow refused.
function fault(bytes, start, end, lineNumber) {
  let fieldStart = start, fields = 1;
  for (let f = 0; f < 4; f++) {
    let fieldEnd = bytes.indexOf(COMMA, fieldStart);
    if (fieldEnd < 0 || fieldEnd > end) fieldEnd = end;
    const at = readNumber(bytes, fieldStart);
    const text = shown(bytes, fieldStart, fieldEnd, 40);
    if (at !== fieldEnd) {
      const digits = /^[+-]?\d+(\.\d+)?$/.test(latin1.decode(bytes.subarray(fieldStart, fieldEnd)));
      return `'${text}' in the ${TITLES[f]} column is ${digits ? 'beyond the largest number that can be read' : 'not a number'}`;
    }
    if (f === 0 && !Number.isFinite(number.value)) return `the Time '${text}' is not finite`;
    if (f === 0 && number.value < 0) return `the Time '${text}' is negative, which tolvex never writes`;
    if (f === 0 && number.value > LATEST_TIME)
      return `the Time '${text}' is beyond the latest tolvex writes (${LATEST_TIME.toFixed(6)})`;
    if (fieldEnd === end) break;
    fields++;
    fieldStart = fieldEnd + 1;
  }
  for (let i = fieldStart; i < end; i++) if (bytes[i] === COMMA) fields++;
  return `expected 4 values separated by commas, found ${fields}`;
}

// Reads a log in pieces as they come (a file read in chunks, or a log that grows while it is
// followed): push() takes bytes, rows are ready as soon as their line end has arrived. The
// columns have room to spare: rows says how many hold rows.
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

  // A last line without its line end is a row cut short, even if what is left of it still
  // reads as four numbers.
  get cutLastLine() {
    return this.lineNumber > 0 && this.carry.length > 0;
  }

  grow(needed) {
    if (needed <= this.time.length) return;
    const capacity = Math.max(needed, Math.ceil(this.time.length * 1.5));
    for (const key of COLUMNS) {
      const bigger = new Float64Array(capacity);
      bigger.set(this[key].subarray(0, this.rows));
      this[key] = bigger;
    }
  }

  // A line the quick way did not take: the header, an empty line, a row that needs more room,
  // or a fault.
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
    this.grow(this.rows + 1);
    if (readRow(bytes, start, [this.time, this.surge, this.sway, this.heave], this.rows) < 0)
      throw new LogError(lineNumber, fault(bytes, start, end, lineNumber));
    this.rows++;
  }

  push(chunk) {
    let bytes = chunk;
    if (this.carry.length > 0) {
      bytes = new Uint8Array(this.carry.length + chunk.length);
      bytes.set(this.carry);
      bytes.set(chunk, this.carry.length);
    }
    // Rows go straight into the columns; a line readRow does not take goes to line(), which
    // may grow the columns or find the log at fault. readRow stops at the first byte it does
    // not expect, so it never reads past the last line feed; beyond it, a line that has not
    // ended yet waits for the next piece.
    let start = 0, rows = this.rows, lineNumber = this.lineNumber;
    let columns = [this.time, this.surge, this.sway, this.heave];
    let quick = lineNumber > 0 && this.emptyLine === 0;
    const lastLf = bytes.lastIndexOf(LF);
    while (start <= lastLf) {
      let lf = quick && rows < columns[0].length ? readRow(bytes, start, columns, rows) : -1;
      if (lf >= 0) {
        rows++;
        lineNumber++;
      } else {
        lf = bytes.indexOf(LF, start);
        this.rows = rows;
        this.lineNumber = lineNumber;
        this.line(bytes, start, lf);
        ({ rows, lineNumber } = this);
        columns = [this.time, this.surge, this.sway, this.heave];
        quick = this.emptyLine === 0;
      }
      start = lf + 1;
    }
    this.rows = rows;
    this.lineNumber = lineNumber;
    this.bytesPushed += chunk.length;
    this.carry = bytes.slice(start);
  }

  // The log read so far, its columns cut to its rows. A header alone without its line end is
  // the log of a run that was started and nothing more.
  finish() {
    if (this.lineNumber === 0) {
      if (this.carry.length === 0) throw new LogError(0, 'the file is empty, not a tolvex log');
      this.line(this.carry, 0, this.carry.length);
      this.carry = new Uint8Array(0);
    }
    const log = { rows: this.rows, cutLastLine: this.cutLastLine };
    for (const key of COLUMNS) log[key] = this[key].subarray(0, this.rows);
    return log;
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

// Whether bytes begin with the header line: a log written from its start.
export function startsWithHeader(bytes) {
  let k = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  for (const b of HEADER_BYTES) if (bytes[k++] !== b) return false;
  return bytes[k] === CR || bytes[k] === LF;
}

// Where lines begin in a file: the byte after its n-th line feed, for each n of `feeds` (in
// order); -1 for those it does not have. Row i of a log is the line after its (i + 1)-th.
export async function lineStarts(file, feeds, piece = 32 << 20) {
  const at = feeds.map(() => -1);
  let k = 0, seen = 0;
  for (let start = 0; start < file.size && k < feeds.length; start += piece) {
    const bytes = new Uint8Array(await file.slice(start, start + piece).arrayBuffer());
    for (let lf = bytes.indexOf(LF); lf >= 0 && k < feeds.length; lf = bytes.indexOf(LF, lf + 1)) {
      seen++;
      while (k < feeds.length && feeds[k] === seen) at[k++] = start + lf + 1;
    }
  }
  return at;
}
