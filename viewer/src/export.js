// Saving: the readings on screen (a lap, once zoomed to) as a log in tolvex's own format, its
// header and each row's text as they are in the file they came from, so the viewer and
// tolvex-source --replay read it; and the charts as a PNG. Both as a download, named after the
// log's time (its file's last change, local time) and the lap shown: tolvex-2026-12-17-1412-lap-3.csv.
import { runJob } from './worker-client.js';
import { fileStamp, formatLapTime, formatTime } from './format.js';
import { AXES, lineStarts } from './log.js';
import { keyItems } from './chart-key.js';
import { lapCounted, lapZero } from './lap-clock.js';
import { $, AXIS_NAMES, AXIS_STYLES, isLap, originOf, showMessage, state } from './page.js';
import { rowsIn } from './run.js';

const TITLE_HEIGHT = 44, LEGEND_HEIGHT = 40, GAP = 16, DELTA_TITLE = 22; // px of the PNG

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// The laps on screen: those laid over each other, or the one the view holds exactly; [] if none.
function lapsShown() {
  const found = state.laps?.found?.laps ?? [];
  const at = (from, to) => found.find((l) => l.startRow === from && (to === undefined || l.endRow === to));
  if (state.runs.some(isLap)) return state.runs.map((run) => at(originOf(run).from)).filter(Boolean);
  const shown = state.runs[0];
  const [a, b] = rowsIn(shown, ...state.view);
  const { from } = originOf(shown);
  const lap = at(from + a, from + b);
  return lap ? [lap] : [];
}

// tolvex-<the log's time>[-lap-3[-and-5]], or the log's own name where its time is not known.
async function exportName() {
  const { run } = originOf(state.runs[0]);
  const modified = run.file ? (await run.file()).lastModified : NaN;
  const stamp = fileStamp(modified);
  const base = stamp ? `tolvex-${stamp}` : run.name.replace(/\.csv$/i, '').replace(/[^\w.-]+/g, '-');
  const laps = lapsShown();
  return laps.length === 0 ? base : `${base}-lap-${laps.map((l) => l.number).join('-and-')}`;
}

// The PNG's title: the file, the laps with their times, the time range and the smoothing.
function pngTitle() {
  const { run } = originOf(state.runs[0]);
  const laps = lapsShown().map((l) => `lap ${l.number} (${formatLapTime(l.time)})`).join(' over ');
  const second = state.runs[1] && !isLap(state.runs[1]) ? ` and ${state.runs[1].title ?? state.runs[1].name}` : '';
  const smoothing = $('smoothing-on').hidden ? '' : ` · ${$('smoothing-on').textContent}`;
  const zero = lapZero(); // laps laid over: the range read into the lap, as the axis reads it
  const range = zero === null ? `${formatTime(state.view[0])} to ${formatTime(state.view[1])}`
    : `${formatTime(state.view[0] - zero)} to ${formatTime(state.view[1] - zero)} into ${lapCounted()}`;
  return `${run.name}${second}${laps ? ` · ${laps}` : ''} · ${range}${smoothing}`;
}

// The rows on screen of the log the first run comes from, as [from, to) row spans of that log in
// its order: each laid-over lap's (a lap of another log is left out), or the first run's.
function spansShown() {
  const { run } = originOf(state.runs[0]);
  const laps = state.runs.some(isLap);
  const shown = laps ? state.runs.filter((r) => isLap(r) && originOf(r).run === run) : [state.runs[0]];
  return shown.map((r) => {
    const [a, b] = rowsIn(r, ...state.view), { from } = originOf(r);
    return [from + a, from + b];
  }).filter(([a, b]) => b > a).sort((x, y) => x[0] - y[0]);
}

// The readings on screen, as a log: the file's header line and the lines of those rows, bytes as
// they are in the file (its line ends too), laps laid over one after another in the log's order.
// No row is read or written anew.
export async function saveLog() {
  if (!state.runs[0] || !state.view) return;
  const { run } = originOf(state.runs[0]);
  const spans = spansShown();
  if (spans.length === 0) return showMessage('There are no readings on screen to save.', 'note');
  if (!run.file) return showMessage('The rows of the run before are no longer in the file (tolvex wrote it anew): they cannot be saved.', 'error');
  try {
    const file = await run.file();
    const feeds = [1, ...spans.flatMap(([a, b]) => [a + 1, b + 1])];
    const [headerEnd, ...at] = typeof Worker === 'undefined' ? await lineStarts(file, feeds)
      : await runJob('lineStarts', { file, feeds }).catch(() => lineStarts(file, feeds));
    if (headerEnd < 0 || at.some((x) => x < 0)) throw new Error('the file no longer holds those rows');
    const pieces = spans.map((_, k) => file.slice(at[2 * k], at[2 * k + 1]));
    download(new Blob([file.slice(0, headerEnd), ...pieces], { type: 'text/csv' }), `${await exportName()}.csv`);
    document.body.dataset.saved = `${spans.reduce((n, [a, b]) => n + b - a, 0)}`; // for the page's tests
  } catch (error) {
    showMessage(`The readings on screen could not be saved: ${error.message}.`, 'error');
  }
}

// The delta chart's canvas and its laps' lines ({ text, colour }), where it is shown; else null.
function deltaShown() {
  const plot = state.deltaChart?.plot, canvas = document.querySelector('#delta-plot canvas');
  if ($('delta-chart').hidden || !plot || !canvas) return null;
  return { canvas, lines: plot.series.slice(1).map((s) => ({ text: s.label, colour: s.stroke() })) };
}

// The time chart, its series and marks named in their colours, the delta chart where it is
// shown, and the g-g diagram with its scale, under a title saying what is shown; at the screen's
// resolution.
export async function savePng() {
  const chart = document.querySelector('#time-plot canvas');
  const [gg, scale] = document.querySelectorAll('#gg-plot canvas');
  if (!chart || !gg) return;
  const r = devicePixelRatio, delta = deltaShown();
  const width = Math.max(chart.width, gg.width);
  const chartTop = (TITLE_HEIGHT + LEGEND_HEIGHT) * r, deltaTop = chartTop + chart.height + (GAP + DELTA_TITLE) * r;
  const ggTop = delta ? deltaTop + delta.canvas.height + GAP * r : chartTop + chart.height + GAP * r;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = ggTop + gg.height + scale.height;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.fillStyle = '#222';
  ctx.font = `600 ${16 * r}px system-ui, sans-serif`;
  const title = pngTitle();
  ctx.fillText(title, 8 * r, 28 * r);
  document.body.dataset.pngTitle = title; // for the page's tests
  ctx.font = `${12 * r}px system-ui, sans-serif`;
  let x = 8 * r;
  state.runs.forEach((run, k) => {
    for (const axis of AXES) {
      const label = `${AXIS_NAMES[axis]}${state.runs.length > 1 ? ` (${run.title ?? `run ${k + 1}`})` : ''}`;
      ctx.fillStyle = k === 0 ? AXIS_STYLES[axis].colour : AXIS_STYLES[axis].second;
      ctx.fillRect(x, (TITLE_HEIGHT + 6) * r, 14 * r, 3 * r);
      ctx.fillStyle = '#222';
      ctx.fillText(label, x + 18 * r, (TITLE_HEIGHT + 11) * r);
      x += (24 + ctx.measureText(label).width / r) * r;
    }
  });
  // The key to the marks beside the lines, on a line of its own.
  x = 8 * r;
  for (const { kind, colour, text } of keyItems()) {
    ctx.fillStyle = colour;
    if (kind === 'rule') ctx.fillRect(x + 6 * r, (TITLE_HEIGHT + 20) * r, 2 * r, 12 * r);
    else ctx.fillRect(x, (TITLE_HEIGHT + 24) * r, 14 * r, (kind === 'line' ? 2 : 5) * r);
    ctx.fillStyle = '#222';
    ctx.fillText(text, x + 18 * r, (TITLE_HEIGHT + 30) * r);
    x += (24 + ctx.measureText(text).width / r) * r;
  }
  ctx.drawImage(chart, 0, chartTop);
  if (delta) {
    x = 8 * r;
    ctx.fillStyle = '#222';
    ctx.fillText('Δ s (+ slower) against the reference:', x, deltaTop - 8 * r);
    x += (12 + ctx.measureText('Δ s (+ slower) against the reference:').width / r) * r;
    for (const { text, colour } of delta.lines) {
      ctx.fillStyle = colour;
      ctx.fillRect(x, deltaTop - 14 * r, 14 * r, 3 * r);
      ctx.fillStyle = '#222';
      ctx.fillText(text, x + 18 * r, deltaTop - 8 * r);
      x += (24 + ctx.measureText(text).width / r) * r;
    }
    ctx.drawImage(delta.canvas, 0, deltaTop);
    document.body.dataset.pngDelta = delta.lines.map((l) => l.text).join(', '); // for the page's tests
  } else delete document.body.dataset.pngDelta;
  ctx.drawImage(gg, 0, ggTop);
  ctx.drawImage(scale, 0, ggTop + gg.height);
  const name = await exportName();
  canvas.toBlob((blob) => download(blob, `${name}.png`), 'image/png');
}
