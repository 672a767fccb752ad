// What the time chart marks beside its lines: gaps shaded under them, restarts as a line with
// a label, readings beyond the scale as a triangle at its edge.
import { formatTime } from './format.js';
import { AXES } from './log.js';
import { AXIS_STYLES, state } from './page.js';
import { chartX, wholeFigures } from './run.js';

export const RESTART_MARK = '#000000'; // Okabe–Ito black: no axis or limit shares it
export const GAP_SHADE = 'rgba(0, 0, 0, 0.06)';
const LABEL_GROUND = 'rgba(255, 255, 255, 0.85)'; // behind a restart's label, over the lines
const GAPS_DRAWN = 2000; // per run: more than that in view are too narrow to see one by one
const px = () => devicePixelRatio;

// Each run's gaps and restarts in view, on the chart's canvas: fn(run, k, x of the last row
// before, x of the first after, what it is).
function eachBreak(u, fn) {
  const [min, max] = state.view;
  state.runs.forEach((run, k) => {
    const figures = wholeFigures(run);
    for (const [list, kind] of [[figures.gaps, 'gap'], [figures.restarts, 'restart']]) {
      let from = 0, to = list.length; // the first that ends in view
      while (from < to) {
        const mid = (from + to) >> 1;
        if (chartX(run, list[mid].row) < min) from = mid + 1;
        else to = mid;
      }
      for (let g = from, drawn = 0; g < list.length && drawn < GAPS_DRAWN; g++, drawn++) {
        const before = chartX(run, list[g].row - 1), after = chartX(run, list[g].row);
        if (before > max) break;
        fn(run, k, before, after, kind, g);
      }
    }
  });
}

// Gaps shaded under the lines, where they are wide enough to see.
export function drawGaps(u) {
  if (!state.view) return;
  const { ctx, bbox } = u;
  ctx.save();
  ctx.fillStyle = GAP_SHADE;
  eachBreak(u, (run, k, before, after, kind) => {
    if (kind !== 'gap') return;
    const left = Math.max(bbox.left, u.valToPos(before, 'x', true));
    const right = Math.min(bbox.left + bbox.width, u.valToPos(after, 'x', true));
    if (right - left >= 2 * px()) ctx.fillRect(left, bbox.top, right - left, bbox.height);
  });
  ctx.restore();
}

// A line and a label where a run's source started again.
export function drawRestarts(u) {
  const { ctx, bbox } = u;
  ctx.save();
  ctx.strokeStyle = RESTART_MARK;
  ctx.lineWidth = px();
  ctx.font = `${11 * px()}px system-ui, sans-serif`;
  eachBreak(u, (run, k, before, after, kind, g) => {
    if (kind !== 'restart') return;
    const x = u.valToPos((before + after) / 2, 'x', true);
    if (x < bbox.left || x > bbox.left + bbox.width) return;
    ctx.setLineDash(k === 0 ? [4 * px(), 4 * px()] : [1 * px(), 3 * px()]);
    ctx.beginPath();
    ctx.moveTo(x, bbox.top);
    ctx.lineTo(x, bbox.top + bbox.height);
    ctx.stroke();
    const source = formatTime(run.log.time[wholeFigures(run).restarts[g].row]);
    const label = `${k === 0 ? '' : 'run 2 '}restart ${g + 1}: source time ${source}`;
    const y = bbox.top + (20 + 16 * k) * px(), width = ctx.measureText(label).width;
    ctx.fillStyle = LABEL_GROUND;
    ctx.fillRect(x + 2 * px(), y - 11 * px(), width + 4 * px(), 15 * px());
    ctx.fillStyle = RESTART_MARK;
    ctx.fillText(label, x + 4 * px(), y);
  });
  ctx.restore();
}

// Readings beyond the scale: a small triangle at the edge, pointing out. offScale: [time, axis
// index, above, run index] of each.
export function drawOffScale(u, offScale) {
  const { ctx, bbox } = u;
  if (offScale.length === 0) return;
  ctx.save();
  const s = 4 * px();
  for (const [x, a, above, k] of offScale) {
    const cx = u.valToPos(x, 'x', true);
    if (cx < bbox.left || cx > bbox.left + bbox.width) continue;
    const style = AXIS_STYLES[AXES[a]];
    ctx.fillStyle = k === 0 ? style.colour : style.second;
    const edge = above ? bbox.top : bbox.top + bbox.height;
    const tip = above ? edge - s : edge + s;
    ctx.beginPath();
    ctx.moveTo(cx, tip);
    ctx.lineTo(cx - s, tip + (above ? 1.5 : -1.5) * s);
    ctx.lineTo(cx + s, tip + (above ? 1.5 : -1.5) * s);
    ctx.fill();
  }
  ctx.restore();
}
