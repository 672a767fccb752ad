// The g-g diagram: the car's acceleration, Surge against Sway in g (a left-hand corner on the
// left, accelerating up, braking down), equal scales, rings under the readings, each spot shaded
// by how many of the readings in view fall on it, with its scale below; readings beyond the
// scale marked at its edge. A second run's cloud is multiplied over the first's, so the first
// shows through it, and outlined.
import { $, state } from './page.js';
import { fromSample, quantile, rowsIn } from './run.js';

const MARGIN = { left: 62, bottom: 44, top: 10, right: 12 }; // px around the square plot
// px of the plot; of the window's height, and px of it left for the page's header and titles
const SIZE = { least: 240, most: 720, ofHeight: 0.75, besideHeight: 220 };
const BIN = 2; // px of a spot the readings are counted on
const EDGE = 5; // px of the marks outside the plot for readings beyond the scale
const LEGEND_HEIGHT = 30; // px per run
// Light where few readings fall, dark where many: [r, g, b] at each end, per run (each hue
// kept strong enough to show on white).
const RAMPS = [[[125, 190, 235], [0, 45, 85]], [[250, 205, 110], [115, 70, 0]]];

const gg = { canvas: null, legend: null, bins: null, size: 0, reach: 1, ranges: [] };
const px = () => devicePixelRatio;

// A round step near `v`: 1, 2 or 5 times a power of ten, at least 0.5.
function niceStep(v) {
  const power = 10 ** Math.floor(Math.log10(v));
  const step = [1, 2, 5, 10].map((k) => k * power).find((s) => s >= v);
  return Math.max(0.5, step);
}

// How far both axes reach: past nearly every reading; a few absurd spikes do not shrink the
// rest to a dot.
function reach() {
  let most = 1;
  for (const run of state.runs) {
    most = Math.max(most, fromSample(run, 'gg', (step) => {
      const { sway, surge } = run.log, all = new Float64Array(Math.ceil(run.layout.rows / step));
      let n = 0;
      for (let i = 0; i < run.layout.rows; i += step) {
        const m = Math.max(Math.abs(sway[i]), Math.abs(surge[i]));
        if (m - m === 0) all[n++] = m;
      }
      const magnitudes = all.subarray(0, n).sort();
      return Math.min(quantile(magnitudes, 0.9995), 2 * quantile(magnitudes, 0.95) + 1) || 1;
    }));
  }
  const step = most > 4 ? niceStep(most / 4) : 0.5;
  return Math.ceil(most / step) * step * 1.02;
}

function plotSize() {
  const room = $('gg-plot').clientWidth - MARGIN.left - MARGIN.right;
  const size = Math.min(SIZE.most, room, innerHeight * SIZE.ofHeight, innerHeight - SIZE.besideHeight);
  return Math.max(SIZE.least, Math.floor(size / BIN) * BIN);
}

function show() {
  gg.size = plotSize();
  const canvas = document.createElement('canvas');
  const width = MARGIN.left + gg.size + MARGIN.right, height = MARGIN.top + gg.size + MARGIN.bottom;
  canvas.width = width * px();
  canvas.height = height * px();
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', 'g-g diagram of the readings in view');
  const legend = document.createElement('canvas');
  legend.width = width * px();
  legend.height = LEGEND_HEIGHT * state.runs.length * px();
  legend.style.width = `${width}px`;
  legend.style.height = `${LEGEND_HEIGHT * state.runs.length}px`;
  $('gg-plot').replaceChildren(canvas, legend);
  gg.canvas = canvas;
  gg.legend = legend;
  gg.bins = document.createElement('canvas');
  gg.reach = reach();
}

// Which spot each reading falls on, worked out once for all redraws (and for the new rows of a
// followed log only): 0..n² − 1 inside, then 4n spots along the edge for readings beyond the
// scale, then one for readings that are not finite.
function spotsOf(run, n) {
  const r = gg.reach, rows = run.layout.rows;
  const cached = run.spots;
  if (cached && cached.reach === r && cached.n === n && cached.rows === rows) return cached.spot;
  const keep = cached && cached.reach === r && cached.n === n;
  // Room for as many rows as the log's columns have, so that a followed log seldom needs more.
  const spot = keep && cached.spot.length >= rows ? cached.spot
    : new Uint32Array(Math.max(rows, run.log.time.length, Math.ceil((cached?.spot.length ?? 0) * 1.5)));
  if (keep && spot !== cached.spot) spot.set(cached.spot.subarray(0, cached.rows));
  const { sway, surge } = run.log;
  const cell = (v) => Math.min(n - 1, Math.max(0, Math.floor(((r - v) / (2 * r)) * n)));
  for (let i = keep ? cached.rows : 0; i < rows; i++) {
    const w = sway[i], s = surge[i];
    if (w - w !== 0 || s - s !== 0) spot[i] = n * n + 4 * n;
    else if (Math.abs(w) <= r && Math.abs(s) <= r) spot[i] = cell(s) * n + cell(w);
    else if (Math.abs(w) >= Math.abs(s)) spot[i] = n * n + (w > 0 ? 0 : n) + cell((s / Math.abs(w)) * r); // left, right
    else spot[i] = n * n + (s > 0 ? 2 * n : 3 * n) + cell((w / Math.abs(s)) * r); // top, bottom
  }
  run.spots = { reach: r, n, rows, spot };
  return spot;
}

// The edge of a run's cloud (a spot with readings beside one without) in its darkest colour.
function outline(image, counts, n, colour) {
  const empty = (x, y) => x < 0 || y < 0 || x >= n || y >= n || counts[y * n + x] === 0;
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      if (counts[y * n + x] === 0 || !(empty(x - 1, y) || empty(x + 1, y) || empty(x, y - 1) || empty(x, y + 1))) continue;
      const o = (y * n + x) * 4;
      image.data.set(colour, o);
      image.data[o + 3] = 255;
    }
  }
}

// Colour of a share t (0..1) of the way from few readings to the most, for run k.
function shade(k, t) {
  const [light, dark] = RAMPS[k];
  return light.map((c, i) => Math.round(c + (dark[i] - c) * t));
}

function draw() {
  if (!gg.canvas || !state.view) return;
  const ctx = gg.canvas.getContext('2d');
  const size = gg.size, r = gg.reach, n = size / BIN;
  ctx.setTransform(px(), 0, 0, px(), 0, 0);
  ctx.clearRect(0, 0, gg.canvas.width, gg.canvas.height);
  const left = MARGIN.left, top = MARGIN.top;
  const toX = (sway) => left + ((r - sway) / (2 * r)) * size; // left is positive sway
  const toY = (surge) => top + ((r - surge) / (2 * r)) * size;

  // Readings counted per spot, shaded on a logarithmic scale: a few hundred readings and
  // millions alike stay readable, and 1,000 looks lighter than 9,000.
  const image = new ImageData(n, n);
  const edges = [];
  gg.ranges = state.runs.map((run, k) => {
    const counts = new Uint32Array(n * n + 4 * n + 1);
    const spot = spotsOf(run, n);
    const [from, to] = rowsIn(run, ...state.view);
    for (let i = from; i < to; i++) counts[spot[i]]++;
    let most = 0;
    for (let p = 0; p < n * n; p++) if (counts[p] > most) most = counts[p];
    const scale = most > 1 ? 1 / Math.log(most) : 0;
    for (let p = 0; p < n * n; p++) {
      if (counts[p] === 0) continue;
      const colour = shade(k, Math.log(counts[p]) * scale);
      const o = p * 4, under = image.data[o + 3] > 0;
      // Multiplied where both runs fall: darker than either, and each one's density still shows.
      for (let c = 0; c < 3; c++) {
        image.data[o + c] = under ? Math.round((colour[c] * image.data[o + c]) / 255) : colour[c];
      }
      image.data[o + 3] = 255;
    }
    if (k > 0) outline(image, counts, n, RAMPS[k][1]);
    let beyond = 0;
    for (let p = n * n; p < n * n + 4 * n; p++) if (counts[p] > 0) (beyond += counts[p]), edges.push([p - n * n, k]);
    return { most, beyond };
  });
  gg.bins.width = n;
  gg.bins.height = n;
  gg.bins.getContext('2d').putImageData(image, 0, 0);

  ctx.fillStyle = '#fff';
  ctx.fillRect(left, top, size, size);
  ctx.save();
  ctx.beginPath();
  ctx.rect(left, top, size, size);
  ctx.clip();
  // Under the readings: the axes and the rings.
  const step = niceStep(r / 4), perG = size / (2 * r);
  ctx.strokeStyle = '#ccc';
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(toX(0), top);
  ctx.lineTo(toX(0), top + size);
  ctx.moveTo(left, toY(0));
  ctx.lineTo(left + size, toY(0));
  ctx.stroke();
  ctx.fillStyle = '#999';
  ctx.font = '11px system-ui, sans-serif';
  for (let g = step, k = 0; g <= r * Math.SQRT2 && k < 20; g += step, k++) {
    ctx.beginPath();
    ctx.arc(toX(0), toY(0), g * perG, 0, 2 * Math.PI);
    ctx.stroke();
    if (g <= r) ctx.fillText(`${label(g)} g`, toX(0) + g * perG * Math.SQRT1_2 + 3, toY(0) - g * perG * Math.SQRT1_2 - 3);
  }
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(gg.bins, left, top, size, size);
  // The reading under the time chart's cursor, and the newest one of a followed log.
  const ring = (i, colour) => {
    const { log, layout } = state.runs[0];
    if (i === null || i < 0 || i >= layout.rows || log.sway[i] - log.sway[i] !== 0 || log.surge[i] - log.surge[i] !== 0) return;
    const clamp = (v) => Math.max(-r, Math.min(r, v));
    ctx.strokeStyle = colour;
    ctx.lineWidth = 2.5;
    ctx.beginPath();
    ctx.arc(toX(clamp(log.sway[i])), toY(clamp(log.surge[i])), 7, 0, 2 * Math.PI);
    ctx.stroke();
  };
  if (state.following && state.runs[0]) ring(state.runs[0].layout.rows - 1, '#009e73');
  ring(state.cursorRow, '#d55e00');
  ctx.restore();

  // Readings beyond the scale: a mark just outside the edge, where they lie from the centre.
  for (const [e, k] of edges) {
    const side = Math.floor(e / n), at = (e % n) * BIN + BIN / 2;
    ctx.fillStyle = k === 0 ? '#d55e00' : '#000000'; // Okabe–Ito
    if (side === 0) ctx.fillRect(left - EDGE - 1, top + at - 1, EDGE, 3);
    else if (side === 1) ctx.fillRect(left + size + 1, top + at - 1, EDGE, 3);
    else if (side === 2) ctx.fillRect(left + at - 1, top - EDGE - 1, 3, EDGE);
    else ctx.fillRect(left + at - 1, top + size + 1, 3, EDGE);
  }

  ctx.strokeStyle = '#444';
  ctx.strokeRect(left, top, size, size);
  ctx.fillStyle = '#444';
  ctx.font = '12px system-ui, sans-serif';
  ctx.textAlign = 'center';
  const ticks = Math.floor(r / step);
  for (let k = -ticks; k <= ticks; k++) {
    const g = k * step;
    ctx.fillText(label(Math.abs(g)), toX(g), top + size + 16);
    ctx.save();
    ctx.textAlign = 'right';
    ctx.fillText(label(g), left - 8, toY(g) + 4);
    ctx.restore();
  }
  ctx.fillText('← left    Sway (g)    right →', left + size / 2, top + size + 34);
  ctx.save();
  ctx.translate(14, top + size / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.fillText('braking ←   Surge (g)   → accelerating', 0, 0);
  ctx.restore();
  const beyond = gg.ranges.reduce((sum, { beyond }) => sum + beyond, 0);
  $('gg-beyond').textContent = beyond === 0 ? ''
    : `${beyond.toLocaleString('en')} reading${beyond === 1 ? '' : 's'} beyond ±${label(r)} g, marked at the edge.`;
  drawLegend();
}

function label(g) {
  return Math.abs(g) < 1e6 ? String(+g.toFixed(2)) : g.toExponential(1);
}

// The density scale: from one reading to the most on a spot, per run.
function drawLegend() {
  const ctx = gg.legend.getContext('2d');
  ctx.setTransform(px(), 0, 0, px(), 0, 0);
  ctx.clearRect(0, 0, gg.legend.width, gg.legend.height);
  ctx.font = '11px system-ui, sans-serif';
  const left = MARGIN.left, width = gg.size;
  gg.ranges.forEach(({ most }, k) => {
    const top = k * LEGEND_HEIGHT;
    for (let x = 0; x < width; x++) {
      ctx.fillStyle = `rgb(${shade(k, x / (width - 1)).join(',')})`;
      ctx.fillRect(left + x, top + 2, 1, 10);
    }
    ctx.fillStyle = '#444';
    ctx.textAlign = 'right';
    ctx.fillText(state.runs.length > 1 ? state.runs[k].title ?? `run ${k + 1}` : 'readings', left - 6, top + 11);
    ctx.textAlign = 'center';
    const at = (count) => left + (most > 1 ? (Math.log(count) / Math.log(most)) * (width - 1) : 0);
    for (let count = 1; count <= most; count *= 10) ctx.fillText(count.toLocaleString('en'), Math.min(at(count), left + width - 12), top + 25);
    if (most > 1 && Math.log10(most) % 1 > 0.3) {
      ctx.textAlign = 'right';
      ctx.fillText(most.toLocaleString('en'), left + width, top + 25);
    }
  });
}

function clear() {
  gg.canvas = null;
  $('gg-plot').replaceChildren();
  $('gg-beyond').textContent = '';
}

new ResizeObserver(() => {
  if (!gg.canvas || plotSize() === gg.size) return;
  show();
  draw();
}).observe($('gg-plot'));

// The scale grows with a followed log, once its readings have doubled.
function settled() {
  if (!gg.canvas) return;
  const wanted = reach();
  if (wanted !== gg.reach) {
    gg.reach = wanted;
    draw();
  }
}

export const part = { show, draw, settled, cursor: draw, clear };
