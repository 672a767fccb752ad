// Reads a log off the page's thread, as the file's bytes arrive, and hands back its columns.
import { parserFor, readInto } from './log.js';

const PROGRESS_STEPS = 50;

// Reads bytes start..end of the file; `rowsOnly` for a later part, which has no header (its
// line numbers then count from its own start).
self.onmessage = async ({ data: { file, start, end, rowsOnly } }) => {
  try {
    const parser = parserFor(end - start);
    if (rowsOnly) parser.lineNumber = 1;
    let reported = 0;
    await readInto(parser, file, start, end, (done) => {
      if (done - reported < (end - start) / PROGRESS_STEPS) return;
      self.postMessage({ progress: (done - reported) / (end - start) });
      reported = done;
    });
    if (!rowsOnly) parser.finish(); // a log that is not one fails here too
    const { time, surge, sway, heave } = parser;
    self.postMessage({ parser: parser.state() }, [time.buffer, surge.buffer, sway.buffer, heave.buffer]);
  } catch (error) {
    self.postMessage({ error: { message: error.message, line: error.line ?? 0 } });
  }
};
