// How long the lap analysis takes, in Node on this machine: the laps of an hour's session (the
// club circuit in the race car, about 45 s a lap) at 50, 200 and 500 rows a second, each lap
// aligned to the best one, with its delta, sectors and corner figures. First: the first call in
// the process (the code not yet compiled); again: the same call after. Run by hand: node bench-align.js
import { analyseLaps } from './src/analysis/analyse-laps.js';
import { findLaps } from './src/laps/find-laps.js';
import { session } from './test/sessions.js';

const LAP_S = 45;
const laps = Math.round(3600 / LAP_S);
console.log('| rows a second | rows | laps | first | again | per lap (again) |');
console.log('|---|---|---|---|---|---|');
for (const rate of [50, 200, 500]) {
  const s = session({ circuit: 'club', car: 'race', laps, rate, seed: 4 });
  const found = findLaps(s.log, s.starts).laps;
  const times = [];
  for (let run = 0; run < 3; run++) {
    const start = performance.now();
    analyseLaps(s.log, found);
    times.push(performance.now() - start);
  }
  const again = Math.min(...times.slice(1));
  const ms = (v) => `${Math.round(v)} ms`;
  const rows = s.log.time.length.toLocaleString('en'), perLap = `${(again / found.length).toFixed(1)} ms`;
  console.log(`| ${rate} | ${rows} | ${found.length} | ${ms(times[0])} | ${ms(again)} | ${perLap} |`);
}
