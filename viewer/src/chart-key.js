// The time chart's key: what its marks beside the lines stand for (the limits' lines and
// strips, restarts, gaps, the measuring cursors, the sectors' splits, which lap is which where
// laps are laid over), listed under it for what is shown, and drawn into the PNG export.
import { CURSOR_BAND, CURSOR_LINE } from './cursors.js';
import { limits } from './figures.js';
import { HORIZONTAL_MARK } from './limits.js';
import { AXES } from './log.js';
import { overlay } from './overlay.js';
import { $, AXIS_NAMES, AXIS_STYLES, state } from './page.js';
import { wholeFigures } from './run.js';
import { GAP_SHADE, RESTART_MARK } from './chart-marks.js';
import { marked as splitsMarked, SPLIT_LINE } from './splits.js';

// Okabe–Ito sky blue and orange: the first and second lap laid over, as their clouds on the g-g
// diagram and their lines under the delta-time; no mark of the time chart shares them.
const LAP_COLOURS = ['#56b4e9', '#e69f00'];

// Which lap is which, where laps are laid over: the first in the axes' bright colours, the
// second in their dark shades.
function lapItems() {
  if (overlay.before === null) return [];
  const reference = state.analysis?.reference;
  return overlay.shown.flatMap(({ number }, k) => {
    const name = `Lap ${number}${number === reference ? ' (reference)' : ''}`;
    const shade = k === 0 ? 'colour' : 'second';
    return [
      { kind: 'line', colour: AXIS_STYLES.surge[shade], text: `${name}: the ${k === 0 ? 'bright' : 'dark'} lines` },
      { kind: 'strip', colour: LAP_COLOURS[k], text: `${name} on the g-g and delta` },
    ];
  });
}

// The measuring cursors and the sectors' splits, where they are on the chart.
function markItems() {
  const items = [];
  if (state.marks?.A != null || state.marks?.B != null)
    items.push({ kind: 'cursor', colour: CURSOR_LINE, text: 'A, B: the measuring cursors' });
  if (state.marks?.A != null && state.marks?.B != null)
    items.push({ kind: 'shade', colour: CURSOR_BAND, text: 'from A to B' });
  if (splitsMarked()) items.push({ kind: 'rule', colour: SPLIT_LINE, text: 'S1 | S2: where a sector ends (drag it)' });
  return items;
}

// What the key lists now: { kind: 'strip' | 'line' | 'rule' | 'cursor' | 'shade', colour, text }.
export function keyItems() {
  if (state.runs.length === 0) return [];
  const over = `horizontal g over ${+limits.horizontal.toFixed(3)} g (strip along the top)`;
  const items = [...lapItems(), { kind: 'strip', colour: HORIZONTAL_MARK, text: over }];
  for (const axis of AXES) {
    const { below, above } = limits.axes[axis];
    if (below === null && above === null) continue;
    const colour = AXIS_STYLES[axis].colour;
    items.push({ kind: 'line', colour, text: `${AXIS_NAMES[axis]}'s limits` });
    items.push({ kind: 'strip', colour, text: `${AXIS_NAMES[axis]} beyond them` });
  }
  const all = state.runs.map((run) => wholeFigures(run));
  if (all.some((f) => f.restarts.length > 0)) {
    items.push({ kind: 'rule', colour: RESTART_MARK, text: 'the source started again' });
  }
  if (all.some((f) => f.gaps.length > 0)) {
    items.push({ kind: 'shade', colour: GAP_SHADE, text: 'ticks missing (where wide enough)' });
  }
  return [...items, ...markItems()];
}

let shown = ''; // the items listed, as text: listed anew only when they change

function show() {
  const items = keyItems(), said = JSON.stringify(items);
  if (said === shown) return;
  shown = said;
  $('chart-key').replaceChildren(...items.map(({ kind, colour, text }) => {
    const item = document.createElement('span');
    const mark = document.createElement('span');
    mark.className = `key-mark ${kind}`;
    if (kind === 'line' || kind === 'rule' || kind === 'cursor') mark.style.borderColor = colour;
    else mark.style.background = colour;
    item.append(mark, text);
    return item;
  }));
}

function clear() {
  shown = '';
  $('chart-key').replaceChildren();
}

// The chart drawn: a cursor placed, splits or laps changed; the key follows.
export const part = { show, refresh: show, settled: show, chart: show, clear };
