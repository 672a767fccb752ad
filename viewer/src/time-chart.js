// The time chart: Surge, Sway and Heave of each run against the one time line, drawn from each
// pixel column's extremes; zoom and pan with the mouse, the wheel and the keys; restarts and
// gaps marked, readings beyond the scale marked at its edge.
import uPlot from 'uplot';

import { drawGaps, drawOffScale, drawRestarts } from './chart-marks.js';
import { formatG, formatTime, TIME_STEPS, timeLabels } from './format.js';
import { formatChartTime, lapAxis, lapZero } from './lap-clock.js';
import { AXES } from './log.js';
import {
  $, AXIS_NAMES, AXIS_STYLES, cursorMoved, dragToZoom, drawOnChart, resetView, RUN_LABELS, setView, state,
} from './page.js';
import { clipToPlot } from './plot-area.js';
import { bulkRange, chartPoints } from './run.js';

// px, and of the window's height: at 1280 × 800 the Laps table still shows below the chart.
const HEIGHT = { least: 260, most: 560, share: 0.36 };
const ZOOM_STEP = 0.8; // of the span, a wheel or key step in
const PAN_STEP = 0.2; // of the span, an arrow key
// Where each pixel column is drawn from its extremes, a 24-hour run's lines fill whole bands
// that would hide each other: heave is drawn first, then sway, then surge, the one drivers read
// first, on top; each a little see-through, so that a sway reaching further shows around it.
const DENSE_ORDER = [2, 1, 0]; // of the axes, per run
const DENSE_ALPHA = [0.85, 0.7, 0.6]; // surge, sway, heave

const chart = { plot: null, rowOf: [], offScale: [], range: [-1, 1], dense: false };
const px = () => devicePixelRatio;

function size() {
  const width = Math.max(300, $('time-plot').clientWidth);
  const height = Math.round(Math.min(HEIGHT.most, Math.max(HEIGHT.least, innerHeight * HEIGHT.share)));
  return { width, height };
}

// The g range of the scale: that of every run's bulk (see bulkRange).
function scaleRange() {
  let low = Infinity, high = -Infinity;
  for (const run of state.runs) {
    const [l, h] = bulkRange(run);
    low = Math.min(low, l);
    high = Math.max(high, h);
  }
  return [low, high];
}

// The chart's data for the view; chart.rowOf says which row of the first run each point shows.
function data() {
  const [min, max] = state.view;
  const width = Math.max(100, Math.round(chart.plot.bbox.width / px()));
  chart.range = scaleRange();
  const tables = state.runs.map((run) => chartPoints(run, min, max, width, chart.range));
  chart.dense = tables.some((t) => t.dense);
  for (const series of chart.plot.series.slice(1)) series.dash = chart.dense ? undefined : series.style;
  const [first] = tables;
  if (tables.length === 1) {
    chart.rowOf = first.rowOf;
    chart.offScale = first.offScale.map(([p, a, above]) => [first.xs[p], a, above, 0]);
    return [first.xs, ...first.ys];
  }
  chart.offScale = tables.flatMap((t, k) => t.offScale.map(([p, a, above]) => [t.xs[p], a, above, k]));
  const joined = uPlot.join(tables.map((t) => [t.xs, ...t.ys]));
  chart.rowOf = rowsAfterJoin(joined[0], first.xs, first.rowOf);
  return joined;
}

// A join makes the points the union of both runs': find each of the first run's again.
function rowsAfterJoin(joinedX, xs, rowOf) {
  const rows = new Array(joinedX.length).fill(-1);
  for (let i = 0, k = 0; i < joinedX.length && k < xs.length; i++) {
    if (joinedX[i] === xs[k]) rows[i] = rowOf[k];
    while (k < xs.length && xs[k] <= joinedX[i]) k++;
  }
  return rows;
}

// What the legend says at the cursor: the time on the time line always; the first run's source
// time beside it where the two differ (after a restart).
function cursorTime(u, x, s, idx) {
  if (x === null || x === undefined) return '–';
  const row = idx === null || idx === undefined ? -1 : chart.rowOf[idx] ?? -1;
  const run = state.runs[0];
  const same = row < 0 || !run || Math.abs(run.log.time[row] - x) < 0.005;
  if (same || lapZero() !== null) return formatChartTime(x);
  return `${formatTime(x)} (source ${formatTime(run.log.time[row])})`;
}

function reading(u, v) {
  if (v === null || v === undefined) return '–';
  const [low, high] = chart.range;
  if (v >= high) return `off the scale (above ${formatG(high)})`;
  if (v <= low) return `off the scale (below ${formatG(low)})`;
  return formatG(v);
}

function show() {
  chart.plot?.destroy();
  const series = [{ label: 'Time', value: cursorTime }];
  state.runs.forEach((run, r) => {
    for (const axis of AXES) {
      const style = AXIS_STYLES[axis];
      series.push({
        label: `${AXIS_NAMES[axis]}${run.title ? ` (${run.title})` : RUN_LABELS[r]}`,
        stroke: r === 0 ? style.colour : style.second,
        width: 1.5, // the second run as strong as the first, in darker colours
        dash: style.dash,
        style: style.dash, // the dash, for views where each row is drawn
        paths: lines,
        value: reading,
        points: { show: false },
      });
    }
  });
  const drag = dragToZoom();
  const plot = new uPlot({
    ...size(),
    scales: {
      x: { time: false, auto: false },
      y: { range: (u, min, max) => (min === null || !(max >= min) ? [-1, 1] : padded(min, max)) },
    },
    axes: [
      {
        label: 'Time (s; h:mm:ss from an hour)', incrs: TIME_STEPS, space: 70,
        values: (u, ticks, i, space, step) => timeLabels(ticks, step),
        ...(lapZero() === null ? {} : lapAxis()), // laps laid over: time into the lap
      },
      { label: 'g', size: 60, values: (u, ticks) => ticks.map((t) => (Math.abs(t) < 1e6 ? String(+t.toFixed(6)) : t.toExponential(1))) },
    ],
    series,
    cursor: drag.cursor,
    hooks: {
      setSelect: [drag.setSelect],
      setCursor: [(u) => {
        const i = u.cursor.idx;
        const row = i === null || i === undefined ? -1 : chart.rowOf[i];
        cursorMoved(row === undefined || row < 0 ? null : row);
      }],
      drawClear: [drawGaps],
      draw: [drawDense, drawRestarts, (u) => drawOffScale(u, chart.offScale), drawOnChart],
    },
  }, [[], ...series.slice(1).map(() => [])], $('time-plot'));
  chart.plot = plot;
  state.chart = plot; // for the page's tests
  mouseAndKeys(plot);
}

const linear = uPlot.paths.linear();

// A series' line: uPlot's own where each row is drawn. Where each pixel column is drawn from
// its extremes, the line goes up and down every pixel: stroking that as one path is most of
// the browser's drawing (tens to hundreds of milliseconds), so uPlot draws nothing and
// drawDense fills a small rectangle from each point to the next, which the browser draws
// in a moment; dashes would not show on such a line anyway.
function lines(u, si, i0, i1) {
  if (!chart.dense) return linear(u, si, i0, i1);
  return { stroke: new Path2D(), fill: null, clip: null, band: null, gaps: null, flags: 0 };
}

function drawDense(u) {
  if (!chart.dense) return;
  const { ctx } = u;
  const xs = u.data[0];
  clipToPlot(u);
  const perRun = AXES.length;
  for (let first = 1; first < u.series.length; first += perRun) for (const a of DENSE_ORDER) {
    const si = first + a, series = u.series[si], ys = u.data[si];
    if (!series?.show) continue;
    const width = series.width * px();
    ctx.fillStyle = series.stroke();
    ctx.globalAlpha = DENSE_ALPHA[a];
    let lastX = null, lastY = 0;
    for (let i = 0; i < xs.length; i++) {
      const y = ys[i];
      if (y === undefined) continue;
      if (y === null) {
        lastX = null;
        continue;
      }
      const x = u.valToPos(xs[i], 'x', true), py = u.valToPos(y, 'y', true);
      const left = lastX ?? x, top = Math.min(py, lastX === null ? py : lastY);
      ctx.fillRect(left - width / 2, top - width / 2, x - left + width, Math.abs(py - (lastX === null ? py : lastY)) + width);
      lastX = x;
      lastY = py;
    }
  }
  ctx.restore();
}

function padded(min, max) {
  const pad = Math.max((max - min) * 0.05, 0.05);
  return [min - pad, max + pad];
}

function draw() {
  const plot = chart.plot;
  if (!plot) return;
  const [min, max] = state.view;
  const points = data();
  plot.batch(() => {
    plot.setData(points, false);
    plot.setScale('x', { min, max });
  });
}

// Zoom by `factor` around time `at`.
function zoom(at, factor) {
  const [min, max] = state.view;
  setView(at - (at - min) * factor, at + (max - at) * factor, { user: true });
}

function pan(share) {
  const [min, max] = state.view;
  const by = (max - min) * share;
  setView(min + by, max + by, { user: true });
}

// The wheel zooms at the cursor, Shift+drag pans, double-click resets; with the chart in focus,
// the arrow keys pan, + and − zoom, Home or Esc resets.
function mouseAndKeys(u) {
  const over = u.over;
  over.tabIndex = 0;
  over.setAttribute('role', 'img');
  over.setAttribute('aria-label', 'Time chart: arrow keys pan, + and − zoom, Home or Esc shows the whole run, A and B place the measuring cursors');
  over.addEventListener('wheel', (event) => {
    event.preventDefault();
    zoom(u.posToVal(event.offsetX, 'x'), event.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP);
  }, { passive: false });
  over.addEventListener('dblclick', resetView);
  over.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const [min, max] = state.view;
    const middle = (min + max) / 2;
    const act = {
      ArrowLeft: () => pan(-PAN_STEP), ArrowRight: () => pan(PAN_STEP),
      '+': () => zoom(middle, ZOOM_STEP), '=': () => zoom(middle, ZOOM_STEP),
      '-': () => zoom(middle, 1 / ZOOM_STEP), '_': () => zoom(middle, 1 / ZOOM_STEP),
      Home: resetView, Escape: resetView,
    }[event.key];
    if (!act) return;
    event.preventDefault();
    act();
  });
  over.addEventListener('mousedown', (event) => {
    if (!event.shiftKey) return;
    event.stopPropagation(); // not a zoom selection
    event.preventDefault();
    const startX = event.clientX;
    const [min, max] = state.view;
    const perPixel = (max - min) / over.clientWidth;
    let pending = 0;
    const move = (e) => {
      cancelAnimationFrame(pending); // one redraw a frame, however fast the mouse moves
      pending = requestAnimationFrame(() => {
        const by = (startX - e.clientX) * perPixel;
        setView(min + by, max + by, { user: true });
      });
    };
    const up = () => {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  }, true);
}

function clear() {
  chart.plot?.destroy();
  chart.plot = null;
  state.chart = null;
}

// The chart follows the width of the page.
new ResizeObserver(() => {
  if (!chart.plot || !state.view) return;
  const wanted = size();
  if (wanted.width === chart.plot.width && wanted.height === chart.plot.height) return;
  chart.plot.setSize(wanted);
  draw();
}).observe($('time-plot'));

export const part = { show, draw, clear };

