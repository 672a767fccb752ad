// Limits for rigs: the horizontal g whose time above it the figures give (1 g unless set), and
// a g below and above which each axis may not go. The figures give the time and share beyond
// each; the time chart marks the lines of the limits and, in a strip along its top, where the
// readings go beyond.
import { limits, startTally, tally } from './figures.js';
import { AXES } from './log.js';
import { $, AXIS_NAMES, AXIS_STYLES, pause, refresh, state } from './page.js';
import { clipToPlot } from './plot-area.js';
import { BLOCK, chartX, rowsIn } from './run.js';

const STEP = 1000000; // rows counted again between pauses
const STRIP = 5; // px: the strip where the horizontal limit is passed
// Okabe–Ito reddish purple: a colour of its own, not an axis's and not the restarts' black.
export const HORIZONTAL_MARK = 'rgba(204, 121, 167, 0.85)';

let version = 0; // of the limits: a run's tally counts those of its version
let working = 0;

// The limits as the inputs set them; a blank is no limit.
function read() {
  const value = (id) => {
    const text = $(id).value.trim();
    const v = Number(text);
    return text === '' || !Number.isFinite(v) ? null : v;
  };
  limits.horizontal = value('limit-horizontal') ?? 1;
  for (const axis of AXES) limits.axes[axis] = { below: value(`limit-${axis}-below`), above: value(`limit-${axis}-above`) };
}

// The whole-run tally of every run shown counted again with the limits as they are, a step at
// a time; rows that come meanwhile are taken in at the end.
async function recount() {
  const job = ++working;
  for (const run of state.runs) {
    if (run.tallyVersion === version) continue;
    const t = startTally(0);
    for (let end = Math.min(run.layout.rows, STEP); ; end = Math.min(run.layout.rows, end + STEP)) {
      tally(t, run.log, run.layout.starts, end);
      if (end === run.layout.rows) break;
      await pause();
      if (job !== working) return;
    }
    run.tally = t;
    run.whole = null;
    run.tallyVersion = version;
  }
  refresh();
}

function changed() {
  read();
  version++;
  recount();
}

function show() {
  for (const run of state.runs) run.tallyVersion ??= 0;
  if (state.runs.some((run) => run.tallyVersion !== version)) recount();
}

// The largest horizontal g of each whole block of run's rows, worked out once, for new blocks only.
function horizontalBlocks(run) {
  const { blocks, log } = run;
  let h = run.horizontalBlocks;
  if (!h || h.length < blocks.count) {
    const bigger = new Float64Array(Math.max(blocks.count, Math.ceil(log.time.length / BLOCK)));
    if (h) bigger.set(h.subarray(0, run.horizontalDone));
    run.horizontalBlocks = h = bigger;
    run.horizontalDone ??= 0;
  }
  for (let b = run.horizontalDone; b < blocks.count; b++) {
    let most = -Infinity;
    for (let i = b * BLOCK; i < (b + 1) * BLOCK; i++) {
      const s = log.surge[i], w = log.sway[i], v = s * s + w * w; // its square: what is over the limit's square
      if (v > most) most = v; // NaN never is
    }
    h[b] = Math.sqrt(most);
  }
  run.horizontalDone = blocks.count;
  return h;
}

// The pixel columns of the view where run's readings go beyond: rowBeyond(i) for a row,
// blockBeyond(b) for a whole block, which stands for its rows where it lies in one column.
function columnsBeyond(run, width, rowBeyond, blockBeyond) {
  const [min, max] = state.view;
  const [from, to] = rowsIn(run, min, max);
  const column = (max - min) / width;
  const flags = new Uint8Array(width);
  const at = (i) => Math.min(width - 1, Math.max(0, Math.floor((chartX(run, i) - min) / column)));
  for (let i = from; i < to; i++) {
    const b = i / BLOCK;
    if (i % BLOCK === 0 && b < run.blocks.count && i + BLOCK <= to && at(i) === at(i + BLOCK - 1)) {
      if (blockBeyond(b)) flags[at(i)] = 1;
      i += BLOCK - 1;
    } else if (rowBeyond(i)) flags[at(i)] = 1;
  }
  return flags;
}

// Where the readings in view go beyond the limits: strips of pixel columns, worked out once the
// view has settled (through every row in view, a block at a time), kept for that view and width.
const strips = { view: null, width: 0, list: [] }; // list: [flags, colour]

function chartWidth(u) {
  return Math.max(1, Math.round(u.bbox.width / devicePixelRatio));
}

function settled() {
  const u = state.chart;
  if (!u || !state.view || state.runs.length === 0) return;
  const width = chartWidth(u), list = [];
  state.runs.forEach((run, k) => {
    // Rows compare squares, a square root spared; below 0 g every horizontal g is over.
    const { surge, sway } = run.log, h = horizontalBlocks(run), limit = limits.horizontal;
    const square = limit < 0 ? -1 : limit * limit;
    list.push([columnsBeyond(run, width, (i) => surge[i] * surge[i] + sway[i] * sway[i] > square, (b) => h[b] > limit), HORIZONTAL_MARK]);
    AXES.forEach((axis, a) => {
      const { below, above } = limits.axes[axis];
      if (below === null && above === null) return;
      const colour = k === 0 ? AXIS_STYLES[axis].colour : AXIS_STYLES[axis].second;
      const low = below ?? -Infinity, high = above ?? Infinity, values = run.log[axis], { lo, hi } = run.blocks;
      list.push([columnsBeyond(run, width, (i) => values[i] < low || values[i] > high, (b) => lo[a][b] < low || hi[a][b] > high), colour]);
    });
  });
  Object.assign(strips, { view: [...state.view], width, list });
  u.redraw(false);
}

// Over the time chart: each axis's limits as lines in its colour, and the strips along its top
// where the readings go beyond (the horizontal limit first, then each axis with limits), while
// the view is the one they were worked out for.
function chart(u) {
  if (!state.view || state.runs.length === 0) return;
  const { ctx, bbox } = u;
  const px = devicePixelRatio, width = chartWidth(u);
  clipToPlot(u);
  if (strips.width === width && strips.view?.[0] === state.view[0] && strips.view[1] === state.view[1]) {
    strips.list.forEach(([flags, colour], row) => {
      ctx.fillStyle = colour;
      for (let c = 0; c < width; c++) {
        if (!flags[c]) continue;
        let end = c;
        while (end + 1 < width && flags[end + 1]) end++;
        ctx.fillRect(bbox.left + c * px, bbox.top + row * STRIP * px, (end - c + 1) * px, STRIP * px);
        c = end;
      }
    });
  }
  for (const axis of AXES) {
    const { below, above } = limits.axes[axis];
    ctx.strokeStyle = AXIS_STYLES[axis].colour;
    ctx.lineWidth = px;
    ctx.setLineDash([6 * px, 4 * px]);
    for (const g of [below, above]) {
      if (g === null) continue;
      const y = u.valToPos(g, 'y', true);
      ctx.beginPath();
      ctx.moveTo(bbox.left, y);
      ctx.lineTo(bbox.left + bbox.width, y);
      ctx.stroke();
    }
  }
  ctx.restore();
}

for (const id of ['limit-horizontal', ...AXES.flatMap((axis) => [`limit-${axis}-below`, `limit-${axis}-above`])])
  $(id).addEventListener('change', changed);
// The names the inputs are read by.
for (const axis of AXES) $(`limit-${axis}-label`).textContent = AXIS_NAMES[axis];

export const part = { show, settled, chart };
