// The page: the parts it is made of, and what the user does to it.
import { part as comparison, openSecond, removeSecond, shiftChanged } from './compare.js';
import { part as chartKey } from './chart-key.js';
import { part as cursors } from './cursors.js';
import { part as deltaChart } from './delta-chart.js';
import { saveLog, savePng } from './export.js';
import { part as figures } from './figures-table.js';
import { follow, open, stopFollowing } from './files.js';
import { part as gg } from './gg.js';
import { part as laps } from './laps-table.js';
import { part as limits } from './limits.js';
import { part as overlay, wholeAgain } from './overlay.js';
import { $, register, state } from './page.js';
import { part as sectors } from './sectors-table.js';
import { part as smoothing } from './smoothing.js';
import { part as splits } from './splits.js';
import { part as spread } from './spread-table.js';
import { part as timeChart } from './time-chart.js';

// Each is told, in this order, when runs are shown, the view moves, and so on (see page.js).
// Smoothing first: it sets the runs the others show; laps laid over then place them.
const parts = [
  smoothing, overlay, timeChart, deltaChart, gg, figures, spread, laps, sectors, splits, limits, chartKey, cursors, comparison,
];
for (const part of parts) register(part);

$('file').addEventListener('change', async (event) => {
  await open(event.target.files[0]);
  event.target.value = ''; // picking the same file again, once it has grown, reads it again
});
$('follow').addEventListener('click', () => (state.following ? stopFollowing() : follow()));
$('compare').addEventListener('change', async (event) => {
  await openSecond(event.target.files[0]);
  event.target.value = '';
});
$('remove-second').addEventListener('click', removeSecond);
$('laps-whole').addEventListener('click', wholeAgain);
$('save-log').addEventListener('click', saveLog);
$('save-png').addEventListener('click', savePng);
$('shift').addEventListener('change', shiftChanged);
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const file = event.dataTransfer.files[0];
  // Dropped on the comparison bar: the second run; anywhere else: a new first run.
  if (event.target.closest?.('#compare-bar') && state.runs.length > 0) openSecond(file);
  else open(file);
});
