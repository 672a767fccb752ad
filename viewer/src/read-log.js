// Reading a log file into a run, off the page's thread: a long one in two halves at once.
import { COLUMNS, LogError, LogParser, parserFor, readInto } from './log.js';
import { $, pause } from './page.js';
import { extendRun, newRun } from './run.js';
import { runJob } from './worker-client.js';

const SPLIT_ABOVE = 8 << 20; // bytes: a larger log is read in two halves at once, one per core
const ROWS_A_STEP = 500000; // rows taken in between pauses, so the page keeps answering
export const PIECE = 4 << 20; // bytes read at a time on the page's thread

// A fault a worker found, with its line number in the whole file.
function logError(reason, lineOffset) {
  return new LogError(reason.line + (reason.line > 0 ? lineOffset : 0), reason.message.replace(/^line \d+: /, ''));
}

// Reads the log off the page's thread: a long one in two halves side by side, put together
// again here as one parser, as if read in one go.
async function readInWorker(file, onProgress) {
  if (typeof Worker === 'undefined') return readHere(file, onProgress);
  let split = file.size;
  if (file.size > SPLIT_ABOVE) {
    const near = new Uint8Array(await file.slice(file.size >> 1, (file.size >> 1) + 65536).arrayBuffer());
    const lf = near.indexOf(10);
    if (lf >= 0) split = (file.size >> 1) + lf + 1;
  }
  let done = 0;
  const progress = (share) => (part) => onProgress((done += part * share));
  let parts;
  try {
    parts = await Promise.allSettled([
      runJob('read', { file, start: 0, end: split, rowsOnly: false, room: file.size }, progress(split / file.size)),
      ...(split < file.size ? [runJob('read', { file, start: split, end: file.size, rowsOnly: true }, progress(1 - split / file.size))] : []),
    ]);
  } catch {
    return readHere(file, onProgress); // where a page from the disk may not start a worker
  }
  const [first, second] = parts;
  const workerFailed = (part) => part.status === 'rejected' && !(part.reason && 'line' in part.reason);
  if (workerFailed(first) || (second && workerFailed(second))) return readHere(file, onProgress);
  if (first.status === 'rejected') throw logError(first.reason, 0);
  const a = first.value;
  if (!second) return LogParser.from(a);
  const offset = a.lineNumber - 1; // the second half's line 2 is the first half's last + 1
  if (second.status === 'rejected') throw logError(second.reason, offset);
  const b = second.value;
  if (a.emptyLine && b.rows > 0) throw new LogError(a.emptyLine, 'an empty line among the rows');
  const whole = LogParser.from({
    ...b,
    rows: a.rows + b.rows,
    lineNumber: a.lineNumber + b.lineNumber - 1,
    emptyLine: b.emptyLine ? b.emptyLine + offset : a.emptyLine,
    bytesPushed: a.bytesPushed + b.bytesPushed,
  });
  for (const key of COLUMNS) {
    let column = a[key];
    if (column.length < a.rows + b.rows) { // more rows than the first half made room for
      column = new Float64Array(a.rows + b.rows);
      column.set(a[key].subarray(0, a.rows));
    }
    for (let at = 0; at < b.rows; at += ROWS_A_STEP) { // a step at a time: the page keeps answering
      column.set(b[key].subarray(at, Math.min(b.rows, at + ROWS_A_STEP)), a.rows + at);
      await pause();
    }
    whole[key] = column;
  }
  return whole;
}

// The same on the page's thread, in smaller pieces with a pause after each.
async function readHere(file, onProgress) {
  const parser = parserFor(file.size);
  await readInto(parser, file, 0, file.size, async (done) => {
    onProgress(done / file.size);
    await pause();
  }, PIECE);
  parser.finish();
  return parser;
}

// Takes in the rows the run's log has gained, a step at a time.
export async function takeRows(run) {
  while (extendRun(run, ROWS_A_STEP)) await pause();
}

// A run read from a file, every row taken in.
export async function readRun(file) {
  showProgress(0);
  try {
    const run = newRun(await readInWorker(file, showProgress), file.name);
    run.file = async () => file; // the bytes its rows were read from, for saving a part of them
    await takeRows(run);
    return run;
  } finally {
    showProgress(null);
  }
}

function showProgress(fraction) {
  const bar = $('progress');
  bar.hidden = fraction === null;
  if (fraction !== null) bar.value = fraction;
}
