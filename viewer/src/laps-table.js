// The "Laps" table: the laps of the run, and of the run compared with it, found off the page's
// thread (lap-finding.js) and listed a hundred rows a frame. A row clicked zooms to its lap, a
// header clicked sorts by it; two laps of the first run ticked are laid over each other (overlay.js).
import { dropFinding, dueIn, find, findingOf } from './lap-finding.js';
import { bestAgainstBest, lapRows, sortRows } from './lap-rows.js';
import { formatClock, formatG, formatLapTime } from './format.js';
import { choose, overlay, wholeAgain } from './overlay.js';
import { $, isLap, originOf, setView, state } from './page.js';
import { chartX } from './run.js';

const ROWS_A_FRAME = 100; // rows added to the table between frames: a 24-hour race's 900 laps never freeze the page

// The columns: title, sort key (none: not sortable), what a row shows.
const COLUMNS = [
  { title: 'Lap', key: 'number' },
  { title: 'Run', key: 'run', when: (t) => t.runs > 1, text: (row) => String(row.run) },
  { title: 'Stretch', key: 'stretch', when: (t) => t.stretches > 1, text: (row) => String(row.stretch) },
  { title: 'Lap time', key: 'time', text: (row) => formatLapTime(row.time / 100) },
  { title: 'Starts at', key: 'start', text: (row) => formatClock(row.start / 100) },
  { title: 'To the best', key: 'delta', text: (row) => (row.best ? 'best' : `+${(row.delta / 100).toFixed(2)} s`) },
  { title: 'Peak horizontal', key: 'peakG', text: (row) => formatG(row.peakG) },
  { title: 'Peak braking', key: 'braking', text: (row) => formatG(-row.braking) },
  { title: 'Peak left', key: 'left', text: (row) => formatG(row.left) },
  { title: 'Peak right', key: 'right', text: (row) => formatG(-row.right) },
  { title: 'Lay over' },
];

const table = {
  sort: { key: 'number', ascending: true },
  rows: [], // as listed, sorted (see lap-rows.js)
  trs: new Map(), // row key → its <tr>, once listed
  complete: false, // every row is in the table
  job: 0, // which listing is the latest
};
let looking = false; // laps are being found

// The runs whose laps are listed: the first run shown and the one compared with it, as logged
// and whole (also while two laps are laid over each other).
function lapRuns() {
  const shown = overlay.before ?? state.runs;
  const runs = shown.length > 0 ? [originOf(shown[0]).run] : [];
  if (shown.length > 1 && !isLap(shown[1])) runs.push(originOf(shown[1]).run);
  return runs;
}

// For the page's tests and the browser's console.
export const laps = {
  get found() { return lapRuns()[0] ? findingOf(lapRuns()[0]).found : null; },
  get second() { return lapRuns()[1] ? findingOf(lapRuns()[1]).found : null; },
  get busy() { return looking; },
};
state.laps = laps;

// Finds the laps of each run that has none yet, or has grown by a lap, one run at a time; lists them.
async function findWhereNeeded() {
  if (looking) return;
  looking = true;
  try {
    for (let run; (run = lapRuns().find((r) => findingOf(r).found === null || dueIn(r) === 0));) {
      const first = findingOf(run).found === null;
      if (first) {
        delete document.body.dataset.laps;
        status(run === lapRuns()[0] ? 'Finding laps…' : 'Finding the laps of run 2…');
      }
      const found = await find(run);
      // Ticks were of another run's laps.
      if (found && first && run === lapRuns()[0] && overlay.before === null) overlay.chosen = [];
      if (found) await list();
    }
  } finally {
    looking = false;
  }
  draw(); // rows that came meanwhile
}

function show() {
  $('laps').hidden = false;
  table.complete = false;
  if (lapRuns().every((run) => findingOf(run).found !== null)) list();
  findWhereNeeded();
}

// Rows came to a followed log: its laps again once a lap more may be complete, and the worker
// has rested long enough since the last time.
let againTimer = 0;
function draw() {
  clearTimeout(againTimer);
  if (looking) return;
  const wait = Math.min(...lapRuns().map((run) => dueIn(run)));
  if (wait === 0) findWhereNeeded();
  else if (wait < Infinity) againTimer = setTimeout(draw, wait);
}

function status(text) {
  $('laps-status').textContent = text;
}

// Where the laps' lines lie on the chart's time line: a stretch's rows share one offset.
const offsetOf = (run) => (lap) => {
  const row = Math.max(lap.startRow, Math.min(lap.endRow, run.layout.rows) - 1);
  return chartX(run, row) - run.log.time[row];
};

const nextFrame = () => new Promise((resolve) => {
  requestAnimationFrame(() => setTimeout(resolve));
  setTimeout(resolve, 100); // where frames are not drawn (a page out of sight)
});

// Lists the laps found so far; resolves once every one is in the table.
async function list() {
  const job = ++table.job;
  const runs = lapRuns(), founds = runs.map((run) => findingOf(run).found);
  const rows = runs.flatMap((run, k) => (founds[k] ? lapRows(founds[k].laps, offsetOf(run), k + 1) : []));
  const shape = { runs: new Set(rows.map((r) => r.run)).size, stretches: Math.max(0, ...rows.map((r) => r.stretch)) };
  const columns = COLUMNS.filter((c) => !c.when || c.when(shape));
  if (!columns.some((c) => c.key === table.sort.key)) table.sort = { key: 'number', ascending: true };
  Object.assign(table, { rows: sortRows(rows, table.sort.key, table.sort.ascending), trs: new Map(), complete: false });
  $('laps-overlay').hidden = overlay.before === null;
  $('laps-overlay-text').textContent = overlay.before === null ? ''
    : `Lap ${overlay.chosen[0]} and lap ${overlay.chosen[1]} (the second lighter and thinner) laid over each other `
      + 'from their starts.';
  const element = $('laps-table');
  element.replaceChildren();
  const [first, second = ''] = founds.map((found, k) => summary(found, rows.filter((r) => r.run === k + 1), k, runs));
  status(first);
  $('laps-second').textContent = second;
  $('laps-best').textContent = bestLine(rows);
  if (rows.length > 0) {
    const head = element.createTHead().insertRow();
    for (const column of columns) head.append(headerCell(column));
    const body = element.createTBody();
    for (let from = 0; from < table.rows.length; from += ROWS_A_FRAME) {
      if (from > 0) {
        await nextFrame();
        if (job !== table.job) return;
      }
      for (const row of table.rows.slice(from, from + ROWS_A_FRAME)) body.append(rowOf(row, columns));
    }
  }
  table.complete = true;
  if (!looking || lapRuns().every((run) => findingOf(run).found !== null)) document.body.dataset.laps = String(job);
}

function headerCell(column) {
  const th = document.createElement('th');
  th.scope = 'col';
  if (!column.key) {
    th.textContent = column.title;
    return th;
  }
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'sort';
  button.textContent = column.title;
  button.dataset.sort = column.key;
  th.append(button);
  if (table.sort.key === column.key) th.ariaSort = table.sort.ascending ? 'ascending' : 'descending';
  return th;
}

function rowOf(row, columns) {
  const tr = document.createElement('tr');
  tr.dataset.lap = String(row.number);
  tr.dataset.run = String(row.run);
  if (row.best) tr.className = 'best';
  const of = row.run === 1 ? '' : ' of run 2';
  for (const column of columns) {
    const td = tr.insertCell();
    if (column.key === 'number') {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'lap';
      button.textContent = `${row.number}${row.best ? ' (best)' : ''}`;
      button.title = `Zoom to lap ${row.number}${of}`;
      td.append(button);
    } else if (column.text) {
      td.textContent = column.text(row);
      td.dataset.lap = column.key;
    } else if (row.run === 1) { // laps are laid over others of their own run
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = overlay.chosen.includes(row.number);
      box.setAttribute('aria-label', `Lay lap ${row.number} over another`);
      td.append(box);
    }
  }
  table.trs.set(row.key, tr);
  return tr;
}

// What a run's finding came to, in a sentence or two; k: 0 for the first run, 1 for the second.
function summary(found, rows, k, runs) {
  const name = k === 0 ? '' : `Run 2 (${runs[1].name}): `;
  if (found === null) return k === 0 ? 'Finding laps…' : `${name}finding its laps…`;
  if (found.error) return `${name}the laps could not be found: ${found.error}.`;
  if (rows.length === 0) return `${name}No laps: ${found.reason ?? 'nothing in the run repeats like a circuit'}.`;
  const best = rows.find((r) => r.best);
  const count = `${rows.length} lap${rows.length === 1 ? '' : 's'}`;
  return (`${name}${count}, the best lap ${best.number} in ${formatLapTime(best.time / 100)}. `
    + `${stretchesNote(rows, runs[k].layout.starts.length)}${leftOutNote(found.leftOut ?? [])}`
    + (k === 0 ? 'Click a lap to zoom to it, a heading to sort by it; tick two to lay them over each other.' : ''))
    .trim();
}

// Each stretch after a restart of the source, with the laps it holds: none skipped unsaid.
function stretchesNote(rows, stretches) {
  const notes = [];
  for (let stretch = 2; stretch <= stretches; stretch++) {
    const numbers = rows.filter((r) => r.stretch === stretch).map((r) => r.number);
    notes.push(`After restart ${stretch - 1} of the source (stretch ${stretch}): ${numbers.length === 0 ? 'no laps'
      : numbers.length === 1 ? `lap ${numbers[0]}` : `laps ${Math.min(...numbers)} to ${Math.max(...numbers)}`}.`);
  }
  return notes.map((n) => `${n} `).join('');
}

// Laps driven but not listed, counted by why: a lap time the table cannot vouch for is left out.
function leftOutNote(leftOut) {
  const count = new Map();
  for (const { why } of leftOut) count.set(why, (count.get(why) ?? 0) + 1);
  return [...count].map(([why, n]) => `${n} lap${n === 1 ? '' : 's'} left out: ${why}. `).join('');
}

function bestLine(rows) {
  const both = bestAgainstBest(rows);
  if (both === null) return '';
  const { first, second, difference } = both;
  const than = difference === 0 ? 'the same time'
    : `${Math.abs(difference / 100).toFixed(2)} s ${difference > 0 ? 'slower' : 'faster'}`;
  return `Best against best: run 1's lap ${first.number} in ${formatLapTime(first.time / 100)}, run 2's lap `
    + `${second.number} in ${formatLapTime(second.time / 100)}: run 2 ${than}.`;
}

// A header clicked: sorted by its column, ascending, or the other way round if it was already.
function sortBy(key) {
  const { sort } = table;
  table.sort = { key, ascending: sort.key === key ? !sort.ascending : true };
  if (!table.complete) return list();
  table.rows = sortRows(table.rows, key, table.sort.ascending);
  for (const th of $('laps-table').tHead.rows[0].cells) {
    const button = th.querySelector('button.sort');
    if (button?.dataset.sort === key) th.ariaSort = table.sort.ascending ? 'ascending' : 'descending';
    else th.removeAttribute('aria-sort');
  }
  $('laps-table').tBodies[0].append(...table.rows.map((row) => table.trs.get(row.key)));
}

const rowFor = (tr) => table.rows.find((row) => row.key === `${tr?.dataset.run}:${tr?.dataset.lap}`);

$('laps-table').addEventListener('click', (event) => {
  const sort = event.target.closest('button.sort');
  if (sort) return sortBy(sort.dataset.sort);
  if (event.target.tagName === 'INPUT') return;
  const row = rowFor(event.target.closest('tbody tr'));
  if (row) focus(row);
});
$('laps-table').addEventListener('change', (event) => {
  const row = rowFor(event.target.closest('tr'));
  const { laps: runLaps } = laps.found ?? {};
  if (row && runLaps && choose(lapRuns()[0], runLaps, row.lap, event.target.checked)) list();
});

// A lap clicked: the chart zoomed to its rows, which are then the figures on screen.
function focus(row) {
  wholeAgain();
  const run = state.runs[row.run - 1];
  if (run) setView(chartX(run, row.lap.startRow), chartX(run, row.lap.endRow - 1), { user: true });
}

function clear() {
  table.job++;
  clearTimeout(againTimer);
  for (const run of lapRuns()) dropFinding(run);
  Object.assign(table, { rows: [], trs: new Map(), complete: false });
  Object.assign(overlay, { chosen: [], before: null });
  delete document.body.dataset.laps;
  $('laps').hidden = true;
  $('laps-table').replaceChildren();
  $('laps-best').textContent = '';
  $('laps-second').textContent = '';
  status('');
}

export const part = { show, draw, clear };
