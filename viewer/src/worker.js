// Reads a log off the page's thread, as the file's bytes arrive, and hands back its columns.
import { LogParser } from './log.js';

const PROGRESS_STEPS = 50;

self.onmessage = async ({ data: { file } }) => {
  try {
    const parser = new LogParser(Math.max(1024, Math.ceil(file.size / 36)));
    const reader = file.stream().getReader();
    let done = 0, reported = 0;
    for (;;) {
      const { value, done: end } = await reader.read();
      if (end) break;
      parser.push(value);
      done += value.length;
      if (done - reported >= file.size / PROGRESS_STEPS) {
        reported = done;
        self.postMessage({ progress: done / file.size });
      }
    }
    parser.finish(); // a log that is not one fails here too
    const { time, surge, sway, heave } = parser;
    self.postMessage({ parser: parser.state() }, [time.buffer, surge.buffer, sway.buffer, heave.buffer]);
  } catch (error) {
    self.postMessage({ error: { message: error.message, line: error.line ?? 0 } });
  }
};
