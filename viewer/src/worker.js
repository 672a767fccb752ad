// Reads a log off the page's thread, as the file's bytes arrive, and hands back its columns.
import { LogParser } from './log.js';

const PROGRESS_STEPS = 50;
const PIECE = 32 << 20; // bytes read at a time

// Reads bytes start..end of the file; `rowsOnly` for a later part, which has no header (its
// line numbers then count from its own start).
self.onmessage = async ({ data: { file, start, end, rowsOnly } }) => {
  try {
    const parser = new LogParser(Math.max(1024, Math.ceil((end - start) / 36)));
    if (rowsOnly) parser.lineNumber = 1;
    const read = (at) => file.slice(at, Math.min(end, at + PIECE)).arrayBuffer();
    let done = start, reported = start;
    let next = read(done); // the next piece is read while this one is parsed
    while (done < end) {
      const value = new Uint8Array(await next);
      if (done + value.length < end) next = read(done + value.length);
      parser.push(value);
      done += value.length;
      if (done - reported >= (end - start) / PROGRESS_STEPS) {
        self.postMessage({ progress: (done - reported) / (end - start) });
        reported = done;
      }
    }
    if (!rowsOnly) parser.finish(); // a log that is not one fails here too
    const { time, surge, sway, heave } = parser;
    self.postMessage({ parser: parser.state() }, [time.buffer, surge.buffer, sway.buffer, heave.buffer]);
  } catch (error) {
    self.postMessage({ error: { message: error.message, line: error.line ?? 0 } });
  }
};
