// The sectors' split points, marked on the time chart while laps are laid over. Drag one to move
// it (off the lap to remove it); the key S (the chart in focus) or the button adds one at the
// mouse's cursor, or the middle of the view; the field lists them to type in. The sectors are
// worked out again at once (analysis-client.js).
import { analysis, onAnalysis, setSplits } from './analysis-client.js';
import { formatFixed } from './format.js';
import { chartToReference, overlay, referenceToChart } from './overlay.js';
import { $, state } from './page.js';
import { clipToPlot } from './plot-area.js';

const GRAB_PX = 6; // a press this close to a split drags it
export const SPLIT_LINE = '#0072b2';
export const SPLIT_DASH = [6, 4]; // px

let lastOver = null; // the chart's time the mouse was last over
let said = { text: '', splits: '' }; // what of the typed splits was not taken; said while they stand

// Whether the splits are on the chart: laps laid over, the first of them analysed.
export function marked() {
  const record = state.analysis;
  return record !== null && overlay.before !== null && overlay.shown.length > 0 &&
    record.laps.some((l) => l.number === overlay.shown[0].number);
}

// The splits' places on the chart, as canvas x.
const splitXs = (u) => state.analysis.splits.map((s) => u.valToPos(referenceToChart(s), 'x', true));

function chart(u) {
  if (!marked()) return;
  const { ctx, bbox } = u, px = devicePixelRatio;
  clipToPlot(u);
  ctx.strokeStyle = SPLIT_LINE;
  ctx.fillStyle = SPLIT_LINE;
  ctx.lineWidth = 1.5 * px;
  ctx.setLineDash(SPLIT_DASH.map((d) => d * px));
  ctx.font = `${11 * px}px system-ui, sans-serif`;
  splitXs(u).forEach((x, k) => {
    ctx.beginPath();
    ctx.moveTo(x, bbox.top);
    ctx.lineTo(x, bbox.top + bbox.height);
    ctx.stroke();
    ctx.fillText(`S${k + 1} | S${k + 2}`, x + 3 * px, bbox.top + 26 * px);
  });
  ctx.restore();
}

// Where the mouse is, or was last, over the chart; else the middle of the view.
function here() {
  const [min, max] = state.view;
  return lastOver !== null && lastOver >= min && lastOver <= max ? lastOver : (min + max) / 2;
}

function addAt(x) {
  if (!marked()) return;
  setSplits([...state.analysis.splits, chartToReference(x)]);
}

// A press on a split drags it: the sectors follow, a frame at a time.
function press(event) {
  if (!marked() || event.button !== 0 || event.altKey || event.shiftKey || event.ctrlKey || event.metaKey) return;
  const u = state.chart, px = devicePixelRatio;
  const xs = splitXs(u).map((x) => x / px - u.bbox.left / px);
  const index = xs.findIndex((x) => Math.abs(x - event.offsetX) <= GRAB_PX);
  if (index < 0) return;
  event.stopPropagation(); // not a zoom selection
  event.preventDefault();
  const splits = state.analysis.splits.slice(), left = u.over.getBoundingClientRect().left;
  let pending = 0;
  const move = (e) => {
    cancelAnimationFrame(pending);
    pending = requestAnimationFrame(() => {
      splits[index] = chartToReference(u.posToVal(e.clientX - left, 'x'));
      setSplits(splits);
    });
  };
  const up = (e) => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    cancelAnimationFrame(pending);
    splits[index] = chartToReference(u.posToVal(e.clientX - left, 'x'));
    setSplits(splits);
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}

// The chart is made anew when runs are shown: its mouse and keys taken again.
function show() {
  const over = state.chart?.over;
  if (!over || over.dataset.splits) return;
  over.dataset.splits = '1';
  over.addEventListener('mousedown', press, true);
  over.addEventListener('mousemove', (event) => (lastOver = state.chart.posToVal(event.offsetX, 'x')));
  over.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey || event.key.toLowerCase() !== 's' || !marked()) return;
    event.preventDefault();
    addAt(here());
  });
}

// The field and buttons say what there is to split.
function showFields() {
  const record = state.analysis;
  $('split-tools').hidden = record === null;
  if (record === null) return;
  $('splits').value = record.splits.map((s) => formatFixed(s, 2)).join(', ');
  $('splits-said').textContent = `${record.splits}` === said.splits ? said.text : '';
  $('split-add').disabled = !marked();
  $('split-reset').disabled = analysis.splits === null;
}

// What was typed, taken apart: the splits on the reference lap, and what was not taken and why.
export function readSplits(text, lapTime) {
  const taken = [], refused = [];
  for (const word of text.split(/[\s,;]+/).filter(Boolean)) {
    const s = Number(word);
    if (!Number.isFinite(s)) refused.push(`"${word}" is not a number`);
    else if (s <= 0 || s >= lapTime) refused.push(`${word} is off the lap (0 to ${formatFixed(lapTime, 2)} s)`);
    else if (taken.includes(s)) refused.push(`${word} is there twice`);
    else taken.push(s);
  }
  return { taken, refused };
}

$('splits').addEventListener('change', (event) => {
  if (!state.analysis) return;
  const { taken, refused } = readSplits(event.target.value, state.analysis.referenceTime);
  const text = refused.length > 0 ? `Not taken: ${refused.join('; ')}.` : '';
  said = { text, splits: `${taken.sort((a, b) => a - b)}` };
  $('splits-said').textContent = said.text;
  setSplits(taken);
});
$('split-add').addEventListener('click', () => state.view && addAt(here()));
$('split-reset').addEventListener('click', () => setSplits(null));
// The splits set from the browser's console, and the page's tests: s from the reference's start.
window.tolvexSplits = (splits) => setSplits(splits);
// The chart drawn again a frame later: uPlot draws after the page's code has run, by when a run
// being cleared has no view left to draw.
let redrawing = 0;
onAnalysis(() => {
  showFields();
  if (overlay.before === null) return; // no splits on the whole run
  cancelAnimationFrame(redrawing);
  redrawing = requestAnimationFrame(() => {
    if (!state.view) return;
    state.chart?.redraw(false);
    state.deltaChart?.plot?.redraw(false);
  });
});

export const part = { show, chart, draw: showFields };
