// What the lines above the Laps table say: each run's laps in a sentence, and the two runs'
// best laps against each other. Rows as lap-rows.js makes them. No DOM.
import { bestAgainstBest } from './lap-rows.js';
import { formatLapTime } from './format.js';

// What a run's finding came to; k: 0 for the first run, 1 for the second; stretches: how many
// the run has.
export function summary(found, rows, k, name, stretches) {
  const who = k === 0 ? '' : `Run 2 (${name}): `;
  if (found === null) return k === 0 ? 'Finding laps…' : `${who}finding its laps…`;
  if (found.error) return `${who}the laps could not be found: ${found.error}.`;
  if (rows.length === 0) return `${who}No laps: ${found.reason ?? 'nothing in the run repeats like a circuit'}.`;
  const best = rows.find((r) => r.best);
  const count = `${rows.length} lap${rows.length === 1 ? '' : 's'}`;
  return (`${who}${count}, the best lap ${best.number} in ${formatLapTime(best.time / 100)}. `
    + `${stretchesNote(rows, stretches)}${leftOutNote(found.leftOut ?? [])}`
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

// Run 1's best lap against run 2's, or nothing unless both have laps.
export function bestLine(rows) {
  const both = bestAgainstBest(rows);
  if (both === null) return '';
  const { first, second, difference } = both;
  const than = difference === 0 ? 'the same time'
    : `${Math.abs(difference / 100).toFixed(2)} s ${difference > 0 ? 'slower' : 'faster'}`;
  return `Best against best: run 1's lap ${first.number} in ${formatLapTime(first.time / 100)}, run 2's lap `
    + `${second.number} in ${formatLapTime(second.time / 100)}: run 2 ${than}.`;
}
