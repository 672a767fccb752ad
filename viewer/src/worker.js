// Work done off the page's thread. Each job takes the message's fields and a way to report its
// progress, and gives back its result and what of it to transfer; a new job is one more entry.
import { analyseLaps } from './analysis/analyse-laps.js';
import { findLaps } from './laps/find-laps.js';
import { lineStarts, parserFor, readInto } from './log.js';
import { spreadOf } from './spread.js';

const PROGRESS_STEPS = 50;

const jobs = {
  // Reads bytes start..end of a file; `rowsOnly` for a later part, which has no header (its
  // line numbers then count from its own start); its columns with room for the rows of `room`
  // bytes, where the rows of later parts are to join them.
  async read({ file, start, end, rowsOnly, room = end - start }, progress) {
    const parser = parserFor(room);
    if (rowsOnly) parser.lineNumber = 1;
    let reported = 0;
    await readInto(parser, file, start, end, (done) => {
      if (done - reported < (end - start) / PROGRESS_STEPS) return;
      progress((done - reported) / (end - start));
      reported = done;
    });
    if (!rowsOnly) parser.finish(); // a log that is not one fails here too
    const { time, surge, sway, heave } = parser;
    return [parser.state(), [time.buffer, surge.buffer, sway.buffer, heave.buffer]];
  },
  // Where lines begin in a file (see lineStarts).
  async lineStarts({ file, feeds }) {
    return [await lineStarts(file, feeds), []];
  },
  // The laps of a run's rows: its time, surge and sway, and where its stretches start.
  async laps({ time, surge, sway, starts }) {
    return [findLaps({ time, surge, sway }, starts), []];
  },
  // How the readings of some rows spread (see spread.js).
  async spread({ surge, sway, heave }) {
    return [spreadOf({ surge, sway, heave }), []];
  },
  // Each lap held against a reference lap: delta-time, sectors, corners (see analyse-laps.js).
  async analyse({ time, surge, sway, laps, reference, splits, params }) {
    const result = analyseLaps({ time, surge, sway }, laps, { reference, splits }, params);
    return [result, result.laps.flatMap((l) => [l.path.ref.buffer, l.path.lap.buffer, l.delta.buffer])];
  },
};

self.onmessage = async ({ data: { job, ...task } }) => {
  try {
    const [result, transfer] = await jobs[job](task, (progress) => self.postMessage({ progress }));
    self.postMessage({ result }, transfer);
  } catch (error) {
    self.postMessage({ error: { message: error.message, line: error.line ?? 0 } });
  }
};
