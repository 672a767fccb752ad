// Opening a log and following one as tolvex writes it: one read at a time, only the new bytes
// read, their rows added to what is there.
import { setSecond } from './compare.js';
import { notes } from './figures-table.js';
import { COLUMNS, LogParser, startsWithHeader } from './log.js';
import {
  $, clearRuns, hideMessage, originOf, setView, showMessage, showRuns, state,
} from './page.js';
import { chartX, newRun } from './run.js';
import { PIECE, readRun, takeRows } from './read-log.js';

const FOLLOW_EVERY = 500; // ms from the start of one read of a followed log to the next
const FOLLOW_WINDOW = 60; // s of a followed log shown until the user zooms
const TAIL = 64; // bytes before where a followed log was read to, that must not change

export async function open(file, { follow = null } = {}) {
  if (!file) return;
  stopFollowing();
  clearRuns();
  document.body.dataset.state = 'loading';
  $('file-name').textContent = file.name;
  try {
    const run = await readRun(file);
    if (run.layout.rows === 0) showMessage(`${file.name} holds no readings, only its header.`, 'note');
    else {
      state.runs = [run];
      showRuns();
      const note = notes(run);
      if (note) showMessage(note, 'note');
    }
    if (follow) await startFollowing(follow, run, file);
    document.body.dataset.state = 'shown';
  } catch (error) {
    clearRuns();
    showMessage(`${file.name} cannot be shown: ${error.message}.`, 'error');
    document.body.dataset.state = 'failed';
  }
}

// --- following -------------------------------------------------------------------------------

// Following: the log is read again, each read starting once the one before has ended, and the
// rows that came are added. Only where the browser can re-read a file it was given (the File
// System Access API).
export async function follow() {
  if (!('showOpenFilePicker' in window)) {
    showMessage('This browser cannot read a file again by itself: pick the log again (above) to see the rows added since.', 'note');
    return;
  }
  let handle;
  try {
    [handle] = await window.showOpenFilePicker({ types: [{ description: 'tolvex log', accept: { 'text/csv': ['.csv'] } }] });
  } catch {
    return; // the user closed the picker
  }
  await open(await handle.getFile(), { follow: handle });
}

async function startFollowing(handle, run, file) {
  const pushed = run.log.bytesPushed;
  const f = { handle, run, name: file.name, tail: await bytesOf(file, Math.max(0, pushed - TAIL), pushed) };
  run.file = () => handle.getFile();
  state.following = f;
  $('follow').textContent = 'Stop following';
  $('following').hidden = false;
  followOn(f);
}

export function stopFollowing() {
  if (!state.following) return;
  state.following = null;
  $('follow').textContent = 'Follow a running log…';
  $('following').hidden = true;
}

async function followOn(f) {
  while (state.following === f) {
    const started = performance.now();
    try {
      await readMore(f);
    } catch (error) {
      // A file changed while it was being read: read it again next time.
      if (error.name !== 'NotReadableError') {
        if (state.following === f) {
          stopFollowing();
          showMessage(`Following stopped: ${error.message}.`, 'error');
        }
        return;
      }
    }
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, FOLLOW_EVERY - (performance.now() - started))));
  }
}

async function bytesOf(file, start, end) {
  return new Uint8Array(await file.slice(start, end).arrayBuffer());
}

const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

// One read of a followed log: the new bytes, if the log has only grown; the log from its start
// if it was written anew (tolvex started again).
async function readMore(f) {
  const file = await f.handle.getFile();
  if (state.following !== f) return;
  const parser = f.run.log, pushed = parser.bytesPushed;
  if (file.size >= pushed) {
    const bytes = await bytesOf(file, pushed - f.tail.length, Math.min(file.size, pushed + PIECE));
    if (state.following !== f) return;
    if (same(bytes.subarray(0, f.tail.length), f.tail)) {
      if (bytes.length === f.tail.length) return;
      parser.push(bytes.subarray(f.tail.length));
      f.tail = bytes.slice(Math.max(0, bytes.length - TAIL));
      await rowsCame(f);
      return;
    }
  }
  await startedAgain(f, file);
}

async function rowsCame(f) {
  const { run } = f;
  await takeRows(run);
  if (state.following !== f || run.layout.rows === 0) return;
  if (state.runs.length === 0 || originOf(state.runs[0]).run !== run) {
    // The first rows of a log that was empty, or of one that started again.
    const previous = f.previous;
    state.runs = [run];
    showRuns();
    if (previous) setSecond(previous);
    if (!previous) hideMessage();
  }
  // The followed run's last minute, unless the user has zoomed: not the end of a longer run
  // before it, kept beside it to compare.
  const first = chartX(run, 0), last = chartX(run, run.layout.rows - 1);
  if (state.userZoomed) setView(...state.view);
  else setView(Math.max(first, last - FOLLOW_WINDOW), last);
  document.body.dataset.rows = String(run.layout.rows);
}

// The log is shorter than before, or what was read of it has changed: tolvex started again and
// wrote it anew from its header, or something cut it short.
async function startedAgain(f, file) {
  const head = await bytesOf(file, 0, Math.min(file.size, PIECE));
  if (state.following !== f) return;
  if (!startsWithHeader(head)) {
    if (file.size < 32) return; // emptied and not written yet: tolvex is starting; look again
    throw new Error(`the log became shorter (${file.size.toLocaleString('en')} bytes, was ${f.run.log.bytesPushed.toLocaleString('en')}) and does not begin with a header: it was cut, not started again`);
  }
  const old = f.run;
  const fresh = newRun(new LogParser(), f.name);
  fresh.log.push(head);
  if (cutFrom(old, fresh)) {
    throw new Error(`the log became shorter (${fresh.log.rows.toLocaleString('en')} readings, was ${old.layout.rows.toLocaleString('en')}) without starting again: rows were cut from its end`);
  }
  fresh.file = () => f.handle.getFile();
  old.file = null; // written over: its rows are no longer in the file
  f.run = fresh;
  f.tail = head.slice(Math.max(0, head.length - TAIL));
  if (old.layout.rows > 0) f.previous = old;
  const kept = old.layout.rows > 0 ? ` The previous run (${old.layout.rows.toLocaleString('en')} readings) is kept as the second run, to compare.` : '';
  showMessage(`The log started again (tolvex was started anew): following the new run.${kept}`, 'note');
  old.name = `${old.name}, the run before`;
  await rowsCame(f);
}

// Whether the fresh read of a log holds rows that are all the old run's first rows: the old log
// cut short, not a new one.
function cutFrom(old, fresh) {
  const rows = fresh.log.rows;
  if (rows === 0 || rows >= old.layout.rows) return false;
  for (const key of COLUMNS)
    for (const i of [0, rows - 1]) if (!Object.is(old.log[key][i], fresh.log[key][i])) return false;
  return true;
}
