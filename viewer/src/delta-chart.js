// Delta-time under the time chart: for each lap laid over, how far behind the reference lap it is
// (s, + = slower), on the chart's time line and zoom; its value at the chart's cursor and at the
// measuring cursors A and B beside it. Drawn from the analysis's paths, which only change with
// the analysis: moving the view only moves the scale.
import uPlot from 'uplot';

import { onAnalysis } from './analysis-client.js';
import { deltaAt } from './analysis/lookup.js';
import { formatSigned, NONE } from './format.js';
import { formatChartTime } from './lap-clock.js';
import { chartToReference, overlay, referenceToChart } from './overlay.js';
import { $, dragToZoom, state } from './page.js';
import { clipToPlot } from './plot-area.js';

const HEIGHT = 170; // px
// The laps' own colours, as their clouds on the g-g diagram (Okabe–Ito sky blue, orange): the first
// lap laid over, the second. Reddish purple is the horizontal limit's.
const LAP_COLOURS = ['#56b4e9', '#e69f00'];
const ZERO_LINE = '#999';
const CURSOR_LINE = 'rgba(0, 0, 0, 0.35)';
const SPLIT_LINE = '#0072b2';

const delta = { plot: null, drawn: null, cursorX: null, gap: null };
state.deltaChart = delta; // for the page's tests

// The laps laid over, where the analysis holds them: [{ number, zero, lap (its analysis) }].
function lapsShown() {
  const record = state.analysis;
  if (!record || overlay.before === null) return [];
  const out = overlay.shown.map((s) => ({ ...s, lap: record.laps.find((l) => l.number === s.number) }));
  return out.every((s) => s.lap) ? out : [];
}

// s: lap k's delta at the chart's time x, NaN off the reference.
export function deltaAtChart(k, x) {
  const shown = lapsShown()[k], record = state.analysis;
  if (!shown) return NaN;
  const tau = chartToReference(x, k);
  return tau >= 0 && tau <= record.referenceTime ? deltaAt(record, shown.number, tau) : NaN;
}

const signed = (s) => formatSigned(s, 3, 's');

// Each lap's points on the chart's time line: its delta at each point of its path.
function data(shown) {
  const tables = shown.map(({ zero, lap }) => {
    const along = overlay.onReference ? lap.path.ref : lap.path.lap;
    return [Array.from(along, (t) => zero + t), Array.from(lap.delta)];
  });
  return tables.length === 1 ? tables[0] : uPlot.join(tables);
}

function make(shown) {
  delta.plot?.destroy();
  const series = [{ label: 'Time', value: (u, x) => (x === null ? NONE : formatChartTime(x)) }];
  shown.forEach(({ number }, k) => series.push({
    label: `Lap ${number}${number === state.analysis.reference ? ' (reference)' : ''}`,
    stroke: LAP_COLOURS[k], width: 1.5, dash: k === 0 ? undefined : [6, 3],
    value: (u, v) => signed(v), points: { show: false }, spanGaps: true,
  }));
  const drag = dragToZoom();
  delta.plot = new uPlot({
    width: Math.max(300, $('delta-plot').clientWidth), height: HEIGHT,
    padding: [null, rightGap, null, null],
    scales: { x: { time: false, auto: false }, y: { range: (u, min, max) => padded(min, max) } },
    axes: [{ show: false }, { label: 'Δ s (+ slower)', size: 60 }],
    series,
    cursor: drag.cursor,
    hooks: {
      setSelect: [drag.setSelect],
      draw: [drawLines],
    },
  }, data(shown), $('delta-plot'));
}

// px: the time chart's room right of its plot (for its last time label), kept here too, so that
// a moment lies at the same x on both.
function rightGap() {
  const u = state.chart;
  return u ? Math.max(0, u.width - (u.bbox.left + u.bbox.width) / devicePixelRatio) : 0;
}

function padded(min, max) {
  if (min === null || !(max >= min)) return [-1, 1];
  const low = Math.min(min, 0), high = Math.max(max, 0), pad = Math.max((high - low) * 0.08, 0.05);
  return [low - pad, high + pad];
}

// The zero line, the splits and the time chart's cursor.
function drawLines(u) {
  const { ctx, bbox } = u;
  clipToPlot(u);
  ctx.lineWidth = devicePixelRatio;
  ctx.strokeStyle = ZERO_LINE;
  const y = u.valToPos(0, 'y', true);
  ctx.beginPath();
  ctx.moveTo(bbox.left, y);
  ctx.lineTo(bbox.left + bbox.width, y);
  ctx.stroke();
  ctx.strokeStyle = SPLIT_LINE; // the splits, as on the time chart
  ctx.setLineDash([6 * devicePixelRatio, 4 * devicePixelRatio]);
  for (const split of lapsShown().length > 0 ? state.analysis.splits : []) {
    const x = u.valToPos(referenceToChart(split), 'x', true);
    ctx.beginPath();
    ctx.moveTo(x, bbox.top);
    ctx.lineTo(x, bbox.top + bbox.height);
    ctx.stroke();
  }
  ctx.setLineDash([]);
  if (delta.cursorX !== null) {
    ctx.strokeStyle = CURSOR_LINE;
    const x = u.valToPos(delta.cursorX, 'x', true);
    ctx.beginPath();
    ctx.moveTo(x, bbox.top);
    ctx.lineTo(x, bbox.top + bbox.height);
    ctx.stroke();
  }
  ctx.restore();
}

// The laps' deltas at the chart's cursor, and at A and B where they are placed.
function readout() {
  const shown = lapsShown(), table = $('delta-table');
  table.replaceChildren();
  const at = [['Cursor', delta.cursorX], ['A', state.marks?.A ?? null], ['B', state.marks?.B ?? null]]
    .filter(([, x]) => x !== null);
  if (shown.length === 0 || at.length === 0) return;
  const head = table.createTHead().insertRow();
  for (const title of ['', 'Time', ...shown.map(({ number }) => `Lap ${number}`)]) {
    const th = document.createElement('th');
    th.textContent = title;
    head.append(th);
  }
  const body = table.createTBody();
  for (const [name, x] of at) {
    const tr = body.insertRow();
    const th = document.createElement('th');
    th.scope = 'row';
    th.textContent = name;
    tr.append(th);
    tr.insertCell().textContent = formatChartTime(x);
    shown.forEach(({ number }, k) => {
      const td = tr.insertCell();
      td.textContent = signed(deltaAtChart(k, x));
      td.dataset.delta = `${name}:${number}`;
    });
  }
}

// Drawn anew when the laps laid over or their analysis change; else only the scale moves.
function draw() {
  const shown = lapsShown();
  $('delta-chart').hidden = shown.length === 0;
  if (shown.length === 0) {
    delta.plot?.destroy();
    Object.assign(delta, { plot: null, drawn: null });
    return;
  }
  // Moving a split changes the record but not the paths.
  const key = `${shown.map((s) => `${s.number}@${s.zero}`).join()}|${overlay.onReference}`;
  const paths = shown.map((s) => s.lap.path);
  if (!delta.plot || delta.drawn.key !== key || delta.drawn.paths.some((p, k) => p !== paths[k])) {
    make(shown);
    delta.drawn = { key, paths };
  }
  const [min, max] = state.view;
  delta.plot.setScale('x', { min, max });
  const gap = rightGap();
  if (gap !== delta.gap) { // the time chart's labels changed its room: the plot follows
    delta.gap = gap;
    delta.plot.setSize({ width: Math.max(300, $('delta-plot').clientWidth), height: HEIGHT });
  }
  readout();
}

// The time chart's cursor moved.
function cursor() {
  const u = state.chart;
  const x = u && u.cursor.left >= 0 ? u.posToVal(u.cursor.left, 'x') : null;
  if (x === delta.cursorX || !delta.plot) return;
  delta.cursorX = x;
  delta.plot.redraw(false);
  readout();
}

// Over the time chart: A or B moved (the cursors redraw it).
function chart() {
  if (delta.plot) readout();
}

function clear() {
  delta.plot?.destroy();
  Object.assign(delta, { plot: null, drawn: null, cursorX: null });
  $('delta-chart').hidden = true;
}

onAnalysis(() => state.view && draw());

new ResizeObserver(() => {
  if (!delta.plot) return;
  const width = Math.max(300, $('delta-plot').clientWidth);
  if (width !== delta.plot.width) delta.plot.setSize({ width, height: HEIGHT });
}).observe($('delta-plot'));

export const part = { draw, cursor, chart, clear };
