// Small logs for the Node tests, as tolvex writes them, and the runs and figures the page makes of them.
import assert from 'node:assert/strict';

import { computeFigures } from '../src/figures.js';
import { LogParser } from '../src/log.js';
import { extendRun, newRun } from '../src/run.js';

export const header = 'Time,Surge,Sway,Heave';
export const log = (rows, lineEnd = '\n') => [header, ...rows].join(lineEnd) + lineEnd;
export const level = (time) => `${time.toFixed(6)},0.000000,0.000000,1.000000`;
// A log's run, every row taken in; and the figures of its rows from..to - 1.
export function runOf(text) {
  const parser = new LogParser(4);
  parser.push(new TextEncoder().encode(text));
  const run = newRun(parser, 'test.csv');
  extendRun(run);
  return run;
}
export const figuresOf = (text, from, to) => {
  const run = runOf(text);
  return computeFigures(run.log, run.layout.starts, from, to);
};
export const close = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a} is not ${b}`);
