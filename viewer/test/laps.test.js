import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { findLaps } from '../src/laps/find-laps.js';
import { openRoad, session, still } from './sessions.js';
import { sourceMissing, sourceSession } from './source-session.js';
import { timedAtBestLine, trackSession } from './track-sessions.js';

const TOLERANCE_S = 0.2;
const START_TOLERANCE_S = 1;

// Every truth lap found once, within the tolerance and starting near its line, nothing else; the
// best lap one of the fastest. The truth laps at the indexes in leftOut are not listed but named
// as left out: their time could not be measured.
function assertLaps(found, truth, what, leftOut = []) {
  const shown = (laps) => laps.map((l) => `${l.stretch}:${l.start.toFixed(2)}+${(l.time ?? l.end - l.start).toFixed(2)}`).join(' ');
  const why = `${what}\n  truth ${shown(truth)}\n  found ${shown(found.laps)}\n  left out ${shown(found.leftOut ?? [])}`;
  const listed = truth.filter((_, i) => !leftOut.includes(i));
  assert.equal(found.laps.length, listed.length, why);
  for (const t of listed) {
    const lap = found.laps.find((l) => l.stretch === t.stretch && Math.abs(l.start - t.start) < 0.3 * t.time);
    assert.ok(lap, `no lap near ${t.start.toFixed(2)}: ${why}`);
    assert.ok(Math.abs(lap.start - t.start) <= START_TOLERANCE_S, `lap at ${lap.start.toFixed(2)}, truth ${t.start.toFixed(2)}: ${why}`);
    assert.ok(Math.abs(lap.time - t.time) <= TOLERANCE_S, `lap at ${t.start.toFixed(2)}: ${lap.time.toFixed(3)} s, truth ${t.time.toFixed(3)} s: ${why}`);
  }
  for (const i of leftOut)
    assert.ok(found.leftOut.some((l) => Math.abs(l.start - truth[i].start) <= START_TOLERANCE_S), `lap ${i + 1} not named as left out: ${why}`);
  const best = found.laps.filter((l) => l.best);
  assert.equal(best.length, 1, why);
  const fastest = Math.min(...listed.map((t) => t.time));
  assert.ok(best[0].time - fastest <= TOLERANCE_S, why);
}

describe('findLaps on generated sessions', () => {
  // Circuits and cars, driver variation per corner, sensor noise, kerbs, pit stops, a source
  // restart, an oval whose halves nearly repeat: the complete laps, each within 0.2 s.
  const cases = [
    { circuit: 'club', car: 'race' },
    { circuit: 'club', car: 'road', variation: 0.05, noise: 0.05 },
    { circuit: 'grandPrix', car: 'race', kerbs: 0.8 },
    { circuit: 'grandPrix', car: 'race', pitAfter: [3], laps: 7, seed: 3 },
    { circuit: 'kart', car: 'kart', noise: 0.08, seed: 2 },
    { circuit: 'kart', car: 'kart', laps: 12, variation: 0.04, pitAfter: [5], seed: 4 },
    { circuit: 'oval', car: 'race', laps: 10 },
    { circuit: 'oval', car: 'race', laps: 8, variation: 0.04, seed: 3, restartAt: 200 },
    { circuit: 'club', car: 'race', laps: 8, restartAt: 270, seed: 2 },
    { circuit: 'club', car: 'road', laps: 8, variation: 0.04, noise: 0.05, pitAfter: [4], seed: 2 },
    { circuit: 'grandPrix', car: 'road', laps: 5, rate: 60, seed: 5 },
    // Too few laps on either side of the restart to show that the halves alternate.
    { circuit: 'oval', car: 'race', laps: 4, noise: 0.06, kerbs: 0.7, seed: 790, restartAt: 117 },
    // Noisy halves whose shapes alternate only faintly, across a restart: one bend each.
    { circuit: 'oval', car: 'race', seed: 211, laps: 8, variation: 0.04, noise: 0.1, kerbs: 0.27, inLapPace: 0.75, outLapPace: 0.85, pitSeconds: 34, restartAt: 244 },
    // A noisy kart whose two-lap repeat correlates more strongly than its lap.
    { circuit: 'kart', car: 'kart', seed: 971, laps: 15, variation: 0.018, noise: 0.112, kerbs: 0.16, inLapPace: 0.81, outLapPace: 0.83, pitSeconds: 40 },
    // One racing lap between the out-lap and the in-lap: its corners come in the same order as
    // theirs. The club circuit's two halves turn alike, so half a lap repeats in order too.
    { circuit: 'club', car: 'race', laps: 1 },
    { circuit: 'grandPrix', car: 'road', laps: 1, seed: 4 },
  ];
  for (const options of cases) {
    it(JSON.stringify(options), () => {
      const s = session(options);
      assertLaps(findLaps(s.log, s.starts), s.truth, JSON.stringify(options));
    });
  }

  // Sessions of a second model, built apart from the one above: curvature that ramps in and
  // out, grip growing with speed, pedals that ramp, a body that answers as a spring, a sensor
  // bias that drifts, dropped rows.
  const plain = { laps: 6, variation: 0.03, noise: 0.04, drift: 0, vibration: 0.02, kerbs: 0.3, rate: 50, drops: 0, line: 'start', begin: 'grid', finish: 'track' };
  const second = [
    // A drifting bias: surge integrated over the out-lap puts the line seconds out.
    { track: 'national', car: 'race', drift: 0.01, seed: 2 },
    // Many alike corners, and the main straight not the longest.
    { track: 'street', car: 'gt', line: 'middle', seed: 1 },
    // The line just before the braking for the first bend, which the in-lap brakes for sooner:
    // the last lap's own end matches nothing, and its time would be a guess.
    { track: 'oval', car: 'race', line: 'end', inPace: 0.7, seed: 2, leftOut: [5] },
    // An oval's line from standing, placed back from the first bend come round again: surge summed
    // over the out-lap put it two seconds late. With a drifting bias, the cool-down lap after the
    // last was listed twice over, walked to at a slower pace where half an oval looks like a lap.
    { track: 'oval', car: 'gt', line: 'middle', seed: 1 },
    { track: 'oval', car: 'race', drift: 0.01, seed: 2 },
    // An out-lap 20 % slower: the first lap crossed the line slower and reached the first bend
    // later, so its own side alone put its line late.
    { track: 'oval', car: 'gt', outPace: 0.8, seed: 1 },
    // Alike corners and a drifting bias: surge summed over a lap put the rough line half a lap
    // out, and its pull chose an alike corner as the first one after the line (8 of 11 laps lost).
    { track: 'street', car: 'road', seed: 76697, laps: 11, variation: 0.0254, noise: 0.0657, drift: 0.0103, vibration: 0.0045,
      kerbs: 0.381, rate: 60, drops: 0.002, line: 'middle', finish: 'track', outPace: 0.839, inPace: 0.821, inPower: 0.964, body: 2.47, wait: 4.93, tail: 4.73 },
    // A pit stop amid alike corners: after it, a place merely like the line is a lap's length on.
    { track: 'street', car: 'road', line: 'middle', laps: 9, pitAfter: [4], seed: 1 },
    // A cool-down lap driven all the way round, only a little slower than the laps.
    { track: 'national', car: 'gt', inPace: 0.92, seed: 24 },
    // Rain from the fourth lap on: laps about 15 % slower, each with its own time.
    { track: 'national', car: 'gt', wetAfter: 3, laps: 8, seed: 1 },
    // The same, where the dry laps, walked into at the wet laps' pace, were placed by sides of
    // the wrong pace (0.3 s out), or not walked into at all: searched again with a lap of their own.
    { track: 'national', car: 'gt', wetAfter: 3, laps: 8, seed: 3 },
    { track: 'street', car: 'race', wetAfter: 3, laps: 8, seed: 1 },
    // Rain after a grid start, on a circuit of alike corners: the first corner from standing was
    // looked for in wet laps slower than the way out, and taken for another one (the wet laps' line
    // 60 s on from the dry laps').
    { track: 'street', car: 'gt', seed: 10955, laps: 10, wetAfter: 4, variation: 0.028, noise: 0.0462, drift: 0.00709, vibration: 0.00557,
      kerbs: 0.49, rate: 60, drops: 0.002, line: 'middle', outPace: 0.918, inPace: 0.823, inPower: 0.766, body: 3.74, wait: 4.95, tail: 8.31 },
    // One lap 12 % slower, amid the others.
    { track: 'national', car: 'gt', slowLaps: [3], seed: 3 },
    // A spin that stops the car a moment is still a lap; one that stops it for 12 s is none.
    { track: 'national', car: 'race', spins: [{ lap: 3, seconds: 1.5 }], seed: 2 },
    { track: 'national', car: 'gt', spins: [{ lap: 3, seconds: 12 }], seed: 3 },
    // The log begins on the move, halfway round the out-lap.
    { track: 'national', car: 'gt', begin: 'rolling', seed: 1 },
    // The source restarts 3 s before a line, and a pit stop follows one lap on: no walk from a
    // lap the whole template matched reaches that lap.
    { track: 'gp', car: 'race', laps: 8, pitAfter: [5], restartAt: 0.376, restartGap: 0.5, seed: 4 },
    { track: 'national', car: 'gt', laps: 8, pitAfter: [5], finish: 'box', restartAt: 0.373, restartGap: 0.5, seed: 6 },
    // One racing lap between an out-lap from the grid and an in-lap: the lines placed back from
    // the first corner, as far as it lay from standing, at the speed the lap took it.
    { track: 'national', car: 'race', laps: 1, finish: 'box', seed: 1 },
    { track: 'street', car: 'gt', line: 'middle', laps: 1, seed: 2 },
    { track: 'kart', car: 'kart', line: 'end', laps: 1, seed: 3 },
    { track: 'long', car: 'road', laps: 1, seed: 1 },
    // Laps of six minutes: the driver's pace drifts from corner to corner, and the first corner
    // from standing has alike ones a few hundred metres on.
    { track: 'long', car: 'road', laps: 4, seed: 3 },
    // Laps of twelve minutes.
    { track: 'endurance', car: 'road', laps: 3, seed: 3 },
  ];
  for (const { leftOut, ...options } of second) {
    it(`second model ${JSON.stringify(options)}`, () => {
      const s = trackSession({ ...plain, ...options });
      assertLaps(findLaps(s.log, s.starts), s.truth, JSON.stringify(options), leftOut);
    });
  }

  // A log that begins on the move and ends 2.3 laps later: the line, never seen, may be anywhere;
  // two laps line to line must be listed, each taking the time of the lap it mostly covers.
  const rolling = [
    { track: 'street', car: 'gt', seed: 1 },
    { track: 'gp', car: 'race', seed: 3 },
    { track: 'oval', car: 'road', seed: 3 },
    { track: 'kart', car: 'kart', seed: 1 },
  ];
  for (const options of rolling) {
    it(`lists two laps of a log begun on the move ${JSON.stringify(options)}`, () => {
      const s = trackSession({ ...plain, begin: 'rolling', cutLaps: 2.3, variation: 0.01, ...options });
      const found = findLaps(s.log, s.starts);
      const shown = (laps) => laps.map((l) => `${l.start.toFixed(2)}+${l.time.toFixed(2)}`).join(' ');
      const why = `truth ${shown(s.truth)}, found ${shown(found.laps)}`;
      assert.equal(s.truth.length, 2);
      assert.equal(found.laps.length, 2, why);
      for (const lap of found.laps) {
        const t = s.truth.find((u) => Math.abs(lap.start - u.start) < 0.5 * u.time);
        assert.ok(t && Math.abs(lap.time - t.time) <= TOLERANCE_S, why);
      }
    });
  }

  // The benchmark judges laps at the line that fits them best: at the session's own line that
  // must give the session's own times, and a line a fixed time on, times of that line.
  it('times laps at the line that fits them best, as the benchmark judges them', () => {
    const s = trackSession({ ...plain, track: 'national', car: 'gt', restartAt: 0.5, seed: 4 });
    const own = timedAtBestLine(s, s.truth);
    assert.ok(Math.abs(own.line) < 1, `line ${own.line} m from the session's own`);
    own.times.forEach((time, i) => assert.ok(Math.abs(time - s.truth[i].time) < 0.01, `${time} against ${s.truth[i].time}`));
    const later = timedAtBestLine(s, s.truth.map((t) => ({ ...t, start: t.start + 3 })));
    assert.ok(later.line > 100, `line ${later.line} m on`);
    assert.ok(later.times.some((time, i) => Math.abs(time - s.truth[i].time) > 0.01), 'another line, other times');
  });

  // A noisy oval: the first laps' halves showed neither alternation nor one bend each, but the
  // laps placed did, and the run listed none. Its lines are rough (a road car's long bends), so
  // only each lap being found and its time within 0.5 s at the best line are asserted.
  // A log followed as it grows, two laps in: each half of it alone repeats only half a lap (the
  // club circuit's halves turn alike), and those half laps must not be listed as laps.
  it('lists only laps driven in a short log whose halves repeat half a lap', () => {
    const s = session({ circuit: 'club', car: 'race', laps: 4, seed: 5 });
    for (const seconds of [102, 106, 110, 139]) {
      const rows = s.log.time.findIndex((t) => t >= seconds);
      const cut = Object.fromEntries(Object.entries(s.log).map(([key, column]) => [key, column.subarray(0, rows)]));
      for (const lap of findLaps(cut, s.starts).laps) {
        const driven = s.truth.some((t) => Math.abs(t.start - lap.start) < 1 && Math.abs(t.time - lap.time) < TOLERANCE_S);
        assert.ok(driven, `${seconds} s: ${lap.start.toFixed(2)}+${lap.time.toFixed(2)} was not driven`);
      }
    }
  });

  it('lists an oval\'s laps where only the laps placed show they are halves', () => {
    const s = trackSession({ track: 'oval', car: 'road', seed: 16052, laps: 11, variation: 0.0449, noise: 0.0693, drift: 0.0171,
      vibration: 0.0077, kerbs: 0.266, rate: 60, drops: 0.002, line: 'middle', begin: 'grid', finish: 'box', box: 'before',
      pitAfter: [3], pitSeconds: 18, pitLimit: 14.9, outPace: 0.849, inPace: 0.817, inPower: 0.671, body: 2.18, wait: 19.1, tail: 5.23 });
    const found = findLaps(s.log, s.starts).laps, times = timedAtBestLine(s, found).times;
    assert.equal(found.length, s.truth.length);
    for (const t of s.truth) assert.ok(found.some((l) => Math.abs(l.start - t.start) < 0.3 * t.time), `no lap near ${t.start}`);
    found.forEach((l, i) => assert.ok(Math.abs(l.time - times[i]) <= 0.5, `${l.time} against ${times[i]}`));
  });

  // Rain from the fifth lap on an oval, the wet laps slowing further: the whole run's strongest
  // repeat was two and a half laps, whose laps took unlike times, and none were listed. A half of
  // the run repeats at the lap. The wet laps' line lies elsewhere than the dry laps', so only that
  // laps are listed, each as long as one driven there, is asserted.
  it('lists the laps where the whole run repeats at no lap but each half does', () => {
    const s = trackSession({ track: 'oval', car: 'road', seed: 98724, laps: 10, wetAfter: 4, variation: 0.029507152866572142, noise: 0.05081825176253915, drift: 0.01750330189242959,
      vibration: 0.006311180419288576, kerbs: 0.34358658744022247, rate: 50, drops: 0.0005, line: 'start', begin: 'grid', finish: 'track',
      outPace: 0.8227979221963324, inPace: 0.8827333610504866, inPower: 0.4501529087778181, body: 2.5644838743610308, wait: 16.331668618135154, tail: 5.78671389631927 });
    const found = findLaps(s.log, s.starts).laps;
    assert.ok(found.length >= 8, `${found.length} laps`);
    for (const l of found) {
      const driven = s.truth.some((t) => Math.abs(l.start - t.start) < 0.5 * t.time && Math.abs(l.time / t.time - 1) < 0.03);
      assert.ok(driven, `no lap like ${l.start.toFixed(2)}+${l.time.toFixed(2)} driven`);
    }
  });

  it('lists no laps where nothing repeats', () => {
    const runs = {
      'an open road': openRoad(3),
      'a car at rest': still(600, 0.01),
      'random noise': still(600, 0.6),
      'a few seconds': still(3),
    };
    for (const kind of ['open', 'town', 'still'])
      runs[`second model: ${kind}`] = trackSession({ kind, seed: 2, car: 'road', minutes: 10, noise: 0.04, drift: 0.01, vibration: 0.02, rate: 50 });
    // Drift circles, eased out and in between them: each circle slows and speeds up alike, and
    // turns one way, but never runs straight.
    runs['drift circles'] = trackSession({ kind: 'circles', seed: 24, car: 'race', minutes: 8, noise: 0.04, drift: 0.01, vibration: 0.02,
      rate: 50, variation: 0.005, ease: 12 });
    // One racing lap of an oval between an out-lap and an in-lap: its halves repeat, but no two
    // whole laps do.
    runs['one lap of an oval'] = trackSession({ ...plain, track: 'oval', car: 'race', line: 'end', inPace: 0.7, seed: 2, laps: 1 });
    // A rig rolling over every 20 s: gravity turns through sway, and nothing brakes or pulls.
    const roll = still(300, 0.01);
    roll.log.sway = roll.log.sway.map((y, i) => y + Math.sin((2 * Math.PI * roll.log.time[i]) / 20));
    runs['a rig rolling over'] = roll;
    for (const [what, s] of Object.entries(runs)) {
      const found = findLaps(s.log, s.starts);
      assert.deepEqual(found.laps, [], what);
      assert.match(found.reason, /\w/, what);
    }
    assert.deepEqual(findLaps({ time: new Float64Array(0), surge: new Float64Array(0), sway: new Float64Array(0), heave: new Float64Array(0) }).laps, []);
  });

  it('finds the laps after a day-long pause, on the log\'s clock', () => {
    const s = session({ circuit: 'kart', car: 'kart', laps: 6, seed: 8 });
    // The source paused for a day while the car stood at the start: every later time moves on
    // by it.
    const pause = 86400;
    const at = s.log.time.findIndex((t) => t > 1);
    for (let i = at; i < s.log.time.length; i++) s.log.time[i] += pause;
    const truth = s.truth.map((t) => ({ ...t, start: t.start + pause }));
    assertLaps(findLaps(s.log, s.starts), truth, 'a day-long pause');
  });

  it('gives each lap its figures, from its own rows', () => {
    const s = session({ circuit: 'club', car: 'race', laps: 5, seed: 6 });
    // Faults among the readings: figures skip what is not a number or beyond a car's 8 g.
    s.log.surge[5000] = NaN;
    s.log.sway[9000] = Infinity;
    s.log.sway[7000] = -1e30;
    s.log.surge[11000] = 9;
    const { laps } = findLaps(s.log, s.starts);
    assert.equal(laps.length, 5);
    const best = Math.min(...laps.map((l) => l.time));
    laps.forEach((lap, i) => {
      assert.equal(lap.number, i + 1);
      assert.equal(lap.best, lap.time === best);
      assert.ok(Math.abs(lap.delta - (lap.time - best)) < 1e-12);
      assert.ok(s.log.time[lap.startRow] >= lap.start && s.log.time[lap.startRow - 1] < lap.start);
      assert.ok(s.log.time[lap.endRow] >= lap.end && s.log.time[lap.endRow - 1] < lap.end);
      let peakG = 0, braking = 0, left = 0, right = 0;
      for (let r = lap.startRow; r < lap.endRow; r++) {
        const x = s.log.surge[r], y = s.log.sway[r];
        const real = (v) => Math.abs(v) <= 8;
        if (real(x)) braking = Math.min(braking, x);
        if (real(y)) { left = Math.max(left, y); right = Math.min(right, y); }
        if (real(x) && real(y)) peakG = Math.max(peakG, Math.hypot(x, y));
      }
      assert.deepEqual([lap.peakG, lap.braking, lap.left, lap.right], [peakG, braking, left, right]);
      assert.ok(lap.peakG > 1.5 && lap.braking < -1.4 && lap.left > 1.5 && lap.right < -1.5, JSON.stringify(lap));
    });
  });
});

describe('findLaps on tolvex-source sessions', { skip: sourceMissing }, () => {
  // The source's laps start and end standing: each lap runs from the middle of one standstill
  // to the middle of the next, as the source counts them.
  for (const args of [
    ['--laps', '6', '--variation', '5', '--seed', '3'],
    ['--laps', '5'],
    ['--laps', '8', '--variation', '3', '--seed', '11', '--faults', 'restart,spikes'],
    // Laps too unlike in pace to repeat in the autocorrelation, and a restart in a standstill.
    ['--laps', '8', '--variation', '10', '--seed', '7'],
    ['--laps', '8', '--variation', '5', '--seed', '104', '--faults', 'restart,spikes'],
    // A log followed as it grows: two laps are enough, whether it ends standing or on the move.
    ['--laps', '2'],
    ['--laps', '2', '--variation', '5', '--seed', '3'],
    ['--duration', '110', '--variation', '3', '--seed', '5'],
  ]) {
    it(args.join(' '), async () => {
      const s = await sourceSession(args);
      let truth = s.truth;
      if (s.starts.length > 1) {
        // The source's truth is on the drive's clock; the log's second stretch starts again
        // from 0 at the restart, and a lap across it is in neither stretch.
        // The source restarts its counter halfway through the run's ticks.
        const ticks = Math.round(truth.reduce((sum, t) => sum + t.time, 0) * 50);
        const restart = Math.floor(ticks / 2) / 50;
        truth = truth.filter((t) => t.start + t.time <= restart + 1e-9 || t.start >= restart)
          .map((t) => (t.start >= restart ? { stretch: 2, start: t.start - restart, time: t.time } : t));
      }
      assertLaps(findLaps(s.log, s.starts), truth, args.join(' '));
    });
  }

  // A log still being written ends on the move, a lap and a bit in: a lap listed there must be one
  // that was driven, line to line.
  it('lists only laps driven in a log cut on the move', async () => {
    const s = await sourceSession(['--laps', '8', '--variation', '10', '--seed', '202']);
    for (const seconds of [120, 160]) {
      const rows = s.log.time.findIndex((t) => t >= seconds);
      const cut = Object.fromEntries(Object.entries(s.log).map(([key, column]) => [key, column.subarray(0, rows)]));
      for (const lap of findLaps(cut, s.starts).laps) {
        const driven = s.truth.find((t) => Math.abs(t.start - lap.start) < 1 && Math.abs(t.time - lap.time) < 0.2);
        assert.ok(driven, `${seconds} s: lap ${lap.number} (${lap.start.toFixed(2)} s, ${lap.time.toFixed(2)} s) was not driven`);
      }
    }
  });

  it('lists no laps for a run shorter than two laps, and says so', async () => {
    for (const args of [['--laps', '1', '--variation', '5'], ['--duration', '80', '--variation', '3', '--seed', '41']]) {
      const s = await sourceSession(args);
      const found = findLaps(s.log, s.starts);
      assert.deepEqual(found.laps, [], args.join(' '));
      assert.match(found.reason, /too short|never two whole laps|nothing in the run repeats/, args.join(' '));
    }
  });
});
