// How long finding the laps takes, in Node on this machine: an hour of laps at 60 readings per
// second (216,000 rows) and 24 hours (5,184,000 rows), with a pit stop every so often. Run by
// hand: node bench-laps.js
import { findLaps } from './src/laps.js';
import { session } from './test/sessions.js';

const LAP_S = 45; // the club circuit in the race car, about
for (const [what, hours] of [['an hour', 1], ['24 hours', 24]]) {
  const laps = Math.round((hours * 3600) / LAP_S);
  const pitAfter = Array.from({ length: Math.floor(laps / 40) }, (_, i) => (i + 1) * 40);
  const made = performance.now();
  const s = session({ circuit: 'club', car: 'race', laps, rate: 60, seed: 4, pitAfter });
  const rows = s.log.time.length;
  console.log(`${what}: ${rows.toLocaleString('en')} rows, ${s.truth.length} laps (made in ${((performance.now() - made) / 1000).toFixed(1)} s)`);
  for (const run of ['first', 'again']) {
    const start = performance.now();
    const found = findLaps(s.log, s.starts);
    const ms = performance.now() - start;
    let worst = 0;
    for (const t of s.truth) {
      const lap = found.laps.find((l) => Math.abs(l.start - t.start) < 0.3 * t.time);
      worst = Math.max(worst, lap ? Math.abs(lap.time - t.time) : Infinity);
    }
    console.log(`  ${run}: ${ms.toFixed(0)} ms, ${found.laps.length} laps found, largest error ${worst.toFixed(3)} s`);
  }
}
