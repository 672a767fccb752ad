// The "Sectors" table: each lap's sector times against the reference lap's splits, the best of
// each sector marked, the theoretical best lap (the best sectors put together); and the "Corners"
// table: for each corner of the reference, each lap's peak lateral g there and its peak braking
// before it. Here too the reference lap is picked, and how laps are laid over each other.
import { analysis, onAnalysis, setReference } from './analysis-client.js';
import { formatG, formatLapTime, formatSigned, NONE } from './format.js';
import { setAligned } from './overlay.js';
import { $, state } from './page.js';
import { virtualRows } from './virtual-rows.js';

// Sector and lap times to the millisecond, so that the sectors shown add up to the lap time shown.
const lapTime = (s) => (Number.isFinite(s) ? `${Math.floor(s / 60)}:${(s % 60).toFixed(3).padStart(6, '0')}` : NONE);
const seconds = (s) => (Number.isFinite(s) ? `${s.toFixed(3)} s` : NONE);
const signed = (s) => formatSigned(s, 3, 's');

let listing = 0; // which listing of the tables is the latest
let listedJob = 0; // the analysis listed (analysis.job)

function status(text) {
  $('analysis-status').textContent = text;
}

function header(table, titles) {
  const head = table.createTHead().insertRow();
  for (const title of titles) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = title;
    head.append(th);
  }
}

function rowHead(tr, text) {
  const th = document.createElement('th');
  th.scope = 'row';
  th.textContent = text;
  tr.append(th);
}

function cell(tr, text, key, best = false) {
  const td = tr.insertCell();
  td.textContent = text;
  td.dataset[key[0]] = key[1];
  if (best) td.className = 'best';
  return td;
}

// Only the rows in sight are in each table (virtual-rows.js); each is made from the record shown.
const sectorRows = virtualRows($('sectors-table'), (lap) => {
  const record = state.analysis, tr = lapRow(record, lap);
  if (lap.number === record.reference) tr.className = 'reference';
  cell(tr, lapTime(lap.time), ['sector', `${lap.number}:time`]);
  lap.sectors.forEach((s, k) => {
    cell(tr, seconds(s), ['sector', `${lap.number}:${k + 1}`], record.sectorBestLap[k] === lap.number);
  });
  // From the lap times, not the path's last point: it adds up with the times shown.
  const behind = lap.number === record.reference ? NONE : signed(lap.time - record.referenceTime);
  cell(tr, behind, ['sector', `${lap.number}:delta`]);
  cell(tr, formatG(lap.fit), ['sector', `${lap.number}:fit`]);
  return tr;
});
const cornerRows = virtualRows($('corners-table'), (lap) => {
  const tr = lapRow(state.analysis, lap);
  lap.corners.forEach((c, i) => {
    cell(tr, formatG(c.peakLateral), ['corner', `${lap.number}:${i + 1}:lateral`]);
    cell(tr, formatG(-c.peakBraking), ['corner', `${lap.number}:${i + 1}:braking`]); // a deceleration, as in Laps
  });
  return tr;
});

function lapRow(record, lap) {
  const tr = document.createElement('tr');
  tr.dataset.lap = tr.dataset.key = String(lap.number);
  rowHead(tr, `${lap.number}${lap.number === record.reference ? ' (reference)' : ''}`);
  return tr;
}

// The Sectors table's head and foot for the record's splits; its rows listed.
function sectorsTable(record, top = $('sectors-table').parentElement.scrollTop) {
  const table = $('sectors-table'), count = record.splits.length + 1;
  if (table.tHead?.rows[0].cells.length !== count + 4) {
    table.replaceChildren();
    const sectors = Array.from({ length: count }, (_, k) => `Sector ${k + 1}`);
    header(table, ['Lap', 'Lap time', ...sectors, 'To the reference', 'Fit']);
    table.createTBody();
  }
  table.tFoot?.remove();
  const tr = table.createTFoot().insertRow();
  rowHead(tr, 'Theoretical best');
  cell(tr, lapTime(record.theoreticalBest), ['sector', 'best:time']);
  record.sectorBest.forEach((s, k) => {
    cell(tr, seconds(s), ['sector', `best:${k + 1}`]).title = `lap ${record.sectorBestLap[k]}`;
  });
  cell(tr, signed(record.theoreticalBest - record.referenceTime), ['sector', 'best:delta']);
  tr.insertCell();
  sectorRows.set(record.laps, top);
}

function cornersTable(record, top = $('corners-table').parentElement.scrollTop) {
  const table = $('corners-table');
  table.replaceChildren();
  $('corners-none').hidden = record.corners.length > 0;
  $('corners-where').textContent = record.corners.length === 0 ? '' : `Corners of lap ${record.reference}, apex at: ` +
    record.corners.map((c, i) => `C${i + 1} ${c.at.toFixed(1)} s`).join(', ') + '.';
  if (record.corners.length === 0) return cornerRows.clear();
  header(table, ['Lap', ...record.corners.flatMap((c, i) => [`C${i + 1} ${c.side} lateral`, `C${i + 1} braking`])]);
  table.createTBody();
  cornerRows.set(record.laps, top);
}

// The reference picker lists the laps analysed.
function referencePicker(record) {
  const select = $('reference');
  select.replaceChildren(new Option('the best lap', ''));
  for (const lap of record.laps) {
    select.append(new Option(`lap ${lap.number} (${formatLapTime(lap.time)})`, String(lap.number)));
  }
  select.value = analysis.reference === null ? '' : String(analysis.reference);
}

// what: 'splits' where only the sectors changed (a split dragged), 'more' where more laps came:
// the rows kept where they were scrolled to; a new record is listed from the top.
function show(what) {
  const record = state.analysis;
  $('analysis').hidden = analysis.run === null || analysis.laps.length === 0; // the Laps table says why there are none
  const job = ++listing;
  delete document.body.dataset.sectors;
  if (record === null) {
    $('sectors-table').replaceChildren();
    $('corners-table').replaceChildren();
    sectorRows.clear();
    cornerRows.clear();
    status(analysis.busy ? 'Aligning the laps on the reference lap…'
      : analysis.error ? `The laps could not be analysed: ${analysis.error}.` : 'No laps to analyse.');
    return;
  }
  const against = `lap ${record.reference}${analysis.reference === null ? ', the best' : ''}`;
  const more = record.laps.length < analysis.laps.length
    ? ` of those (${analysis.laps.length - record.laps.length} more laps to come)`
    : analysis.busy ? ' (aligning again…)' : '';
  status(`${record.laps.length} laps held against ${against}; ` +
    `theoretical best ${lapTime(record.theoreticalBest)}${more}. ` +
    'The best of each sector in bold. Fit: how unlike the aligned g-traces still were; high is doubtful.');
  // A new analysis from the top; the same one's laps to come, or its splits, where they were.
  const top = what === 'splits' || what === 'more' || listedJob === analysis.job ? undefined : 0;
  listedJob = analysis.job;
  // More laps: the reference's corners are as they were.
  if (what === 'more' && record.corners.length > 0) cornerRows.set(record.laps);
  else if (what !== 'splits') cornersTable(record, top);
  if (what !== 'splits') referencePicker(record);
  sectorsTable(record, top);
  document.body.dataset.sectors = String(job); // for the page's tests: both tables are listed
}

$('reference').addEventListener('change', (event) => {
  setReference(event.target.value === '' ? null : Number(event.target.value));
});
$('lay-over').addEventListener('change', (event) => setAligned(event.target.value === 'reference'));
onAnalysis((what) => what !== 'busy' || state.analysis === null ? show(what) : status('Aligning the laps again…'));

export const part = { clear: () => show() };
