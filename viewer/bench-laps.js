// How long finding the laps takes, in Node on this machine: an hour of laps at 60 readings per
// second (216,000 rows) and 24 hours (5,184,000 rows), with a pit stop every so often; then how
// often it is right on 240 random sessions. Run by hand: node bench-laps.js [--seeds 3,7,11,99]
// [--accuracy] (the random sessions alone) [--misses] (each session that is not right, to retry)
// [--params '{"cornerWeight":0.5}'] (tuning values of the lap finder, over its defaults)
// [--file] (instead: a 24-hour lap session written as tolvex writes it, then read back as the
// page reads it and its laps found, in turns, so the two times are taken side by side).
// Tune on some seeds and judge on others: a change fitted to the sessions it is measured on
// says little about the next ones.
import { openAsBlob } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { writeLapSession } from './bench-sessions.js';
import { parserFor, readInto } from './src/log.js';
import { findLaps } from './src/laps/find-laps.js';
import { random, session } from './test/sessions.js';

const arg = (name) => process.argv.indexOf(name);
const seeds = arg('--seeds') > 0 ? process.argv[arg('--seeds') + 1].split(',').map(Number) : [3, 7, 11, 99];
const params = arg('--params') > 0 ? JSON.parse(process.argv[arg('--params') + 1]) : {};

if (arg('--file') > 0) {
  const folder = await mkdtemp(join(tmpdir(), 'tolvex-laps-'));
  try {
    const file = join(folder, 'tolvex.csv');
    const { rows, laps } = await writeLapSession(file, 24);
    const blob = await openAsBlob(file);
    console.log(`24 hours as a file: ${rows.toLocaleString('en')} rows, ${laps} laps, ${(blob.size / 1e6).toFixed(0)} MB`);
    for (let round = 1; round <= 3; round++) {
      let start = performance.now();
      const parser = parserFor(blob.size);
      await readInto(parser, blob, 0, blob.size, () => {});
      const log = parser.finish();
      const read = performance.now() - start;
      start = performance.now();
      const found = findLaps(log, [0], { params });
      const lapsMs = performance.now() - start;
      console.log(`  round ${round}: read ${read.toFixed(0)} ms, laps ${lapsMs.toFixed(0)} ms (${found.laps.length} found)`);
    }
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
  process.exit(0);
}
const LAP_S = 45; // the club circuit in the race car, about
for (const [what, hours] of arg('--accuracy') > 0 ? [] : [['an hour', 1], ['24 hours', 24]]) {
  const laps = Math.round((hours * 3600) / LAP_S);
  const pitAfter = Array.from({ length: Math.floor(laps / 40) }, (_, i) => (i + 1) * 40);
  const made = performance.now();
  const s = session({ circuit: 'club', car: 'race', laps, rate: 60, seed: 4, pitAfter });
  const rows = s.log.time.length;
  console.log(`${what}: ${rows.toLocaleString('en')} rows, ${s.truth.length} laps (made in ${((performance.now() - made) / 1000).toFixed(1)} s)`);
  for (const run of ['first', 'again']) {
    const start = performance.now();
    const found = findLaps(s.log, s.starts, { params });
    const ms = performance.now() - start;
    let worst = 0;
    for (const t of s.truth) {
      const lap = found.laps.find((l) => Math.abs(l.start - t.start) < 0.3 * t.time);
      worst = Math.max(worst, lap ? Math.abs(lap.time - t.time) : Infinity);
    }
    console.log(`  ${run}: ${ms.toFixed(0)} ms, ${found.laps.length} laps found, largest error ${worst.toFixed(3)} s`);
  }
}

// How often it is right, on random sessions: circuits, cars, driver variation, noise, kerbs, pace
// of out-laps and in-laps, pit stops and restarts drawn at random (the README's figures).
const circuits = [['club', 'race'], ['grandPrix', 'race'], ['kart', 'kart'], ['oval', 'race'], ['club', 'road'], ['grandPrix', 'road'], ['kart', 'road'], ['oval', 'road']];
let sessions = 0, exact = 0, whole = 0, laps = 0, off = 0, error = 0;
for (const seed of seeds) {
  const rnd = random(seed);
  for (let i = 0; i < 60; i++) {
    const [circuit, car] = circuits[Math.floor(rnd() * circuits.length)];
    const count = 4 + Math.floor(rnd() * 12);
    const options = { circuit, car, seed: Math.floor(rnd() * 1000), laps: count, variation: 0.01 + rnd() * 0.04, noise: rnd() * 0.12,
      kerbs: rnd() * 0.8, rate: rnd() < 0.5 ? 50 : 60, inLapPace: 0.7 + rnd() * 0.2, outLapPace: 0.8 + rnd() * 0.2, pitSeconds: 15 + rnd() * 30 };
    if (rnd() < 0.4 && count > 5) options.pitAfter = [2 + Math.floor(rnd() * (count - 3))];
    const plain = session(options);
    if (rnd() < 0.3) options.restartAt = Math.round(plain.log.time.at(-1) * (0.3 + rnd() * 0.4));
    const s = session(options);
    const found = findLaps(s.log, s.starts, { params }).laps;
    const matched = s.truth.map((t) => [t, found.find((l) => l.stretch === t.stretch && Math.abs(l.start - t.start) < 0.3 * t.time)]);
    sessions++;
    const right = found.length === s.truth.length && matched.every(([, l]) => l);
    if (right) exact++;
    let wrong = 0;
    for (const [t, l] of matched) {
      if (!l) continue;
      laps++;
      error += Math.abs(l.time - t.time);
      if (Math.abs(l.time - t.time) > 0.2) { off++; wrong++; }
    }
    if (right && wrong === 0) whole++;
    if (arg('--misses') > 0 && (!right || wrong > 0))
      console.log(`  ${found.length} of ${s.truth.length} laps, ${wrong} off: ${JSON.stringify(options)}`);
  }
}
console.log(`random sessions: ${exact} of ${sessions} exact in count, ${whole} also with every lap within 0.2 s; of ${laps} laps found, ${off} more than 0.2 s off (mean error ${(error / laps).toFixed(3)} s)`);
