// How often the laps are right on sessions from test/track-sessions.js, a model built apart from
// the one the lap finder was tuned on, with the conventions it leaves open drawn at random: where
// the line is on the main straight, a start from the grid or from a pit box before or after the
// line, a finish in the box or out on track, pit stops, restarts, oval halves, noise, drift,
// vibration, dropped rows, and runs that never repeat (drift circles among them). A lap counts as found where it starts
// within 0.3 of a lap of a driven one; its time is judged at the line that fits the laps' starts
// best, as a line anywhere on the straight is as right as the session's own. Run by hand:
// node bench-track-laps.js [--seeds 1,2,3] [--sessions 70] (per seed) [--misses] (each session
// that is not right, with its options to retry) [--set '{"drift":0}'] (these options in every
// session) [--sweep] (instead: one convention at a time changed from a plain session, 8 seeds each)
// [--params '{"cornerWeight":0.5}'] (tuning values of the lap finder, over its defaults)
// [--own-line] (times judged at the session's own line).
import { findLaps } from './src/laps/find-laps.js';
import { rng, timedAtBestLine, trackSession } from './test/track-sessions.js';

const arg = (name) => process.argv.indexOf(name);
const seeds = arg('--seeds') > 0 ? process.argv[arg('--seeds') + 1].split(',').map(Number) : [1, 2, 3];
const perSeed = arg('--sessions') > 0 ? Number(process.argv[arg('--sessions') + 1]) : 70;
const set = arg('--set') > 0 ? JSON.parse(process.argv[arg('--set') + 1]) : {};
const params = arg('--params') > 0 ? JSON.parse(process.argv[arg('--params') + 1]) : {};
const combos = [['national', 'race'], ['national', 'gt'], ['national', 'road'], ['street', 'gt'], ['street', 'road'],
  ['gp', 'race'], ['gp', 'gt'], ['kart', 'kart'], ['oval', 'race'], ['oval', 'gt'], ['oval', 'road']];

function draw(rnd) {
  const seed = Math.floor(rnd() * 100000);
  if (rnd() < 0.1) {
    const kind = rnd.pick(['open', 'town', 'still', 'circles']);
    return { kind, car: kind === 'open' ? rnd.pick(['road', 'gt']) : 'road', seed, minutes: rnd.range(5, 15),
      noise: rnd.range(0, 0.08), drift: rnd.range(0, 0.02), vibration: rnd.range(0, 0.05), rate: rnd.pick([50, 60]), ...set };
  }
  const [track, car] = rnd.pick(combos), laps = 4 + Math.floor(rnd() * 12);
  const o = { track, car, seed, laps, variation: rnd.range(0.01, 0.05), noise: rnd.range(0, 0.08), drift: rnd.range(0, 0.02),
    vibration: rnd.range(0, 0.05), kerbs: rnd.range(0, 0.6), rate: rnd.pick([50, 60]), drops: rnd.pick([0, 0.0005, 0.002]),
    line: rnd.pick(['start', 'middle', 'end']), begin: rnd.pick(['grid', 'box']), box: rnd.pick(['before', 'after']),
    finish: rnd.pick(['box', 'track']), pitAfter: [], pitSeconds: rnd.range(15, 40), pitLimit: rnd.range(14, 22),
    outPace: rnd.range(0.8, 0.95), inPace: rnd.range(0.7, 0.9), inPower: rnd.range(0.4, 1), body: rnd.range(1.5, 4), wait: rnd.range(2, 20),
    tail: rnd.range(2, 15) };
  if (rnd() < 0.4 && laps > 5) o.pitAfter = [2 + Math.floor(rnd() * (laps - 3))];
  if (rnd() < 0.3) { o.restartAt = rnd.range(0.3, 0.7); o.restartGap = rnd.range(0, 4); }
  return { ...o, ...set };
}

// What a session is, for the table: each convention it was drawn with.
function traits(o) {
  if (o.kind) return [`no repeat: ${o.kind}`];
  return [`track: ${o.track}`, `car: ${o.car}`, `line: ${o.line}`, o.begin === 'grid' ? 'begin: grid' : `begin: box ${o.box} line`,
    `finish: ${o.finish === 'box' ? `box ${o.box} line` : 'track'}`, `pit stop: ${o.pitAfter.length > 0 ? 'yes' : 'no'}`,
    `restart: ${o.restartAt !== undefined ? 'yes' : 'no'}`, `noise: ${o.noise < 0.04 ? '< 0.04' : '>= 0.04'} g`,
    `variation: ${o.variation < 0.03 ? '< 3' : '>= 3'} %`, `in-lap power: ${o.inPower < 0.7 ? '< 70' : '>= 70'} %`, `rate: ${o.rate} Hz`, `drops: ${o.drops}`];
}

// Whether the laps found are right (the count, each lap within 0.2 s, the best lap), and if not,
// the first of these that went wrong.
function judge(o) {
  const s = trackSession(o);
  const found = findLaps(s.log, s.starts, { params }).laps;
  const matched = s.truth.map((t) => [t, found.find((l) => l.stretch === t.stretch && Math.abs(l.start - t.start) < 0.3 * t.time)]);
  const count = found.length === s.truth.length && matched.every(([, l]) => l);
  // Each lap against its time at the line that fits the laps' starts best ('--own-line': at the
  // session's own line).
  const atLine = timedAtBestLine(s, found).times;
  const own = (l) => matched.find(([, m]) => m === l)?.[0].time ?? l.time;
  const timeOf = (t, l) => (arg('--own-line') > 0 ? own(l) : atLine[found.indexOf(l)] ?? own(l));
  const errors = matched.filter(([, l]) => l).map(([t, l]) => Math.abs(l.time - timeOf(t, l)));
  const late = matched.filter(([t, l]) => l && Math.abs(l.start - t.start) > 1).length;
  const wrong = errors.length - errors.filter((e) => e <= 0.2).length;
  // The lap marked best: within 0.2 s of the fastest, as each lap's time is, both timed at the
  // same line as the laps found.
  const timed = matched.filter(([, l]) => l).map(([t, l]) => timeOf(t, l));
  const marked = found.find((l) => l.best);
  const best = s.truth.length === 0 ? found.length === 0
    : marked !== undefined && timed.length > 0 && timeOf(null, marked) - Math.min(...timed) <= 0.2;
  // A lap next to something that is no lap: an out-lap, an in-lap, a pit stop or the restart.
  const joined = (a, b) => a.stretch === b.stretch && Math.abs(a.start + a.time - b.start) < 0.5;
  const edge = (t) => !s.truth.some((u) => joined(u, t)) || !s.truth.some((u) => joined(t, u));
  const off = matched.filter(([t, l]) => l && Math.abs(l.time - timeOf(t, l)) > 0.2).map(([t]) => t);
  const cause = s.truth.length > 0 && found.length === 0 ? 'no laps found'
    : s.truth.length === 0 && found.length > 0 ? 'laps where nothing repeats'
    : s.truth.length > 0 && found.length >= 1.7 * s.truth.length ? 'half laps (or shorter) found'
    : !count ? 'a lap missing or extra'
    : off.some((t) => !edge(t)) ? 'a lap amid laps > 0.2 s off'
    : off.length > 0 ? 'only laps next to an out-lap, in-lap, pit stop or restart > 0.2 s off'
    : !best ? 'only the best lap wrong' : null;
  return { found: found.length, truth: s.truth.length, count, errors, wrong, late, best, ok: cause === null, cause };
}

if (arg('--sweep') > 0) {
  const plain = { track: 'national', car: 'race', laps: 8, variation: 0.02, noise: 0.02, drift: 0, drops: 0, line: 'start',
    begin: 'grid', finish: 'box', box: 'before', ...set };
  const changes = [{}, { line: 'middle' }, { line: 'end' }, { begin: 'box', box: 'before' }, { begin: 'box', box: 'after' },
    { finish: 'box', box: 'after' }, { finish: 'track' }, { pitAfter: [4] }, { restartAt: 0.5 }, { drift: 0.005 }, { drift: 0.01 },
    { drift: 0.02 }, { noise: 0.07 }, { variation: 0.045 }, { vibration: 0.05 }, { kerbs: 0.6 }, { drops: 0.002 }, { rate: 60 },
    { inPace: 0.95 }, { inPower: 0.5 }, { track: 'gp' }, { track: 'street', car: 'gt' }, { track: 'kart', car: 'kart' }, { track: 'oval' },
    { track: 'oval', car: 'road' }, { car: 'road' }, { kind: 'open', car: 'road' }, { kind: 'town', car: 'road' }, { kind: 'circles', car: 'road' }, { kind: 'still' }];
  for (const change of changes) {
    const runs = [1, 2, 3, 4, 5, 6, 7, 8].map((seed) => judge({ ...plain, ...change, seed }));
    const n = (key) => runs.filter((r) => r[key]).length;
    const worst = Math.max(0, ...runs.flatMap((r) => r.errors));
    console.log(`${JSON.stringify(change).padEnd(40)} count ${n('count')}/8, all right ${n('ok')}/8, laps off ${runs.reduce((a, r) => a + r.wrong, 0)}, worst ${worst.toFixed(2)} s`);
  }
  process.exit(0);
}

let sessions = 0, exact = 0, timed = 0, whole = 0, bestRight = 0, laps = 0, off = 0, error = 0, startsOff = 0, worst = { error: 0 };
const table = new Map(); // trait -> [sessions, right]
const causes = new Map(); // cause -> options of the sessions
for (const seed of seeds) {
  const rnd = rng(seed);
  for (let i = 0; i < perSeed; i++) {
    const o = draw(rnd);
    const { found, truth, count, errors, wrong, late, best, ok, cause } = judge(o);
    sessions++;
    startsOff += late;
    if (count) exact++;
    if (count && wrong === 0) timed++;
    if (cause) causes.set(cause, [...(causes.get(cause) ?? []), o]);
    laps += errors.length;
    error += errors.reduce((a, e) => a + e, 0);
    if (Math.max(...errors) > worst.error) worst = { error: Math.max(...errors), o };
    off += wrong;
    if (best) bestRight++;
    if (ok) whole++;
    for (const trait of traits(o)) {
      const row = table.get(trait) ?? [0, 0];
      row[0]++;
      if (ok) row[1]++;
      table.set(trait, row);
    }
    if (arg('--misses') > 0 && !ok)
      console.log(`  ${found} of ${truth} laps, ${wrong} off${best ? '' : ', best lap wrong'} (${cause}): ${JSON.stringify(o)}`);
  }
}
console.log(`track sessions: ${exact} of ${sessions} exact in count, ${timed} also with every lap within 0.2 s, ${whole} also with ` +
  `the best lap right (best lap right in ${bestRight}); of ${laps} laps found, ${off} more than 0.2 s off (mean error ${(error / Math.max(1, laps)).toFixed(3)} s), ` +
  `${startsOff} starting more than 1 s from the line; the worst ${worst.error.toFixed(2)} s off${arg('--misses') > 0 ? ` in ${JSON.stringify(worst.o)}` : ''}`);
console.log('all right, by what the session was:');
for (const [trait, [n, ok]] of [...table].sort(([a], [b]) => a.localeCompare(b)))
  console.log(`  ${trait.padEnd(30)} ${String(ok).padStart(4)} of ${String(n).padEnd(4)} ${((100 * ok) / n).toFixed(0).padStart(3)} %`);
console.log('what went wrong first, with a session of each to retry:');
for (const [cause, list] of [...causes].sort((a, b) => b[1].length - a[1].length))
  console.log(`  ${String(list.length).padStart(4)}  ${cause}\n        ${JSON.stringify(list[0])}`);
