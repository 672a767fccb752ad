// Lap sessions the benchmarks open, written as tolvex logs them.
import { createWriteStream } from 'node:fs';

import { session } from './test/sessions.js';

// A lap session at 60 rows a second: `hours` of laps of the grand prix circuit. Resolves with its
// rows and the number of laps driven.
export async function writeLapSession(file, hours) {
  const s = session({ circuit: 'grandPrix', car: 'race', laps: Math.round((hours * 3600) / 100), rate: 60, seed: 4 });
  const { time, surge, sway, heave } = s.log;
  const out = createWriteStream(file);
  out.write('Time,Surge,Sway,Heave\n');
  let chunk = '';
  for (let i = 0; i < time.length; i++) {
    chunk += `${(Math.round(time[i] * 50) / 50).toFixed(6)},${surge[i].toFixed(6)},${sway[i].toFixed(6)},${heave[i].toFixed(6)}\n`;
    if (chunk.length > 1 << 20) {
      if (!out.write(chunk)) await new Promise((resolve) => out.once('drain', resolve));
      chunk = '';
    }
  }
  out.write(chunk);
  await new Promise((resolve) => out.end(resolve));
  return { rows: time.length, laps: s.truth.length };
}
