// The "Sectors" table: each lap's sector times against the reference lap's splits, the best of
// each sector marked, the theoretical best lap (the best sectors put together); and the "Corners"
// table: for each corner of the reference, each lap's peak lateral g there and its peak braking
// before it. Here too the reference lap is picked, and how laps are laid over each other.
import { analysis, onAnalysis, setReference } from './analysis-client.js';
import { formatG, formatLapTime, formatSigned, NONE } from './format.js';
import { setAligned } from './overlay.js';
import { $, state } from './page.js';

// Sector and lap times to the millisecond, so that the sectors shown add up to the lap time shown.
const lapTime = (s) => (Number.isFinite(s) ? `${Math.floor(s / 60)}:${(s % 60).toFixed(3).padStart(6, '0')}` : NONE);
const seconds = (s) => (Number.isFinite(s) ? `${s.toFixed(3)} s` : NONE);
const signed = (s) => formatSigned(s, 3, 's');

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

// Rows are added this many a frame apart: a 24-hour race's 900 laps list without freezing.
const ROWS_A_FRAME = 100;
let listing = 0; // which listing of the tables is the latest

const nextFrame = () => new Promise((resolve) => {
  requestAnimationFrame(() => setTimeout(resolve));
  setTimeout(resolve, 100); // where frames are not drawn (a page out of sight)
});

// A row of body per lap, by fill(tr, lap); false where a newer listing began meanwhile.
async function eachLap(body, laps, fill, job) {
  for (let from = 0; from < laps.length; from += ROWS_A_FRAME) {
    if (from > 0) {
      await nextFrame();
      if (job !== listing) return false;
    }
    for (const lap of laps.slice(from, from + ROWS_A_FRAME)) {
      const tr = body.insertRow();
      tr.dataset.lap = String(lap.number);
      fill(tr, lap);
    }
  }
  return true;
}

const lapName = (record, lap) => `${lap.number}${lap.number === record.reference ? ' (reference)' : ''}`;

function sectorCells(tr, record, lap) {
  lap.sectors.forEach((s, k) => {
    cell(tr, seconds(s), ['sector', `${lap.number}:${k + 1}`], record.sectorBestLap[k] === lap.number);
  });
}

async function sectorsTable(record, job) {
  const table = $('sectors-table');
  table.replaceChildren();
  const sectors = record.splits.map((_, k) => `Sector ${k + 1}`).concat(`Sector ${record.splits.length + 1}`);
  header(table, ['Lap', 'Lap time', ...sectors, 'To the reference', 'Fit']);
  const listed = await eachLap(table.createTBody(), record.laps, (tr, lap) => {
    if (lap.number === record.reference) tr.className = 'reference';
    rowHead(tr, lapName(record, lap));
    cell(tr, lapTime(lap.time), ['sector', `${lap.number}:time`]);
    sectorCells(tr, record, lap);
    cell(tr, lap.number === record.reference ? NONE : signed(lap.delta.at(-1)), ['sector', `${lap.number}:delta`]);
    cell(tr, formatG(lap.fit), ['sector', `${lap.number}:fit`]);
  }, job);
  if (!listed) return false;
  const tr = table.createTFoot().insertRow();
  rowHead(tr, 'Theoretical best');
  cell(tr, lapTime(record.theoreticalBest), ['sector', 'best:time']);
  record.sectorBest.forEach((s, k) => {
    cell(tr, seconds(s), ['sector', `best:${k + 1}`]).title = `lap ${record.sectorBestLap[k]}`;
  });
  cell(tr, signed(record.theoreticalBest - record.referenceTime), ['sector', 'best:delta']);
  tr.insertCell();
  return true;
}

// A split moved: each lap's sector cells, and the best, told their new times in place (a
// dragged split makes no table anew each frame). False where the table is not whole as it was.
function sectorsAgain(record) {
  const table = $('sectors-table'), rows = table.tBodies[0]?.rows ?? [];
  const count = record.splits.length + 1;
  const columns = table.tHead?.rows[0].cells.length;
  if (rows.length !== record.laps.length || columns !== count + 4 || !table.tFoot) return false;
  const set = (td, text, best) => {
    td.textContent = text;
    td.className = best ? 'best' : '';
  };
  record.laps.forEach((lap, i) => lap.sectors.forEach((s, k) => {
    set(rows[i].cells[2 + k], seconds(s), record.sectorBestLap[k] === lap.number);
  }));
  const foot = table.tFoot.rows[0].cells;
  set(foot[1], lapTime(record.theoreticalBest));
  record.sectorBest.forEach((s, k) => {
    set(foot[2 + k], seconds(s));
    foot[2 + k].title = `lap ${record.sectorBestLap[k]}`;
  });
  set(foot[2 + count], signed(record.theoreticalBest - record.referenceTime));
  return true;
}

async function cornersTable(record, job) {
  const table = $('corners-table');
  table.replaceChildren();
  $('corners-none').hidden = record.corners.length > 0;
  if (record.corners.length === 0) return true;
  header(table, ['Lap', ...record.corners.flatMap((c, i) => [`C${i + 1} ${c.side} lateral`, `C${i + 1} braking`])]);
  $('corners-where').textContent = `Corners of lap ${record.reference}, apex at: ` +
    record.corners.map((c, i) => `C${i + 1} ${c.at.toFixed(1)} s`).join(', ') + '.';
  return eachLap(table.createTBody(), record.laps, (tr, lap) => {
    rowHead(tr, lapName(record, lap));
    lap.corners.forEach((c, i) => {
      cell(tr, formatG(c.peakLateral), ['corner', `${lap.number}:${i + 1}:lateral`]);
      cell(tr, formatG(-c.peakBraking), ['corner', `${lap.number}:${i + 1}:braking`]); // a deceleration, as in Laps
    });
  }, job);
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

// what: 'splits' where only the sectors changed (a split dragged): their cells are told so.
async function show(what) {
  const record = state.analysis;
  $('analysis').hidden = analysis.run === null || analysis.laps.length === 0; // the Laps table says why there are none
  const job = ++listing;
  delete document.body.dataset.sectors;
  if (record === null) {
    $('sectors-table').replaceChildren();
    $('corners-table').replaceChildren();
    status(analysis.busy ? 'Aligning the laps on the reference lap…'
      : analysis.error ? `The laps could not be analysed: ${analysis.error}.` : 'No laps to analyse.');
    return;
  }
  const against = `lap ${record.reference}${analysis.reference === null ? ', the best' : ''}`;
  status(`${record.laps.length} laps held against ${against}; ` +
    `theoretical best ${lapTime(record.theoreticalBest)}${analysis.busy ? ' (aligning again…)' : ''}. ` +
    'The best of each sector in bold. Fit: how unlike the aligned g-traces still were; high is doubtful.');
  if (what === 'splits' && sectorsAgain(record)) {
    document.body.dataset.sectors = String(job);
    return;
  }
  referencePicker(record);
  if (!(await sectorsTable(record, job)) || !(await cornersTable(record, job))) return;
  document.body.dataset.sectors = String(job); // for the page's tests: both tables are whole
}

$('reference').addEventListener('change', (event) => {
  setReference(event.target.value === '' ? null : Number(event.target.value));
});
$('lay-over').addEventListener('change', (event) => setAligned(event.target.value === 'reference'));
onAnalysis((what) => what !== 'busy' || state.analysis === null ? show(what) : status('Aligning the laps again…'));

export const part = { clear: () => show() };
