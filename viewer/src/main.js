// The page: the parts it is made of, and what the user does to it.
import './smoothing.js'; // first: it sets the runs the other parts show
import './time-chart.js';
import './gg.js';
import './figures-table.js';
import { wholeAgain } from './laps-table.js';
import './limits.js';
import './cursors.js';
import { saveLog, savePng } from './export.js';
import { openSecond, removeSecond, shiftChanged } from './compare.js';
import { follow, open, stopFollowing } from './files.js';
import { $, state } from './page.js';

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
