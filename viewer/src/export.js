// Saving: the readings on screen (a lap, once zoomed to) as a log in tolvex's own format, its
// header and each row's text as they are in the file they came from, so the viewer and
// tolvex-source --replay read it; and the charts as a PNG. Both as a download.
import { runJob } from './worker-client.js';
import { formatTime } from './format.js';
import { AXES, lineStarts } from './log.js';
import { $, AXIS_NAMES, AXIS_STYLES, originOf, showMessage, state } from './page.js';
import { rowsIn } from './run.js';

const TITLE_HEIGHT = 26, LEGEND_HEIGHT = 22, GAP = 16; // px of the PNG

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

const baseName = (run) => run.name.replace(/\.csv$/i, '').replace(/[^\w.-]+/g, '-');

// The file's name for what is on screen: the lap it is, or its times.
function rangeName(run, from, to) {
  const lap = state.laps?.found?.laps.find((l) => l.startRow === from && l.endRow === to);
  if (lap) return `${baseName(run)}-lap-${lap.number}`;
  return `${baseName(run)}-${state.view.map((t) => t.toFixed(2)).join('-')}`;
}

// The first run's readings on screen, as a log: the file's header line and the lines of those
// rows, bytes as they are in the file (its line ends too). No row is read or written anew.
export async function saveLog() {
  const shown = state.runs[0];
  if (!shown || !state.view) return;
  const [a, b] = rowsIn(shown, ...state.view);
  const { run, from } = originOf(shown);
  if (b <= a) return showMessage('There are no readings on screen to save.', 'note');
  if (!run.file) return showMessage('The rows of the run before are no longer in the file (tolvex wrote it anew): they cannot be saved.', 'error');
  try {
    const file = await run.file();
    const feeds = [1, from + a + 1, from + b + 1];
    const [headerEnd, start, end] = typeof Worker === 'undefined' ? await lineStarts(file, feeds)
      : await runJob('lineStarts', { file, feeds }).catch(() => lineStarts(file, feeds));
    if (headerEnd < 0 || start < 0 || end < 0) throw new Error('the file no longer holds those rows');
    const blob = new Blob([file.slice(0, headerEnd), file.slice(start, end)], { type: 'text/csv' });
    download(blob, `${rangeName(run, from + a, from + b)}.csv`);
    document.body.dataset.saved = `${b - a}`; // for the page's tests
  } catch (error) {
    showMessage(`The readings on screen could not be saved: ${error.message}.`, 'error');
  }
}

// The time chart, its series named in their colours, and the g-g diagram with its scale, under
// a title saying what is shown; at the screen's resolution.
export function savePng() {
  const chart = document.querySelector('#time-plot canvas');
  const [gg, scale] = document.querySelectorAll('#gg-plot canvas');
  if (!chart || !gg) return;
  const r = devicePixelRatio;
  const width = Math.max(chart.width, gg.width);
  const chartTop = (TITLE_HEIGHT + LEGEND_HEIGHT) * r, ggTop = chartTop + chart.height + GAP * r;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = ggTop + gg.height + scale.height;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.fillStyle = '#222';
  ctx.font = `600 ${14 * r}px system-ui, sans-serif`;
  const smoothing = $('smoothing-on').hidden ? '' : ` · ${$('smoothing-on').textContent}`;
  const names = state.runs.map((run) => run.title ?? run.name).join(' and ');
  ctx.fillText(`${names}: ${formatTime(state.view[0])} to ${formatTime(state.view[1])}${smoothing}`, 8 * r, 18 * r);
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
  ctx.drawImage(chart, 0, chartTop);
  ctx.drawImage(gg, 0, ggTop);
  ctx.drawImage(scale, 0, ggTop + gg.height);
  canvas.toBlob((blob) => download(blob, `${baseName(originOf(state.runs[0]).run)}-charts.png`), 'image/png');
}
