// The time chart's key: what its marks beside the lines stand for (the limits' lines and
// strips, restarts, gaps), listed under it for what is shown, and drawn into the PNG export.
import { limits } from './figures.js';
import { HORIZONTAL_MARK } from './limits.js';
import { AXES } from './log.js';
import { $, AXIS_NAMES, AXIS_STYLES, state } from './page.js';
import { wholeFigures } from './run.js';
import { GAP_SHADE, RESTART_MARK } from './chart-marks.js';

// What the key lists now: { kind: 'strip' | 'line' | 'rule' | 'shade', colour, text }.
export function keyItems() {
  if (state.runs.length === 0) return [];
  const over = `horizontal g over ${+limits.horizontal.toFixed(3)} g (strip along the top)`;
  const items = [{ kind: 'strip', colour: HORIZONTAL_MARK, text: over }];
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
  return items;
}

function show() {
  const key = $('chart-key');
  key.replaceChildren(...keyItems().map(({ kind, colour, text }) => {
    const item = document.createElement('span');
    const mark = document.createElement('span');
    mark.className = `key-mark ${kind}`;
    if (kind === 'line' || kind === 'rule') mark.style.borderColor = colour;
    else mark.style.background = colour;
    item.append(mark, text);
    return item;
  }));
}

export const part = { show, refresh: show, settled: show, clear: () => $('chart-key').replaceChildren() };
