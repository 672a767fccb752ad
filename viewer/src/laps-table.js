// The "Laps" table: the laps of the run, and of the run compared with it, found off the page's
// thread (lap-finding.js); only the rows in sight are in it. A row clicked zooms to its lap, a
// header clicked sorts by it; two laps of the first run ticked are laid over each other (overlay.js).
import { dropFinding, dueIn, find, findingOf } from './lap-finding.js';
import { bestLine, summary } from './lap-notes.js';
import { lapRows, sortRows } from './lap-rows.js';
import { formatClock, formatG, formatLapTime } from './format.js';
import { choose, lapsFound, overlay, overlayText, wholeAgain } from './overlay.js';
import { $, isLap, originOf, setView, state } from './page.js';
import { chartX } from './run.js';
import { virtualRows } from './virtual-rows.js';

// The columns: title, sort key (none: not sortable), what a row shows.
const COLUMNS = [
  { title: 'Lap', key: 'number' },
  { title: 'Run', key: 'run', when: (t) => t.runs > 1, text: (row) => String(row.run) },
  { title: 'Stretch', key: 'stretch', when: (t) => t.stretches > 1, text: (row) => String(row.stretch) },
  { title: 'Lap time', key: 'time', text: (row) => formatLapTime(row.time / 100) },
  { title: 'Starts at', key: 'start', text: (row) => formatClock(row.start / 100) },
  { title: 'To the best', key: 'delta', text: (row) => (row.best ? 'best' : `+${(row.delta / 100).toFixed(2)} s`) },
  { title: 'Peak horizontal', key: 'peak', text: (row) => formatG(row.peakG) },
  { title: 'Peak braking', key: 'braking', text: (row) => formatG(-row.braking) },
  { title: 'Peak left', key: 'left', text: (row) => formatG(row.left) },
  { title: 'Peak right', key: 'right', text: (row) => formatG(-row.right) },
  { title: 'Lay over' },
];

const listed = virtualRows($('laps-table'), rowOf);
const table = {
  sort: { key: 'number', ascending: true },
  rows: [], // as listed, sorted (see lap-rows.js)
  columns: [], // of COLUMNS, those shown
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
        if (run === lapRuns()[0]) status('Finding laps…');
        else list(); // the first run's laps, and that the second's are being found
      }
      const found = await find(run);
      // Ticks were of another run's laps.
      if (found && first && run === lapRuns()[0] && overlay.before === null) overlay.chosen = [];
      if (found && run === lapRuns()[0]) lapsFound(run, findingOf(run).found.laps); // the first run's laps analysed
      if (found) list();
    }
  } finally {
    looking = false;
  }
  draw(); // rows that came meanwhile
}

function show() {
  $('laps').hidden = false;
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

// Lists the laps found so far.
function list() {
  const job = ++table.job;
  const runs = lapRuns(), founds = runs.map((run) => findingOf(run).found);
  const rows = runs.flatMap((run, k) => (founds[k] ? lapRows(founds[k].laps, offsetOf(run), k + 1) : []));
  const shape = { runs: new Set(rows.map((r) => r.run)).size, stretches: Math.max(0, ...rows.map((r) => r.stretch)) };
  table.columns = COLUMNS.filter((c) => !c.when || c.when(shape));
  if (!table.columns.some((c) => c.key === table.sort.key)) table.sort = { key: 'number', ascending: true };
  table.rows = sortRows(rows, table.sort.key, table.sort.ascending);
  $('laps-overlay').hidden = overlay.before === null;
  $('laps-overlay-text').textContent = overlayText();
  const [first, second = ''] = founds.map((found, k) =>
    summary(found, rows.filter((r) => r.run === k + 1), k, runs[k].name, runs[k].layout.starts.length));
  status(first);
  $('laps-second').textContent = second;
  $('laps-best').textContent = bestLine(rows);
  // Listed again as a followed log grows: where the user had scrolled to, and the lap in focus, kept.
  const element = $('laps-table'), top = $('laps-scroll').scrollTop, focused = focusedKey();
  element.replaceChildren();
  if (rows.length > 0) {
    element.createTHead().insertRow().append(...table.columns.map(headerCell));
    listed.set(table.rows, top);
    if (focused) listed.focus(focused);
  } else listed.clear();
  if (!looking || lapRuns().every((run) => findingOf(run).found !== null)) document.body.dataset.laps = String(job);
}

// The row whose lap number has the keyboard's focus, as its key.
function focusedKey() {
  const tr = document.activeElement?.closest?.('#laps-table tbody tr');
  return tr ? tr.dataset.key : null;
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

function rowOf(row) {
  const tr = document.createElement('tr');
  tr.dataset.lap = String(row.number);
  tr.dataset.run = String(row.run);
  tr.dataset.key = row.key;
  if (row.best) tr.className = 'best';
  const of = row.run === 1 ? '' : ' of run 2';
  for (const column of table.columns) {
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
  return tr;
}

// A header clicked: sorted by its column, ascending, or the other way round if it was already.
function sortBy(key) {
  const { sort } = table;
  table.sort = { key, ascending: sort.key === key ? !sort.ascending : true };
  table.rows = sortRows(table.rows, key, table.sort.ascending);
  for (const th of $('laps-table').tHead.rows[0].cells) {
    const sorted = th.querySelector('button.sort')?.dataset.sort === key;
    if (sorted) th.ariaSort = table.sort.ascending ? 'ascending' : 'descending';
    else th.removeAttribute('aria-sort');
  }
  listed.set(table.rows);
}

// Up and Down from a lap's number to the next row's, Home and End to the first and last: the
// keyboard reaches every lap, though only those in sight are in the table.
function moveFocus(event) {
  const steps = { ArrowUp: -1, ArrowDown: 1, Home: -Infinity, End: Infinity }[event.key];
  const tr = event.target.closest('tbody tr');
  if (steps === undefined || !event.target.matches('button.lap') || !tr) return;
  event.preventDefault();
  const at = table.rows.findIndex((row) => row.key === tr.dataset.key);
  const to = Math.max(0, Math.min(table.rows.length - 1, at + steps));
  listed.reveal(to);
  listed.focus(table.rows[to].key);
}

const rowFor = (tr) => table.rows.find((row) => row.key === tr?.dataset.key);

$('laps-table').addEventListener('click', (event) => {
  const sort = event.target.closest('button.sort');
  if (sort) return sortBy(sort.dataset.sort);
  if (event.target.tagName === 'INPUT') return;
  const row = rowFor(event.target.closest('tbody tr'));
  if (row) focus(row);
});
$('laps-table').addEventListener('keydown', moveFocus);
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
  table.rows = [];
  listed.clear();
  Object.assign(overlay, { chosen: [], before: null });
  delete document.body.dataset.laps;
  $('laps').hidden = true;
  $('laps-table').replaceChildren();
  $('laps-best').textContent = '';
  $('laps-second').textContent = '';
  status('');
}

export const part = { show, draw, clear };
