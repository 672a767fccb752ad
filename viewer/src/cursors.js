// Two measuring cursors on the time chart, A and B: Alt+click places A, Alt+Shift+click B; the
// keys A and B (the chart in focus) place them at the mouse's cursor, or the middle of the
// view; the buttons too. Each stands on a reading of the first run; the table gives both times,
// each axis's value at each (of every run shown) and the differences.
import { formatG, formatSigned } from './format.js';
import { formatChartTime } from './lap-clock.js';
import { AXES } from './log.js';
import { $, AXIS_NAMES, state } from './page.js';
import { clipToPlot } from './plot-area.js';
import { chartX, lowerBound } from './run.js';

export const CURSOR_LINE = '#333';
export const CURSOR_BAND = 'rgba(0, 0, 0, 0.05)'; // between A and B

const marks = { A: null, B: null }; // times on the chart's line
state.marks = marks; // for the page's tests

// The row of run nearest to time x of the chart; -1 where the run has none within a second.
function rowNear(run, x) {
  const { rows } = run.layout;
  if (rows === 0) return -1;
  const i = lowerBound(run.layout.x, x - run.shift, 0, rows);
  const best = [i - 1, i].filter((r) => r >= 0 && r < rows)
    .reduce((a, b) => (Math.abs(chartX(run, b) - x) < Math.abs(chartX(run, a) - x) ? b : a));
  return Math.abs(chartX(run, best) - x) <= 1 ? best : -1;
}

// Places mark A or B at time x of the chart, on the first run's reading nearest to it.
export function place(name, x) {
  const row = rowNear(state.runs[0], x);
  marks[name] = row < 0 ? x : chartX(state.runs[0], row);
  update();
}

function clearMarks() {
  marks.A = marks.B = null;
  update();
}

let lastOver = null; // the time the mouse was last over on the chart

// Where the mouse is, or was last, over the chart; else the middle of the view.
function here() {
  const [min, max] = state.view;
  return lastOver !== null && lastOver >= min && lastOver <= max ? lastOver : (min + max) / 2;
}

function update() {
  showTable();
  state.chart?.redraw(false);
}

function showTable() {
  const table = $('cursors-table');
  table.replaceChildren();
  $('cursors').hidden = marks.A === null && marks.B === null;
  if ($('cursors').hidden) return;
  const head = table.createTHead().insertRow();
  for (const title of ['', 'Time', ...AXES.map((axis) => AXIS_NAMES[axis])]) {
    const th = document.createElement('th');
    th.textContent = title;
    head.append(th);
  }
  const body = table.createTBody();
  const line = (name, cells) => {
    const tr = body.insertRow();
    const th = document.createElement('th');
    th.textContent = name;
    th.scope = 'row';
    tr.append(th);
    cells.forEach(([key, text]) => {
      const td = tr.insertCell();
      td.textContent = text;
      td.dataset.cursor = `${name}:${key}`;
    });
  };
  const signed = (v) => formatSigned(v, 3, 'g');
  state.runs.forEach((run, k) => {
    const label = state.runs.length > 1 ? ` (${run.title ?? `run ${k + 1}`})` : '';
    const at = {};
    for (const name of ['A', 'B']) {
      if (marks[name] === null) continue;
      const row = rowNear(run, marks[name]);
      at[name] = AXES.map((axis) => (row < 0 ? NaN : run.log[axis][row]));
      line(`${name}${label}`, [['Time', formatChartTime(marks[name])], ...AXES.map((axis, a) => [AXIS_NAMES[axis], formatG(at[name][a])])]);
    }
    if (at.A && at.B) {
      line(`B − A${label}`, [['Time', `${(marks.B - marks.A).toFixed(2)} s`], ...AXES.map((axis, a) => [AXIS_NAMES[axis], signed(at.B[a] - at.A[a])])]);
    }
  });
}

// A and B as lines over the chart, the time between them lightly shaded.
function chart(u) {
  if (marks.A === null && marks.B === null) return;
  const { ctx, bbox } = u;
  const px = devicePixelRatio;
  const xs = {};
  for (const name of ['A', 'B']) if (marks[name] !== null) xs[name] = u.valToPos(marks[name], 'x', true);
  clipToPlot(u);
  if (xs.A !== undefined && xs.B !== undefined) {
    ctx.fillStyle = CURSOR_BAND;
    ctx.fillRect(Math.min(xs.A, xs.B), bbox.top, Math.abs(xs.B - xs.A), bbox.height);
  }
  ctx.strokeStyle = CURSOR_LINE;
  ctx.fillStyle = CURSOR_LINE;
  ctx.lineWidth = 1.5 * px;
  ctx.font = `bold ${12 * px}px system-ui, sans-serif`;
  for (const [name, x] of Object.entries(xs)) {
    ctx.beginPath();
    ctx.moveTo(x, bbox.top);
    ctx.lineTo(x, bbox.top + bbox.height);
    ctx.stroke();
    ctx.fillText(name, x + 3 * px, bbox.top + bbox.height - 6 * px);
  }
  ctx.restore();
}

// The chart is made anew when runs are shown: its mouse and keys taken again.
function show() {
  const over = state.chart?.over;
  if (over && !over.dataset.cursors) {
    over.dataset.cursors = '1';
    over.addEventListener('mousedown', (event) => {
      if (!event.altKey) return;
      event.stopPropagation(); // not a zoom selection
      event.preventDefault();
      place(event.shiftKey ? 'B' : 'A', state.chart.posToVal(event.offsetX, 'x'));
    }, true);
    over.addEventListener('mousemove', (event) => (lastOver = state.chart.posToVal(event.offsetX, 'x')));
    over.addEventListener('keydown', (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      const name = { a: 'A', b: 'B' }[event.key.toLowerCase()];
      if (!name) return;
      event.preventDefault();
      place(name, here());
    });
  }
  showTable();
}

$('set-a').addEventListener('click', () => state.runs.length > 0 && place('A', here()));
$('set-b').addEventListener('click', () => state.runs.length > 0 && place('B', here()));
$('clear-ab').addEventListener('click', clearMarks);

export const part = { show, chart, clear: clearMarks };
