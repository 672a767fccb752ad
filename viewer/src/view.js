// The page: reads the picked or dropped log, draws both charts with uPlot and lists the figures.
import uPlot from 'uplot';

import { AXES, computeFigures, isGap, parseLog, TICK_SECONDS } from './log.js';

const COLOURS = { surge: '#c62828', sway: '#1565c0', heave: '#2e7d32' };
const NAMES = { surge: 'Surge', sway: 'Sway', heave: 'Heave' };
const GG_SIZE = 420; // px, square: one g is as long across as up
const RING_STEP = 0.5; // g
const GAPS_LISTED = 200;

const $ = (id) => document.getElementById(id);
let charts = [];

function showMessage(text, kind) {
  const box = $('message');
  box.textContent = text;
  box.className = kind;
  box.hidden = false;
}

function clearRun() {
  for (const chart of charts) chart.destroy();
  charts = [];
  $('run').hidden = true;
  $('message').hidden = true;
}

const fixed = (value, decimals) => (value === null ? '–' : value.toFixed(decimals));

// The time chart's columns. uPlot breaks a line where a value is null: NaN and infinities
// become null, and a null row is put into each gap in time, so lost datagrams show as breaks
// instead of a straight line across. row[i] is the log's row at chart index i, or -1.
function chartColumns(log) {
  const times = [], row = [], columns = AXES.map(() => []);
  for (let i = 0; i < log.time.length; i++) {
    // A break where ticks are missing; where the time goes back there is no room for one.
    if (i > 0 && log.time[i] > log.time[i - 1] && isGap(log.time[i - 1], log.time[i])) {
      times.push(log.time[i - 1] + TICK_SECONDS);
      row.push(-1);
      for (const column of columns) column.push(null);
    }
    times.push(log.time[i]);
    row.push(i);
    AXES.forEach((axis, a) => columns[a].push(Number.isFinite(log[axis][i]) ? log[axis][i] : null));
  }
  return { times, row, columns };
}

// First index whose time is at least t (times are in order within a run).
function lowerBound(times, t) {
  let lo = 0, hi = times.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (times[mid] < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Wheel zooms the time axis around the cursor; Shift+drag pans it.
function panAndWheelZoom(u, fullMin, fullMax) {
  const clamp = (min, max) => {
    const span = Math.min(max - min, fullMax - fullMin);
    if (min < fullMin) [min, max] = [fullMin, fullMin + span];
    if (max > fullMax) [min, max] = [fullMax - span, fullMax];
    return [min, max];
  };
  u.over.addEventListener('wheel', (event) => {
    event.preventDefault();
    const { min, max } = u.scales.x;
    const at = u.posToVal(event.offsetX, 'x');
    const factor = event.deltaY < 0 ? 0.8 : 1.25;
    const [newMin, newMax] = clamp(at - (at - min) * factor, at + (max - at) * factor);
    u.setScale('x', { min: newMin, max: newMax });
  }, { passive: false });
  u.over.addEventListener('mousedown', (event) => {
    if (!event.shiftKey) return;
    event.stopPropagation(); // not a zoom selection
    event.preventDefault();
    const startX = event.clientX;
    const { min, max } = u.scales.x;
    const perPixel = (max - min) / u.over.clientWidth;
    const move = (e) => {
      const shift = (startX - e.clientX) * perPixel;
      const [newMin, newMax] = clamp(min + shift, max + shift);
      u.setScale('x', { min: newMin, max: newMax });
    };
    const up = () => {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  }, true);
}

// Points as small squares, one per pixel at most: fast for hundreds of thousands of readings.
function squarePoints(u, seriesIdx) {
  const [xs, ys] = u.data[seriesIdx];
  const fill = new Path2D();
  const size = 2 * devicePixelRatio;
  const seen = new Set();
  for (let i = 0; i < xs.length; i++) {
    const x = Math.round(u.valToPos(xs[i], 'x', true));
    const y = Math.round(u.valToPos(ys[i], 'y', true));
    const key = x * 100000 + y;
    if (seen.has(key)) continue;
    seen.add(key);
    fill.rect(x - size / 2, y - size / 2, size, size);
  }
  return { fill, stroke: null };
}

function drawRings(u) {
  const { ctx } = u;
  const cx = u.valToPos(0, 'x', true), cy = u.valToPos(0, 'y', true);
  const perG = Math.abs(u.valToPos(1, 'x', true) - cx);
  const reach = u.scales.x.max;
  ctx.save();
  ctx.beginPath();
  ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
  ctx.clip();
  ctx.strokeStyle = '#bbb';
  ctx.lineWidth = devicePixelRatio;
  ctx.fillStyle = '#888';
  ctx.font = `${11 * devicePixelRatio}px system-ui, sans-serif`;
  for (let g = RING_STEP; g <= reach * Math.SQRT2; g += RING_STEP) {
    ctx.beginPath();
    ctx.arc(cx, cy, g * perG, 0, 2 * Math.PI);
    ctx.stroke();
    if (g <= reach) ctx.fillText(`${g} g`, cx + g * perG * Math.SQRT1_2 + 3, cy - g * perG * Math.SQRT1_2 - 3);
  }
  ctx.restore();
}

function makeGgChart(log, marked) {
  // Both scales reach past the largest value: the same reach, so one g is as long either way.
  let reach = 1;
  for (let i = 0; i < log.time.length; i++) {
    if (Number.isFinite(log.sway[i])) reach = Math.max(reach, Math.abs(log.sway[i]));
    if (Number.isFinite(log.surge[i])) reach = Math.max(reach, Math.abs(log.surge[i]));
  }
  reach = Math.ceil(reach / RING_STEP) * RING_STEP + 0.1;
  const gg = new uPlot({
    mode: 2,
    width: GG_SIZE,
    height: GG_SIZE,
    padding: [8, 8, 0, 0],
    legend: { show: false },
    cursor: { show: false },
    scales: {
      x: { time: false, auto: false, range: [-reach, reach] },
      y: { auto: false, range: [-reach, reach] },
    },
    axes: [
      { label: 'Sway (g)', size: 40 },
      { label: 'Surge (g)', size: 50 },
    ],
    series: [
      null,
      { label: 'readings', fill: 'rgba(21, 101, 192, 0.45)', stroke: 'transparent', paths: squarePoints, points: { show: false } },
    ],
    hooks: {
      drawAxes: [drawRings],
      draw: [(u) => {
        const i = marked.index;
        if (i === null || !Number.isFinite(log.sway[i]) || !Number.isFinite(log.surge[i])) return;
        const x = u.valToPos(log.sway[i], 'x', true), y = u.valToPos(log.surge[i], 'y', true);
        u.ctx.save();
        u.ctx.strokeStyle = '#e65100';
        u.ctx.lineWidth = 2.5 * devicePixelRatio;
        u.ctx.beginPath();
        u.ctx.arc(x, y, 7 * devicePixelRatio, 0, 2 * Math.PI);
        u.ctx.stroke();
        u.ctx.restore();
      }],
    },
  }, [null, [[], []]], $('gg-plot')); // the time chart fills in its range as it starts
  // Equal scales: make the plotting area itself square, whatever room the axes take.
  const side = GG_SIZE - 60;
  gg.setSize({
    width: gg.width - gg.bbox.width / devicePixelRatio + side,
    height: gg.height - gg.bbox.height / devicePixelRatio + side,
  });
  return gg;
}

function showRange(gg, log, min, max) {
  const from = lowerBound(log.time, min), to = lowerBound(log.time, max + 1e-9);
  const sway = [], surge = [];
  for (let i = from; i < to; i++) {
    if (Number.isFinite(log.sway[i]) && Number.isFinite(log.surge[i])) {
      sway.push(log.sway[i]);
      surge.push(log.surge[i]);
    }
  }
  gg.setData([null, [sway, surge]], false);
  gg.redraw();
}

function makeTimeChart(log, gg, marked) {
  const width = Math.max(600, $('time-chart').clientWidth);
  const series = [{ label: 'Time', value: (u, v) => (v === null ? '–' : `${v.toFixed(2)} s`) }];
  for (const axis of AXES) {
    series.push({
      label: NAMES[axis],
      stroke: COLOURS[axis],
      width: 1.25,
      value: (u, v) => (v === null ? '–' : `${v.toFixed(3)} g`),
      points: { show: false },
    });
  }
  const { times, row, columns } = chartColumns(log);
  const chart = new uPlot({
    width,
    height: 340,
    scales: { x: { time: false } },
    axes: [{ label: 'Time (s)' }, { label: 'g', size: 50 }],
    series,
    cursor: { drag: { x: true, y: false } },
    hooks: {
      setScale: [(u, key) => {
        if (key === 'x') showRange(gg, log, u.scales.x.min, u.scales.x.max);
      }],
      setCursor: [(u) => {
        const i = u.cursor.idx;
        marked.index = i === null || i === undefined || row[i] < 0 ? null : row[i];
        gg.redraw(false);
      }],
    },
  }, [times, ...columns], $('time-plot'));
  if (times.length > 1) panAndWheelZoom(chart, times[0], times.at(-1));
  return chart;
}

function showFigures(figures) {
  const rows = [
    ['Duration', `${fixed(figures.duration, 2)} s`],
    ['Readings', figures.readings.toLocaleString('en')],
    ['Mean rate', figures.meanRate === null ? '–' : `${fixed(figures.meanRate, 1)} per s`],
    ['Gaps', String(figures.gaps.length)],
  ];
  for (const axis of AXES) {
    const a = figures.axes[axis];
    rows.push([`${NAMES[axis]} min`, a.min === null ? '–' : `${fixed(a.min, 3)} g at ${fixed(a.minTime, 2)} s`]);
    rows.push([`${NAMES[axis]} max`, a.max === null ? '–' : `${fixed(a.max, 3)} g at ${fixed(a.maxTime, 2)} s`]);
  }
  const peak = figures.peakHorizontal;
  rows.push(['Peak horizontal', peak === null ? '–' : `${fixed(peak.value, 3)} g at ${fixed(peak.time, 2)} s`]);

  const table = $('figures-table');
  table.replaceChildren();
  for (const [name, value] of rows) {
    const tr = table.insertRow();
    const th = document.createElement('th');
    th.textContent = name;
    tr.append(th);
    const td = tr.insertCell();
    td.textContent = value;
    td.dataset.figure = name;
  }

  const list = $('gaps');
  list.replaceChildren();
  for (const gap of figures.gaps.slice(0, GAPS_LISTED)) {
    const li = document.createElement('li');
    li.textContent = gap.missing >= 0
      ? `${fixed(gap.from, 2)} s → ${fixed(gap.to, 2)} s: ${gap.missing} tick${gap.missing === 1 ? '' : 's'} missing`
      : `${fixed(gap.from, 2)} s → ${fixed(gap.to, 2)} s: the time went back`;
    list.append(li);
  }
  $('gaps-title').textContent = figures.gaps.length === 0 ? 'No gaps: every tick of 1/50 s is there.'
    : `Gaps (datagrams lost or the source paused)${figures.gaps.length > GAPS_LISTED ? `, the first ${GAPS_LISTED}` : ''}:`;
}

function notes(figures) {
  const said = [];
  const counts = AXES.filter((axis) => figures.axes[axis].nonFinite > 0)
    .map((axis) => `${NAMES[axis]} ${figures.axes[axis].nonFinite}`);
  if (counts.length > 0)
    said.push(`Values that are nan, inf or -inf (${counts.join(', ')}) are shown as gaps in the lines and left out of the figures.`);
  const back = figures.gaps.filter((gap) => gap.missing < 0).length;
  if (back > 0)
    said.push(`The time goes back ${back === 1 ? 'once' : `${back} times`} (the source restarted): the chart draws those stretches over each other.`);
  return said.length > 0 ? said.join(' ') : null;
}

function show(text, name) {
  clearRun();
  $('file-name').textContent = name;
  let log;
  try {
    log = parseLog(text);
  } catch (error) {
    showMessage(`${name} cannot be shown: ${error.message}.`, 'error');
    return;
  }
  if (log.time.length === 0) {
    showMessage(`${name} holds no readings, only its header.`, 'note');
    return;
  }
  const figures = computeFigures(log);
  $('run').hidden = false;
  try {
    const marked = { index: null };
    const gg = makeGgChart(log, marked);
    charts.push(gg);
    charts.push(makeTimeChart(log, gg, marked));
    showFigures(figures);
  } catch (error) {
    clearRun();
    showMessage(`${name} could not be drawn: ${error.message}.`, 'error');
    return;
  }
  const note = notes(figures);
  if (note) showMessage(note, 'note');
  document.body.dataset.state = 'shown';
}

async function open(file) {
  if (!file) return;
  document.body.dataset.state = 'loading';
  try {
    show(await file.text(), file.name);
  } catch (error) {
    clearRun();
    showMessage(`${file.name} cannot be read: ${error.message}.`, 'error');
  }
  if (document.body.dataset.state === 'loading') document.body.dataset.state = 'failed';
}

$('file').addEventListener('change', async (event) => {
  await open(event.target.files[0]);
  event.target.value = ''; // picking the same file again, once it has grown, reads it again
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  open(event.dataTransfer.files[0]);
});
