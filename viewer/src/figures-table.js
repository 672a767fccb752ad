// The figures table (each run whole, and what is on screen) and the list of gaps and restarts.
// Every time it quotes is a time of the chart's time line; the source's own time follows in
// brackets where it differs (after a restart, or for a second run moved to the first).
import { figuresOf, limits, startTally, tally } from './figures.js';
import { formatDuration, formatFixed, formatG, formatTime, NONE } from './format.js';
import { lapZero } from './lap-clock.js';
import { AXES, CUT_LAST_LINE_NOTE } from './log.js';
import { $, AXIS_NAMES, isLap, pause, state } from './page.js';
import { chartX, rowsIn, wholeFigures } from './run.js';

const LISTED = 200; // gaps and restarts listed
const STEP = 300000; // rows of the figures on screen worked out between pauses

const shownFigures = new Map(); // run → { from, to, rows, figures }
let working = 0; // which working-out of the figures on screen is the latest

// Where row i of run is: its time on the chart, then what else tells it apart.
function at(run, i, stretch) {
  const time = chartX(run, i), source = run.log.time[i];
  const more = [];
  if (run.layout.starts.length > 1) more.push(`stretch ${stretch}`);
  if (Math.abs(time - source) >= 0.005) more.push(`source ${formatTime(source)}`);
  const zero = lapZero(); // laps laid over: into the lap, the session's time beside the rest
  if (zero !== null) more.unshift(`session ${formatTime(time)}`);
  return `at ${formatTime(zero === null ? time : time - zero)}${more.length > 0 ? ` (${more.join(', ')})` : ''}`;
}

function figureRows(run, figures) {
  const rows = [
    ['Duration', figures.readings === 0 ? NONE : formatDuration(figures.duration)],
    ['Readings', figures.readings.toLocaleString('en')],
    ['Mean rate', figures.meanRate === null ? NONE : `${formatFixed(figures.meanRate, 1)} per s`],
    ['Stretches', String(figures.stretches)],
    ['Gaps', String(figures.gaps.length)],
  ];
  for (const axis of AXES) {
    const a = figures.axes[axis];
    rows.push([`${AXIS_NAMES[axis]} min`, a.min === null ? NONE : `${formatG(a.min)} ${at(run, a.minRow, a.minStretch)}`]);
    rows.push([`${AXIS_NAMES[axis]} max`, a.max === null ? NONE : `${formatG(a.max)} ${at(run, a.maxRow, a.maxStretch)}`]);
    rows.push([`${AXIS_NAMES[axis]} mean`, formatG(a.mean)]);
    rows.push([`${AXIS_NAMES[axis]} RMS`, formatG(a.rms)]);
  }
  const peak = figures.peakHorizontal;
  rows.push(['Peak horizontal', peak === null ? NONE : `${formatG(peak.value)} ${at(run, peak.row, peak.stretch)}`]);
  rows.push([`Horizontal over ${+figures.horizontalLimit.toFixed(3)} g`, beyond(figures, figures.overHorizontal), 'Horizontal over']);
  for (const axis of AXES) {
    const { below, above } = limits.axes[axis];
    if (below === null && above === null) continue;
    const range = [below === null ? '' : `below ${below} g`, above === null ? '' : `above ${above} g`].filter(Boolean).join(' or ');
    rows.push([`${AXIS_NAMES[axis]} ${range}`, beyond(figures, figures.axes[axis].beyond), `${AXIS_NAMES[axis]} beyond`]);
  }
  return rows;
}

// The time beyond a limit, from the share of the readings beyond it.
function beyond(figures, share) {
  if (share === null || share === undefined) return NONE;
  return `${formatDuration(share * figures.duration)}, ${formatFixed(share * 100, 1)} % of the time`;
}

// The figures of run's rows in view: worked out a step at a time, so that millions of rows
// keep the page answering; null if the view moved on meanwhile.
async function figuresInView(run, job) {
  const [from, to] = rowsIn(run, ...state.view);
  if (from === 0 && to === run.layout.rows) return wholeFigures(run);
  const kept = shownFigures.get(run);
  if (kept && kept.from === from && kept.to === to) return kept.figures;
  const t = startTally(from);
  for (let end = Math.min(to, from + STEP); ; end = Math.min(to, end + STEP)) {
    tally(t, run.log, run.layout.starts, end);
    if (end === to) break;
    await pause();
    if (job !== working) return null;
  }
  const figures = figuresOf(t, run.log, run.layout.starts);
  shownFigures.set(run, { from, to, figures });
  return figures;
}

async function settled() {
  if (state.runs.length === 0 || !state.view) return;
  const job = ++working;
  const shown = [];
  for (const run of state.runs) {
    const figures = await figuresInView(run, job);
    if (figures === null || job !== working) return;
    shown.push(figures);
  }
  showTable(shown);
  showList();
  document.body.dataset.figures = String(job); // for the page's tests: the figures are up to date
}

function showTable(shown) {
  const columns = [];
  state.runs.forEach((run, k) => {
    const key = k === 0 ? '' : 'second-';
    const label = state.runs.length > 1 ? ` ${k + 1}` : '';
    const whole = { key: k === 0 ? '' : 'second-whole:', run };
    // A lap laid over another: one column, what of it is on screen (the whole lap, unless zoomed).
    if (isLap(run)) {
      const all = shown[k].readings === run.layout.rows;
      columns.push({ ...whole, title: all ? run.title : `${run.title} on screen`, figures: shown[k] });
      return;
    }
    columns.push({ ...whole, title: run.title ?? `Run${label}`, figures: wholeFigures(run) });
    const onScreen = run.title ? `${run.title} on screen` : `On screen${label && ` (run${label})`}`;
    columns.push({ title: onScreen, key: `${key}shown:`, run, figures: shown[k] });
  });
  const table = $('figures-table');
  table.replaceChildren();
  const head = table.createTHead().insertRow();
  head.append(document.createElement('th'));
  for (const c of columns) {
    const th = document.createElement('th');
    th.textContent = c.title;
    th.scope = 'col';
    head.append(th);
  }
  const body = table.createTBody();
  const rowsOf = columns.map((c) => figureRows(c.run, c.figures));
  rowsOf[0].forEach(([name, , key = name], r) => {
    const tr = body.insertRow();
    const th = document.createElement('th');
    th.textContent = name;
    th.scope = 'row';
    tr.append(th);
    columns.forEach((c, k) => {
      const td = tr.insertCell();
      td.textContent = rowsOf[k][r][1];
      td.dataset.figure = `${c.key}${key}`; // the whole run's figure is looked up by its name alone
    });
  });
}

// Every run's gaps and restarts, in the order of the time line.
function showList() {
  const entries = [];
  state.runs.forEach((run, k) => {
    const figures = wholeFigures(run);
    const who = state.runs.length > 1 ? `run ${k + 1}: ` : '';
    const stretches = run.layout.starts.length;
    const between = (row) => {
      const before = chartX(run, row - 1), after = chartX(run, row);
      const sourceBefore = run.log.time[row - 1], sourceAfter = run.log.time[row];
      const source = Math.abs(before - sourceBefore) >= 0.005 || Math.abs(after - sourceAfter) >= 0.005
        ? ` (source ${formatTime(sourceBefore)} → ${formatTime(sourceAfter)})` : '';
      return `${formatTime(before)} → ${formatTime(after)}${source}`;
    };
    // Both lists are in row order: only the first LISTED of each can be among those listed.
    for (const r of figures.restarts.slice(0, LISTED))
      entries.push({ x: chartX(run, r.row), text: `${who}${between(r.row)}: the source started again (stretch ${r.stretch} begins)` });
    for (const g of figures.gaps.slice(0, LISTED)) {
      const ticks = `${g.missing.toLocaleString('en')} tick${g.missing === 1 ? '' : 's'} missing`;
      entries.push({ x: chartX(run, g.row), text: `${who}${between(g.row)}: ${ticks}${stretches > 1 ? ` (stretch ${g.stretch})` : ''}` });
    }
  });
  entries.sort((a, b) => a.x - b.x);
  const total = state.runs.reduce((sum, run) => sum + wholeFigures(run).gaps.length + wholeFigures(run).restarts.length, 0);
  const list = $('gaps');
  list.replaceChildren();
  for (const entry of entries.slice(0, LISTED)) {
    const li = document.createElement('li');
    li.textContent = entry.text;
    list.append(li);
  }
  $('gaps-title').textContent = total === 0 ? 'No gaps: every tick of 1/50 s is there.'
    : `Gaps and restarts${total > LISTED ? `, the first ${LISTED} of ${total.toLocaleString('en')}` : ''}:`;
}

// What the page says about a run it has opened: a cut last line, values that are not finite,
// restarts.
export function notes(run) {
  const said = [];
  if (run.log.cutLastLine) said.push(`${CUT_LAST_LINE_NOTE[0].toUpperCase()}${CUT_LAST_LINE_NOTE.slice(1)}.`);
  const figures = wholeFigures(run);
  const counts = AXES.filter((axis) => figures.axes[axis].nonFinite > 0)
    .map((axis) => `${AXIS_NAMES[axis]} ${figures.axes[axis].nonFinite}`);
  if (counts.length > 0)
    said.push(`Values that are nan, inf or -inf (${counts.join(', ')}) are shown as gaps in the lines and left out of the figures.`);
  const restarts = figures.restarts.length;
  if (restarts > 0)
    said.push(`The time goes back ${restarts === 1 ? 'once' : `${restarts} times`} (the source started again): the ${restarts + 1} stretches are laid one after another, each restart marked.`);
  return said.join(' ');
}

function clear() {
  working++;
  shownFigures.clear();
  $('figures-table').replaceChildren();
  $('gaps').replaceChildren();
  $('gaps-title').textContent = '';
}

export const part = { show: () => shownFigures.clear(), refresh: () => shownFigures.clear(), settled, clear };
