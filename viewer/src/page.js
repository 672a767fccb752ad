// What the parts of the page share: the runs shown, the time range in view, the message line,
// and the parts themselves. Each part (time chart, g-g diagram, figures, ...) says what it does
// when runs are shown, when the view moves and once it has settled; main.js registers them, in
// one list.
import { chartX } from './run.js';

export const state = {
  runs: [], // the run, and a second one to compare with
  view: null, // [min, max] of the chart's time line
  userZoomed: false,
  cursorRow: null, // of the first run, under the time chart's cursor
  following: null,
};

// The run a shown run stands for, and the first of that run's rows it starts at: a smoothed
// run stands for its readings as logged, a lap laid over another for the run it is part of.
export function originOf(run) {
  if (run.raw) return originOf(run.raw);
  if (run.partOf) {
    const { run: whole, from } = originOf(run.partOf.run);
    return { run: whole, from: from + run.partOf.from };
  }
  return { run, from: 0 };
}

// Whether a shown run is a lap laid over another.
export const isLap = (run) => Boolean((run.raw ?? run).partOf);

// Open to the browser's console, and to the page's tests.
window.tolvexViewer = state;

export const $ = (id) => document.getElementById(id);

export const AXIS_NAMES = { surge: 'Surge', sway: 'Sway', heave: 'Heave' };
// Okabe–Ito colours, told apart with any colour vision; the dashes tell the axes apart in grey
// too. The second run is a darker shade of each, as strong on white as the first: a lighter
// one was hard to see.
export const AXIS_STYLES = {
  surge: { colour: '#d55e00', second: '#7a3500', dash: undefined },
  sway: { colour: '#0072b2', second: '#003a5c', dash: [9, 3] },
  heave: { colour: '#009e73', second: '#00523b', dash: [2, 2] },
};
// Runs named one way everywhere: 'run 2' in text, 'Run 2' starting a heading or cell.
export const RUN_LABELS = ['', ' (run 2)'];

// A pause between long steps, so the page keeps answering.
export const pause = () => new Promise((resolve) => setTimeout(resolve));

// Once zooming or panning stops, the parts that work through every row in view go.
const SETTLE_AFTER = 200; // ms

const parts = [];

// part: { show() when runs are shown anew, grow() before a draw (runs made from others take
// in the rows that came), draw() when the view moved or rows came (quick), settled() once the
// view has stayed put (may take its time), cursor() when the cursor moved, chart(u) to draw on
// the time chart over its lines, refresh() when what the figures count has changed, clear()
// when nothing is shown }; each optional.
export function register(part) {
  parts.push(part);
}

export function showMessage(text, kind) {
  const box = $('message');
  box.textContent = text;
  box.className = kind;
  box.hidden = false;
}

// Emptied too: a hidden note's words must not be read as the page's (by a screen reader, a copy).
export function hideMessage() {
  $('message').hidden = true;
  $('message').textContent = '';
}

export function fullRange() {
  let min = Infinity, max = -Infinity;
  for (const run of state.runs) {
    if (run.layout.rows === 0) continue;
    min = Math.min(min, chartX(run, 0));
    max = Math.max(max, chartX(run, run.layout.rows - 1));
  }
  if (!(max > min)) return [Number.isFinite(min) ? min - 1 : 0, Number.isFinite(min) ? min + 1 : 1];
  return [min, max];
}

let settleTimer = 0;

export function setView(min, max, { user = false } = {}) {
  const [fullMin, fullMax] = fullRange();
  const span = Math.min(max - min, fullMax - fullMin);
  if (!(span > 0)) [min, max] = [fullMin, fullMax];
  else if (min < fullMin) [min, max] = [fullMin, fullMin + span];
  else if (max > fullMax) [min, max] = [fullMax - span, fullMax];
  state.view = [min, max];
  if (user) state.userZoomed = true;
  for (const part of parts) part.grow?.();
  for (const part of parts) part.draw?.();
  clearTimeout(settleTimer);
  settleTimer = setTimeout(settled, SETTLE_AFTER);
}

// What a chart on the time line does with the mouse: a drag along it zooms the view there; a
// double click is left to the page (it resets the view). Spread into a uPlot chart's options.
export function dragToZoom() {
  return {
    cursor: { drag: { x: true, y: false, setScale: false }, bind: { dblclick: () => () => null } },
    setSelect(u) {
      if (u.select.width < 3) return;
      const min = u.posToVal(u.select.left, 'x'), max = u.posToVal(u.select.left + u.select.width, 'x');
      u.setSelect({ width: 0, height: 0 }, false);
      setView(min, max, { user: true });
    },
  };
}

// The view set from the browser's console, and the page's tests.
window.tolvexView = (min, max) => setView(min, max, { user: true });

export function settled() {
  clearTimeout(settleTimer);
  for (const part of parts) part.settled?.();
}

export function resetView() {
  state.userZoomed = false;
  setView(...fullRange());
}

export function cursorMoved(row) {
  state.cursorRow = row;
  for (const part of parts) part.cursor?.();
}

// Shows state.runs anew: every part set up again, the whole of it in view (or the view as it
// was, with keepView).
export function showRuns({ keepView = false } = {}) {
  $('run').hidden = false;
  for (const part of parts) part.show?.();
  if (keepView && state.view) setView(...state.view);
  else setView(...fullRange());
  settled();
}

// What the figures count has changed (a limit, say): worked out again, the view kept.
export function refresh() {
  for (const part of parts) part.refresh?.();
  if (state.view) setView(...state.view);
  settled();
}

// What the parts draw over the time chart's lines (its draw hook calls this).
export function drawOnChart(u) {
  for (const part of parts) part.chart?.(u);
}

export function clearRuns() {
  for (const part of parts) part.clear?.();
  state.runs = [];
  state.view = null;
  state.userZoomed = false;
  state.cursorRow = null;
  $('run').hidden = true;
  hideMessage();
}
