// The page: opens a log (read off the page's thread), draws the time chart from each pixel
// column's extremes, the g-g diagram as a density, the figures of the run and of what is on
// screen, follows a growing log, and lays a second run beside the first.
import uPlot from 'uplot';

import {
  AXES, computeFigures, CUT_LAST_LINE_NOTE, formatDuration, isGap, isRestart, layOut, LogError,
  LogParser, lowerBound, parserFor, readInto, stretchOf,
} from './log.js';

/* global __WORKER_SOURCE__ */

const COLOURS = { surge: '#c62828', sway: '#1565c0', heave: '#2e7d32' };
const SECOND_COLOURS = { surge: '#e57373', sway: '#64b5f6', heave: '#81c784' };
const NAMES = { surge: 'Surge', sway: 'Sway', heave: 'Heave' };
const GG_PLOT = 360; // px of the square plotting area: one g is as long across as up
const GG_BIN = 2; // px of a spot the readings are counted on
const GG_MARGIN = { left: 48, bottom: 40, top: 8, right: 8 };
const RING_STEP = 0.5; // g
const GAPS_LISTED = 200;
const FOLLOW_WINDOW = 60; // s of a followed log shown until the user zooms
const FOLLOW_EVERY = 1000; // ms

const $ = (id) => document.getElementById(id);
const fixed = (value, decimals) => (value === null || value === undefined ? '–' : value.toFixed(decimals));

// --- a run: the log, its layout on the time line, where its line breaks ----------------------

// A pause between long steps, so the page keeps answering while a long log is set up.
const pause = () => new Promise((resolve) => setTimeout(resolve));

async function makeRun(parser, name) {
  const log = parser.finish();
  await pause();
  const layout = layOut(log);
  const run = { parser, log, layout, name, shift: 0, breaks: null };
  await pause();
  findBreaks(run);
  await pause();
  run.whole = computeFigures(log, layout);
  await pause();
  return run;
}

// breaks[i] = 1 where the line must not join row i to the row before: ticks missing, or the
// source started again. And a summary of every BLOCK rows, so that a view of millions of rows
// takes their extremes a block at a time.
const BLOCK = 64;

function findBreaks(run) {
  const { log } = run;
  const breaks = new Uint8Array(log.rows);
  for (let i = 1; i < log.rows; i++)
    if (isGap(log.time[i - 1], log.time[i]) || isRestart(log.time[i - 1], log.time[i])) breaks[i] = 1;
  run.breaks = breaks;
  const count = Math.floor(log.rows / BLOCK);
  const blocks = { simple: new Uint8Array(count), lo: [], hi: [], loAt: [], hiAt: [] };
  for (let a = 0; a < 3; a++) {
    blocks.lo.push(new Float64Array(count));
    blocks.hi.push(new Float64Array(count));
    blocks.loAt.push(new Int32Array(count));
    blocks.hiAt.push(new Int32Array(count));
  }
  for (let b = 0; b < count; b++) {
    const first = b * BLOCK;
    let simple = 1;
    for (let i = first + 1; i < first + BLOCK; i++) if (breaks[i]) simple = 0;
    for (let a = 0; a < 3; a++) {
      const values = log[AXES[a]];
      let lo = Infinity, hi = -Infinity, loAt = -1, hiAt = -1;
      for (let i = first; i < first + BLOCK; i++) {
        const v = values[i];
        if (!(v >= lo) && Number.isFinite(v)) (lo = v), (loAt = i);
        if (!(v <= hi) && Number.isFinite(v)) (hi = v), (hiAt = i);
        if (!Number.isFinite(v)) simple = 0;
      }
      blocks.lo[a][b] = lo, blocks.hi[a][b] = hi, blocks.loAt[a][b] = loAt, blocks.hiAt[a][b] = hiAt;
    }
    blocks.simple[b] = simple;
  }
  run.blocks = blocks;
}

// Where run's rows sit on the chart's time line (a second run is moved to start with the first).
const chartX = (run, i) => run.layout.x[i] + run.shift;

// The rows of run whose chart time lies in [min, max].
function rowsIn(run, min, max) {
  const { x } = run.layout;
  return [lowerBound(x, min - run.shift), lowerBound(x, max - run.shift + 1e-9)];
}

// The chart's data for run over [min, max] at `width` pixel columns. With more rows than
// columns, each column keeps its minimum and maximum of each axis, in the order they came, so
// no peak is ever lost; otherwise every row. A null breaks the line (ticks missing, a restart,
// a value that is not finite); rowOf says which row each point shows, -1 for none.
function decimate(run, min, max, width) {
  const { log } = run;
  let [from, to] = rowsIn(run, min, max);
  from = Math.max(0, from - 1);
  to = Math.min(log.rows, to + 1);
  const xs = [], rowOf = [], ys = AXES.map(() => []);
  const breakHere = (x) => {
    xs.push(x);
    rowOf.push(-1);
    for (const y of ys) y.push(null);
  };
  if (to - from <= 2 * width) {
    for (let i = from; i < to; i++) {
      if (i > from && run.breaks[i]) breakHere((chartX(run, i - 1) + chartX(run, i)) / 2);
      xs.push(chartX(run, i));
      rowOf.push(i);
      AXES.forEach((axis, a) => ys[a].push(Number.isFinite(log[axis][i]) ? log[axis][i] : null));
    }
    return { xs, rowOf, ys };
  }
  const column = (max - min) / width;
  const lo = new Float64Array(3), hi = new Float64Array(3), loAt = new Int32Array(3), hiAt = new Int32Array(3);
  const broken = [false, false, false];
  let current = -1, count = 0;
  const flush = () => {
    if (count === 0) return;
    const left = min + current * column;
    const first = [], second = [];
    for (let a = 0; a < 3; a++) {
      if (loAt[a] < 0) first.push(null), second.push(null);
      else if (loAt[a] <= hiAt[a]) first.push(lo[a]), second.push(hi[a]);
      else first.push(hi[a]), second.push(lo[a]);
    }
    xs.push(left + column * 0.25, left + column * 0.75);
    rowOf.push(loAt[0] >= 0 ? loAt[0] : -1, hiAt[0] >= 0 ? hiAt[0] : -1);
    for (let a = 0; a < 3; a++) ys[a].push(first[a], second[a]);
    if (broken.some(Boolean)) { // a value that is not finite in this column: break that line
      xs.push(left + column * 0.9);
      rowOf.push(-1);
      for (let a = 0; a < 3; a++) ys[a].push(broken[a] ? null : undefined);
    }
    count = 0;
  };
  const start = (c) => {
    current = c;
    lo.fill(Infinity);
    hi.fill(-Infinity);
    loAt.fill(-1);
    hiAt.fill(-1);
    broken.fill(false);
  };
  const { blocks } = run;
  for (let i = from; i < to; i++) {
    // A whole block inside one column, with no break in it: its summary stands for its rows.
    if (i % BLOCK === 0 && i + BLOCK <= to && blocks.simple[i / BLOCK] && !(i > from && run.breaks[i])) {
      const c = Math.floor((chartX(run, i) - min) / column);
      if (c === Math.floor((chartX(run, i + BLOCK - 1) - min) / column)) {
        if (c !== current) {
          flush();
          start(c);
        }
        const b = i / BLOCK;
        for (let a = 0; a < 3; a++) {
          if (blocks.lo[a][b] < lo[a]) (lo[a] = blocks.lo[a][b]), (loAt[a] = blocks.loAt[a][b]);
          if (blocks.hi[a][b] > hi[a]) (hi[a] = blocks.hi[a][b]), (hiAt[a] = blocks.hiAt[a][b]);
        }
        count += BLOCK;
        i += BLOCK - 1;
        continue;
      }
    }
    const x = chartX(run, i);
    const c = Math.floor((x - min) / column);
    if (c !== current || (i > from && run.breaks[i])) {
      flush();
      if (i > from && run.breaks[i]) breakHere((chartX(run, i - 1) + x) / 2);
      start(c);
    }
    count++;
    for (let a = 0; a < 3; a++) {
      const v = log[AXES[a]][i];
      if (!Number.isFinite(v)) {
        broken[a] = true;
        continue;
      }
      if (v < lo[a]) (lo[a] = v), (loAt[a] = i);
      if (v > hi[a]) (hi[a] = v), (hiAt[a] = i);
    }
  }
  flush();
  return { xs, rowOf, ys };
}

// --- the page's state ----------------------------------------------------------------------------

const state = {
  runs: [], // the run, and a second one to compare with
  chart: null,
  view: null, // [min, max] of the chart's time line
  userZoomed: false,
  rowOf: [], // of the first run, per point of the chart
  cursorRow: null,
  following: null, // { handle, timer }
  figuresTimer: 0,
};

// Open to the browser's console, and to the page's tests.
window.tolvexViewer = state;

function showMessage(text, kind) {
  const box = $('message');
  box.textContent = text;
  box.className = kind;
  box.hidden = false;
}

function hideMessage() {
  $('message').hidden = true;
}

function fullRange() {
  let min = Infinity, max = -Infinity;
  for (const run of state.runs) {
    if (run.log.rows === 0) continue;
    min = Math.min(min, chartX(run, 0));
    max = Math.max(max, chartX(run, run.log.rows - 1));
  }
  if (!(max > min)) return [Number.isFinite(min) ? min - 1 : 0, Number.isFinite(min) ? min + 1 : 1];
  return [min, max];
}

// --- the time chart ------------------------------------------------------------------------

// The chart's data for the view; state.rowOf says which row of the first run each point shows.
function chartData() {
  const [min, max] = state.view;
  const width = Math.max(100, Math.round(state.chart ? state.chart.bbox.width / devicePixelRatio : 1200));
  const tables = state.runs.map((run) => decimate(run, min, max, width));
  const [first] = tables;
  if (tables.length === 1) {
    state.rowOf = first.rowOf;
    return [first.xs, ...first.ys];
  }
  const data = uPlot.join(tables.map((t) => [t.xs, ...t.ys]));
  state.rowOf = rowsAfterJoin(data[0], first.xs, first.rowOf);
  return data;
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

function setView(min, max, { user = false } = {}) {
  const [fullMin, fullMax] = fullRange();
  const span = Math.min(max - min, fullMax - fullMin);
  if (min < fullMin) [min, max] = [fullMin, fullMin + span];
  if (max > fullMax) [min, max] = [fullMax - span, fullMax];
  state.view = [min, max];
  if (user) state.userZoomed = true;
  const chart = state.chart;
  const data = chartData();
  chart.batch(() => {
    chart.setData(data, false);
    chart.setScale('x', { min, max });
  });
  drawGg();
  clearTimeout(state.figuresTimer);
  // Once the zooming or panning stops: the figures of millions of rows take a moment.
  state.figuresTimer = setTimeout(showFigures, 200);
}

function makeTimeChart() {
  const first = state.runs[0];
  const series = [{
    label: 'Time',
    value: (u, v, s, idx) => {
      const row = idx === null || idx === undefined ? -1 : state.rowOf[idx];
      if (row === undefined || row < 0) return v === null ? '–' : '';
      const stretch = first.layout.starts.length > 1 ? ` (stretch ${stretchOf(first.layout.starts, row) + 1})` : '';
      return `${first.log.time[row].toFixed(2)} s${stretch}`;
    },
  }];
  state.runs.forEach((run, r) => {
    for (const axis of AXES) {
      series.push({
        label: r === 0 ? NAMES[axis] : `${NAMES[axis]} (2)`,
        stroke: (r === 0 ? COLOURS : SECOND_COLOURS)[axis],
        width: 1.25,
        dash: r === 0 ? undefined : [6, 3],
        value: (u, v) => (v === null || v === undefined ? '–' : `${v.toFixed(3)} g`),
        points: { show: false },
      });
    }
  });
  const width = Math.max(600, $('time-chart').clientWidth);
  const chart = new uPlot({
    width,
    height: 340,
    scales: { x: { time: false, auto: false } },
    axes: [{ label: 'Time (s)' }, { label: 'g', size: 50 }],
    series,
    cursor: { drag: { x: true, y: false, setScale: false }, bind: { dblclick: () => () => null } },
    hooks: {
      setSelect: [(u) => {
        if (u.select.width < 3) return;
        const min = u.posToVal(u.select.left, 'x'), max = u.posToVal(u.select.left + u.select.width, 'x');
        u.setSelect({ width: 0, height: 0 }, false);
        setView(min, max, { user: true });
      }],
      setCursor: [(u) => {
        const i = u.cursor.idx;
        const row = i === null || i === undefined ? -1 : state.rowOf[i];
        state.cursorRow = row === undefined || row < 0 ? null : row;
        drawGg();
      }],
      draw: [drawRestarts],
    },
  }, [[], ...series.slice(1).map(() => [])], $('time-plot'));
  state.chart = chart;
  panAndWheelZoom(chart);
  chart.over.addEventListener('dblclick', () => {
    state.userZoomed = false;
    setView(...fullRange());
  });
}

// A line and a label where the source started again.
function drawRestarts(u) {
  const run = state.runs[0];
  const { starts } = run.layout;
  if (starts.length < 2) return;
  const { ctx } = u;
  ctx.save();
  ctx.strokeStyle = '#6a1b9a';
  ctx.fillStyle = '#6a1b9a';
  ctx.setLineDash([4 * devicePixelRatio, 4 * devicePixelRatio]);
  ctx.lineWidth = devicePixelRatio;
  ctx.font = `${11 * devicePixelRatio}px system-ui, sans-serif`;
  for (let s = 1; s < starts.length; s++) {
    const x = u.valToPos(chartX(run, starts[s]) - run.layout.space / 2, 'x', true);
    if (x < u.bbox.left || x > u.bbox.left + u.bbox.width) continue;
    ctx.beginPath();
    ctx.moveTo(x, u.bbox.top);
    ctx.lineTo(x, u.bbox.top + u.bbox.height);
    ctx.stroke();
    ctx.fillText(`restart ${s}: source time ${run.log.time[starts[s]].toFixed(2)} s`, x + 4, u.bbox.top + 14 * devicePixelRatio);
  }
  ctx.restore();
}

// Wheel zooms the time axis around the cursor; Shift+drag pans it.
function panAndWheelZoom(u) {
  u.over.addEventListener('wheel', (event) => {
    event.preventDefault();
    const [min, max] = state.view;
    const at = u.posToVal(event.offsetX, 'x');
    const factor = event.deltaY < 0 ? 0.8 : 1.25;
    setView(at - (at - min) * factor, at + (max - at) * factor, { user: true });
  }, { passive: false });
  u.over.addEventListener('mousedown', (event) => {
    if (!event.shiftKey) return;
    event.stopPropagation(); // not a zoom selection
    event.preventDefault();
    const startX = event.clientX;
    const [min, max] = state.view;
    const perPixel = (max - min) / u.over.clientWidth;
    let pending = 0;
    const move = (e) => {
      cancelAnimationFrame(pending); // one redraw a frame, however fast the mouse moves
      pending = requestAnimationFrame(() => {
        const shift = (startX - e.clientX) * perPixel;
        setView(min + shift, max + shift, { user: true });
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

// --- the g-g diagram: how many readings fall on each spot ------------------------------------

function ggReach() {
  // Both axes reach past nearly every value; a few absurd spikes do not shrink the rest to a dot.
  const magnitudes = [];
  for (const { log } of state.runs) {
    const step = Math.max(1, Math.floor(log.rows / 100000));
    for (let i = 0; i < log.rows; i += step) {
      const m = Math.max(Math.abs(log.sway[i]), Math.abs(log.surge[i]));
      if (Number.isFinite(m)) magnitudes.push(m);
    }
  }
  magnitudes.sort((a, b) => a - b);
  const high = magnitudes.length > 0 ? magnitudes[Math.floor((magnitudes.length - 1) * 0.9995)] : 1;
  return Math.ceil(Math.max(1, high) / RING_STEP) * RING_STEP + 0.1;
}

function makeGgChart() {
  const canvas = document.createElement('canvas');
  const width = GG_MARGIN.left + GG_PLOT + GG_MARGIN.right, height = GG_MARGIN.top + GG_PLOT + GG_MARGIN.bottom;
  canvas.width = width * devicePixelRatio;
  canvas.height = height * devicePixelRatio;
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  $('gg-plot').replaceChildren(canvas);
  state.gg = { canvas, reach: ggReach(), bins: document.createElement('canvas') };
  state.gg.bins.width = GG_PLOT;
  state.gg.bins.height = GG_PLOT;
}

// Which spot of the g-g diagram each reading falls on, worked out once for all redraws.
function spotsOf(run, reach, bins) {
  const cached = run.spots;
  if (cached && cached.reach === reach && cached.rows === run.log.rows) return cached.spot;
  const spot = new Uint32Array(run.log.rows);
  const from = cached && cached.reach === reach ? cached.rows : 0; // a followed log: the new rows
  if (from > 0) spot.set(cached.spot);
  for (let i = from; i < run.log.rows; i++) {
    const sway = run.log.sway[i], surge = run.log.surge[i];
    if (!Number.isFinite(sway) || !Number.isFinite(surge)) {
      spot[i] = bins * bins;
      continue;
    }
    const px = Math.min(bins - 1, Math.max(0, Math.floor(((sway + reach) / (2 * reach)) * bins)));
    const py = Math.min(bins - 1, Math.max(0, Math.floor(((reach - surge) / (2 * reach)) * bins)));
    spot[i] = py * bins + px;
  }
  run.spots = { reach, rows: run.log.rows, spot };
  return spot;
}

function drawGg() {
  const gg = state.gg;
  if (!gg || !state.view) return;
  const ctx = gg.canvas.getContext('2d');
  const r = devicePixelRatio, reach = gg.reach;
  ctx.setTransform(r, 0, 0, r, 0, 0);
  ctx.clearRect(0, 0, gg.canvas.width, gg.canvas.height);
  const left = GG_MARGIN.left, top = GG_MARGIN.top, size = GG_PLOT;
  const toX = (sway) => left + ((sway + reach) / (2 * reach)) * size;
  const toY = (surge) => top + ((reach - surge) / (2 * reach)) * size;

  // Readings counted per spot, shaded on a logarithmic scale: a few hundred points and
  // millions alike stay readable, and where they cluster shows.
  const bins = size / GG_BIN;
  const image = new ImageData(bins, bins);
  state.runs.forEach((run, k) => {
    const counts = new Uint32Array(bins * bins + 1); // the last: readings that are not finite
    const spot = spotsOf(run, reach, bins);
    const [from, to] = rowsIn(run, ...state.view);
    for (let i = from; i < to; i++) counts[spot[i]]++;
    counts[bins * bins] = 0;
    let most = 0;
    for (let p = 0; p < bins * bins; p++) if (counts[p] > most) most = counts[p];
    const colour = k === 0 ? [21, 101, 192] : [230, 81, 0];
    const scale = 1 / Math.log1p(Math.max(1, most));
    for (let p = 0; p < counts.length; p++) {
      if (counts[p] === 0) continue;
      const alpha = most === 1 ? 0.8 : 0.45 + 0.55 * Math.log1p(counts[p] - 1) * scale;
      const o = p * 4, under = image.data[o + 3] / 255;
      // The second run over the first ("over", on colours that are not premultiplied).
      const out = alpha + under * (1 - alpha);
      for (let c = 0; c < 3; c++)
        image.data[o + c] = Math.round((colour[c] * alpha + image.data[o + c] * under * (1 - alpha)) / out);
      image.data[o + 3] = Math.round(255 * out);
    }
  });
  gg.bins.width = bins;
  gg.bins.height = bins;
  gg.bins.getContext('2d').putImageData(image, 0, 0);

  ctx.save();
  ctx.beginPath();
  ctx.rect(left, top, size, size);
  ctx.clip();
  ctx.fillStyle = '#fff';
  ctx.fillRect(left, top, size, size);
  ctx.strokeStyle = '#ddd';
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(toX(0), top);
  ctx.lineTo(toX(0), top + size);
  ctx.moveTo(left, toY(0));
  ctx.lineTo(left + size, toY(0));
  ctx.stroke();
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(gg.bins, left, top, size, size);
  ctx.strokeStyle = '#bbb';
  ctx.fillStyle = '#888';
  ctx.font = '11px system-ui, sans-serif';
  const perG = size / (2 * reach);
  for (let g = RING_STEP; g <= reach * Math.SQRT2; g += RING_STEP) {
    ctx.beginPath();
    ctx.arc(toX(0), toY(0), g * perG, 0, 2 * Math.PI);
    ctx.stroke();
    if (g <= reach) ctx.fillText(`${g} g`, toX(0) + g * perG * Math.SQRT1_2 + 3, toY(0) - g * perG * Math.SQRT1_2 - 3);
  }
  // The reading under the time chart's cursor, and the newest one of a followed log.
  const ring = (i, colour) => {
    const { log } = state.runs[0];
    if (i === null || i < 0 || i >= log.rows || !Number.isFinite(log.sway[i]) || !Number.isFinite(log.surge[i])) return;
    ctx.strokeStyle = colour;
    ctx.lineWidth = 2.5;
    ctx.beginPath();
    ctx.arc(toX(log.sway[i]), toY(log.surge[i]), 7, 0, 2 * Math.PI);
    ctx.stroke();
  };
  if (state.following) ring(state.runs[0].log.rows - 1, '#2e7d32');
  ring(state.cursorRow, '#e65100');
  ctx.restore();

  ctx.strokeStyle = '#444';
  ctx.strokeRect(left, top, size, size);
  ctx.fillStyle = '#444';
  ctx.font = '12px system-ui, sans-serif';
  ctx.textAlign = 'center';
  for (let g = -Math.floor(reach); g <= Math.floor(reach); g++) {
    ctx.fillText(String(g), toX(g), top + size + 14);
    ctx.save();
    ctx.textAlign = 'right';
    ctx.fillText(String(g), left - 6, toY(g) + 4);
    ctx.restore();
  }
  ctx.fillText('Sway (g)', left + size / 2, top + size + 32);
  ctx.save();
  ctx.translate(14, top + size / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.fillText('Surge (g)', 0, 0);
  ctx.restore();
}

// --- figures ---------------------------------------------------------------------------------

function figureRows(figures, stretches) {
  const at = (time, stretch) => `at ${fixed(time, 2)} s${stretches > 1 ? ` (stretch ${stretch})` : ''}`;
  const rows = [
    ['Duration', formatDuration(figures.duration)],
    ['Readings', figures.readings.toLocaleString('en')],
    ['Mean rate', figures.meanRate === null ? '–' : `${fixed(figures.meanRate, 1)} per s`],
    ['Stretches', String(figures.stretches)],
    ['Gaps', String(figures.gaps.length)],
  ];
  for (const axis of AXES) {
    const a = figures.axes[axis];
    rows.push([`${NAMES[axis]} min`, a.min === null ? '–' : `${fixed(a.min, 3)} g ${at(a.minTime, a.minStretch)}`]);
    rows.push([`${NAMES[axis]} max`, a.max === null ? '–' : `${fixed(a.max, 3)} g ${at(a.maxTime, a.maxStretch)}`]);
    rows.push([`${NAMES[axis]} mean`, a.mean === null ? '–' : `${fixed(a.mean, 3)} g`]);
    rows.push([`${NAMES[axis]} RMS`, a.rms === null ? '–' : `${fixed(a.rms, 3)} g`]);
  }
  const peak = figures.peakHorizontal;
  rows.push(['Peak horizontal', peak === null ? '–' : `${fixed(peak.value, 3)} g ${at(peak.time, peak.stretch)}`]);
  rows.push(['Horizontal over 1 g', figures.overOneG === null ? '–' : `${fixed(figures.overOneG * 100, 1)} % of the time`]);
  return rows;
}

function showFigures() {
  if (state.runs.length === 0) return;
  const columns = [];
  state.runs.forEach((run, k) => {
    if (!run.whole || run.whole.readings !== run.log.rows) run.whole = computeFigures(run.log, run.layout);
    const [from, to] = rowsIn(run, ...state.view);
    const shown = from === 0 && to === run.log.rows ? run.whole : computeFigures(run.log, run.layout, from, to);
    const label = k === 0 ? '' : ' (2)';
    columns.push({ title: `Run${label}`, key: k === 0 ? 'whole' : 'second-whole', figures: run.whole, stretches: run.layout.starts.length });
    columns.push({ title: `On screen${label}`, key: k === 0 ? 'shown' : 'second-shown', figures: shown, stretches: run.layout.starts.length });
  });
  const table = $('figures-table');
  table.replaceChildren();
  const head = table.createTHead().insertRow();
  head.append(document.createElement('th'));
  for (const c of columns) {
    const th = document.createElement('th');
    th.textContent = c.title;
    head.append(th);
  }
  const body = table.createTBody();
  const rowsOf = columns.map((c) => figureRows(c.figures, c.stretches));
  rowsOf[0].forEach(([name], r) => {
    const tr = body.insertRow();
    const th = document.createElement('th');
    th.textContent = name;
    tr.append(th);
    columns.forEach((c, k) => {
      const td = tr.insertCell();
      td.textContent = rowsOf[k][r][1];
      // The whole run's figure is the one a reader (and a test) looks up by name.
      td.dataset.figure = c.key === 'whole' ? name : `${c.key}:${name}`;
    });
  });
  showGaps(state.runs[0]);
}

function showGaps(run) {
  const figures = run.whole;
  const stretches = run.layout.starts.length;
  const entries = [
    ...figures.restarts.map((r) => ({ row: r.row, text: `${fixed(r.from, 2)} s → ${fixed(r.to, 2)} s: the source started again (stretch ${r.stretch} begins)` })),
    ...figures.gaps.map((g) => ({
      row: g.row,
      text: `${fixed(g.from, 2)} s → ${fixed(g.to, 2)} s: ${g.missing} tick${g.missing === 1 ? '' : 's'} missing${stretches > 1 ? ` (stretch ${g.stretch})` : ''}`,
    })),
  ].sort((a, b) => a.row - b.row);
  const list = $('gaps');
  list.replaceChildren();
  for (const entry of entries.slice(0, GAPS_LISTED)) {
    const li = document.createElement('li');
    li.textContent = entry.text;
    list.append(li);
  }
  $('gaps-title').textContent = entries.length === 0 ? 'No gaps: every tick of 1/50 s is there.'
    : `Gaps and restarts${entries.length > GAPS_LISTED ? `, the first ${GAPS_LISTED}` : ''}:`;
}

function notes(run) {
  const said = [];
  if (run.log.cutLastLine) said.push(`${CUT_LAST_LINE_NOTE[0].toUpperCase()}${CUT_LAST_LINE_NOTE.slice(1)}.`);
  const figures = run.whole;
  const counts = AXES.filter((axis) => figures.axes[axis].nonFinite > 0)
    .map((axis) => `${NAMES[axis]} ${figures.axes[axis].nonFinite}`);
  if (counts.length > 0)
    said.push(`Values that are nan, inf or -inf (${counts.join(', ')}) are shown as gaps in the lines and left out of the figures.`);
  const restarts = figures.restarts.length;
  if (restarts > 0)
    said.push(`The time goes back ${restarts === 1 ? 'once' : `${restarts} times`} (the source started again): the ${restarts + 1} stretches are laid one after another, each restart marked.`);
  return said.join(' ');
}

// --- opening, following and comparing logs ----------------------------------------------------

// One worker reading bytes start..end; resolves with its parser's state.
function readPart(file, start, end, rowsOnly, onProgress) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(URL.createObjectURL(new Blob([__WORKER_SOURCE__], { type: 'text/javascript' })));
    worker.onmessage = ({ data }) => {
      if (data.progress !== undefined) return onProgress(data.progress);
      worker.terminate();
      if (data.error) reject(data.error);
      else resolve(data.parser);
    };
    worker.onerror = (event) => {
      worker.terminate();
      event.preventDefault();
      reject(new Error(event.message || 'the worker failed'));
    };
    worker.postMessage({ file, start, end, rowsOnly });
  });
}

const SPLIT_ABOVE = 8 << 20; // bytes: a larger log is read in two halves at once, one per core

// Reads the log off the page's thread: a long one in two halves side by side, put together
// again here as one parser, as if read in one go.
async function readInWorker(file, onProgress) {
  if (typeof Worker === 'undefined') return readHere(file, onProgress);
  let split = file.size;
  if (file.size > SPLIT_ABOVE) {
    const near = new Uint8Array(await file.slice(file.size >> 1, (file.size >> 1) + 65536).arrayBuffer());
    const lf = near.indexOf(10);
    if (lf >= 0) split = (file.size >> 1) + lf + 1;
  }
  let done = 0;
  const progress = (share) => (part) => onProgress((done += part * share));
  let parts;
  try {
    parts = await Promise.allSettled([
      readPart(file, 0, split, false, progress(split / file.size)),
      ...(split < file.size ? [readPart(file, split, file.size, true, progress(1 - split / file.size))] : []),
    ]);
  } catch {
    return readHere(file, onProgress); // where a page from the disk may not start a worker
  }
  const [first, second] = parts;
  if (first.status === 'rejected') {
    if (!(first.reason && 'line' in first.reason)) return readHere(file, onProgress);
    throw new LogError(first.reason.line, first.reason.message.replace(/^line \d+: /, ''));
  }
  const a = first.value;
  if (!second) return LogParser.from(a);
  const offset = a.lineNumber - 1; // the second half's line 2 is the first half's last + 1
  if (second.status === 'rejected') {
    if (!(second.reason && 'line' in second.reason)) return readHere(file, onProgress);
    throw new LogError(second.reason.line + offset, second.reason.message.replace(/^line \d+: /, ''));
  }
  const b = second.value;
  if (a.emptyLine && b.rows > 0) throw new LogError(a.emptyLine, 'an empty line among the rows');
  const whole = LogParser.from({
    ...b,
    rows: a.rows + b.rows,
    lineNumber: a.lineNumber + b.lineNumber - 1,
    emptyLine: b.emptyLine ? b.emptyLine + offset : a.emptyLine,
    bytesPushed: a.bytesPushed + b.bytesPushed,
  });
  for (const key of ['time', 'surge', 'sway', 'heave']) {
    const column = new Float64Array(a.rows + b.rows);
    column.set(a[key].subarray(0, a.rows));
    column.set(b[key].subarray(0, b.rows), a.rows);
    whole[key] = column;
    await pause(); // a column at a time: the page keeps answering
  }
  return whole;
}

// The same on the page's thread, in smaller pieces with a pause after each.
async function readHere(file, onProgress) {
  const parser = parserFor(file.size);
  await readInto(parser, file, 0, file.size, async (done) => {
    onProgress(done / file.size);
    await pause();
  }, 4 << 20);
  parser.finish();
  return parser;
}

function showProgress(fraction) {
  const bar = $('progress');
  bar.hidden = fraction === null;
  if (fraction !== null) bar.value = fraction;
}

function clearRuns() {
  stopFollowing();
  state.chart?.destroy();
  state.chart = null;
  state.runs = [];
  state.view = null;
  state.userZoomed = false;
  $('run').hidden = true;
  $('compare-bar').hidden = true;
  hideMessage();
}

function drawAll() {
  state.chart?.destroy();
  $('run').hidden = false;
  makeGgChart();
  makeTimeChart();
  setView(...fullRange());
  showFigures();
  $('compare-bar').hidden = false;
  $('second-run').hidden = state.runs.length < 2;
  $('compare-name').textContent = state.runs[1]?.name ?? '';
}

async function open(file, { follow = null } = {}) {
  if (!file) return;
  clearRuns();
  document.body.dataset.state = 'loading';
  $('file-name').textContent = file.name;
  showProgress(0);
  try {
    const parser = await readInWorker(file, showProgress);
    showProgress(null);
    const run = await makeRun(parser, file.name);
    if (run.log.rows === 0) {
      showMessage(`${file.name} holds no readings, only its header.`, 'note');
      document.body.dataset.state = 'shown';
      if (follow) startFollowing(follow, run);
      return;
    }
    state.runs = [run];
    drawAll();
    const note = notes(run);
    if (note) showMessage(note, 'note');
    if (follow) startFollowing(follow, run);
    document.body.dataset.state = 'shown';
  } catch (error) {
    showProgress(null);
    clearRuns();
    showMessage(`${file.name} cannot be shown: ${error.message}.`, 'error');
    document.body.dataset.state = 'failed';
  }
}

async function openSecond(file) {
  if (!file || state.runs.length === 0) return;
  document.body.dataset.state = 'loading';
  try {
    const run = await makeRun(await readInWorker(file, showProgress), file.name);
    showProgress(null);
    if (run.log.rows === 0) throw new Error('it holds no readings');
    // Aligned at their starts; the shift moves the second run along the time line.
    run.baseShift = chartX(state.runs[0], 0) - run.layout.x[0];
    run.shift = run.baseShift + Number($('shift').value || 0);
    state.runs = [state.runs[0], run];
    state.userZoomed = false;
    drawAll();
    document.body.dataset.state = 'shown';
  } catch (error) {
    showProgress(null);
    showMessage(`${file.name} cannot be compared: ${error.message}.`, 'error');
    document.body.dataset.state = 'shown';
  }
}

function removeSecond() {
  if (state.runs.length < 2) return;
  state.runs = [state.runs[0]];
  state.userZoomed = false;
  drawAll();
}

// Following: the log is read again about once a second and the rows that came are added.
// Only where the browser can re-read a file it was given (the File System Access API).
async function follow() {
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

function startFollowing(handle, run) {
  state.following = { handle, run, timer: setInterval(() => poll().catch(stopWithError), FOLLOW_EVERY) };
  $('follow').textContent = 'Stop following';
  $('following').hidden = false;
}

function stopFollowing() {
  if (!state.following) return;
  clearInterval(state.following.timer);
  state.following = null;
  $('follow').textContent = 'Follow a running log…';
  $('following').hidden = true;
}

function stopWithError(error) {
  stopFollowing();
  showMessage(`Following stopped: ${error.message}.`, 'error');
}

async function poll() {
  const { handle, run } = state.following;
  const file = await handle.getFile();
  const parser = run.parser;
  if (file.size < parser.bytesPushed) throw new Error('the log was started again (it is shorter than before): open it anew');
  if (file.size === parser.bytesPushed) return;
  parser.push(new Uint8Array(await file.slice(parser.bytesPushed).arrayBuffer()));
  const wasEmpty = state.runs.length === 0;
  run.log = parser.finish();
  run.layout = layOut(run.log);
  findBreaks(run);
  if (run.log.rows === 0) return;
  if (wasEmpty) {
    state.runs = [run];
    hideMessage();
    drawAll();
  }
  // The last minute, unless the user has zoomed.
  const [fullMin, fullMax] = fullRange();
  if (state.userZoomed) setView(...state.view);
  else setView(Math.max(fullMin, fullMax - FOLLOW_WINDOW), fullMax);
  state.gg.reach = Math.max(state.gg.reach, ggReach());
  document.body.dataset.rows = String(run.log.rows);
}

$('file').addEventListener('change', async (event) => {
  await open(event.target.files[0]);
  event.target.value = ''; // picking the same file again, once it has grown, reads it again
});
$('follow').addEventListener('click', () => (state.following ? stopFollowing() : follow()));
$('compare').addEventListener('change', async (event) => {
  await openSecond(event.target.files[0]);
  event.target.value = '';
});
$('remove-second').addEventListener('click', removeSecond);
$('shift').addEventListener('change', () => {
  const second = state.runs[1];
  if (!second) return;
  second.shift = second.baseShift + Number($('shift').value || 0);
  setView(...fullRange());
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const file = event.dataTransfer.files[0];
  // Dropped on the comparison bar: the second run; anywhere else: a new first run.
  if (event.target.closest?.('#compare-bar') && state.runs.length > 0) openSecond(file);
  else open(file);
});
