// A second run laid beside the first: on the same time line, aligned at their starts and moved
// by the shift the user sets; in the same g-g diagram; its figures beside the first's.
import { readRun } from './read-log.js';
import { wholeAgain } from './overlay.js';
import { $, isLap, showMessage, showRuns, state } from './page.js';
import { chartX } from './run.js';

function shift() {
  const value = Number($('shift').value);
  return Number.isFinite(value) ? value : 0;
}

// Shows run as the second run.
export function setSecond(run) {
  if (state.runs.length === 0) return;
  run.baseShift = chartX(state.runs[0], 0) - run.layout.x[0];
  run.shift = run.baseShift + shift();
  state.runs = [state.runs[0], run];
  state.userZoomed = false;
  showRuns();
}

export async function openSecond(file) {
  if (!file || state.runs.length === 0) return;
  wholeAgain();
  document.body.dataset.state = 'loading';
  try {
    const run = await readRun(file);
    if (run.layout.rows === 0) throw new Error('it holds no readings');
    setSecond(run);
  } catch (error) {
    showMessage(`${file.name} cannot be compared: ${error.message}.`, 'error');
  }
  document.body.dataset.state = 'shown';
}

export function removeSecond() {
  if (state.runs.length < 2) return;
  state.runs = [state.runs[0]];
  $('shift').value = '0'; // the next second run starts where it starts
  state.userZoomed = false;
  showRuns();
}

export function shiftChanged() {
  const second = state.runs[1];
  if (!second) return;
  second.shift = second.baseShift + shift();
  showRuns();
}

// The comparison bar: there once a run is shown; the second run's name, shift and Remove once
// there is one.
export const part = {
  show() {
    $('compare-bar').hidden = false;
    $('second-run').hidden = state.runs.length < 2 || isLap(state.runs[1]);
    $('compare-name').textContent = state.runs[1]?.name ?? '';
  },
  clear() {
    $('compare-bar').hidden = true;
  },
};
