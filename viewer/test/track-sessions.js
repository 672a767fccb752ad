// Driving sessions from a second model, built apart from sessions.js, to judge lap detection on
// conventions it was not fitted to. Tracks are segments whose curvature ramps in and out; the car
// has speed-dependent grip (downforce), drag and a grip circle; a driver follows a target speed
// with pedals that ramp, braking, corner speed and exit throttle varying per corner per lap; the
// body answers as a damped spring; the sensor adds white noise, a slow bias drift, vibration,
// kerbs and dropped rows. The start/finish line, the start (grid, pit box, or a log that begins on
// the move), the finish, pit stops, rain from a lap on, slow laps, spins, a log cut short and a
// source restart are options; runs that never repeat are an open road, a town, drift circles
// (ease: metres eased out and in between circles) or a car at rest. trackSession(options) returns
// { log: { time, surge, sway, heave }, starts, truth: [{ stretch, start, time }] } as sessions.js.

const G = 9.81; // m/s² per g
const TOP = 95; // m/s: the driver's target on a straight (drag and power set the real top speed)

// Straights (m) and corners [radius m, degrees (left positive), ramp in and out m]. The main
// straight, beside the pit lane, comes first; it is not always the longest.
export const TRACKS = {
  national: [650, [35, 95, 25], 180, [90, -50, 30], 140, [55, 75, 25], 320, [28, 140, 20], 220, [120, 45, 40], 90,
    [45, -85, 25], [60, 70, 25], 380, [40, -40, 25], 150, [70, 110, 30], 200],
  street: [300, [18, 90, 12], 220, [20, -90, 12], 150, [16, 90, 10], 520, [22, 90, 12], 90, [30, -45, 15], [30, 45, 15],
    110, [18, 90, 12], 200, [15, 90, 10], 180, [25, -90, 12], 140, [20, 90, 12], 160],
  gp: [900, [25, 110, 20], 250, [110, -45, 40], 120, [80, 60, 30], 450, [20, 160, 15], 300, [150, 40, 50], 200,
    [60, -90, 25], 70, [60, 90, 25], 600, [35, -45, 20], 160, [90, -70, 30], 280, [55, 125, 25], 250, [200, 25, 60], 150],
  kart: [140, [12, 180, 8], 60, [14, -90, 8], 40, [18, 90, 8], 90, [10, 150, 6], 35, [12, -120, 8], 50, [20, 60, 10], 80,
    [15, 90, 8], 60],
  // Two banked halves nearly alike: the second bend a little tighter, its straight a little shorter.
  oval: [700, [250, 180, 120], 690, [240, 180, 120]],  // A long road course, about 14 km: laps of 4 to 7 minutes.
  long: [1200, [60, 90, 30], 800, [150, -60, 50], 400, [40, 120, 25], 1500, [250, 45, 80], 600, [90, -100, 35], 300,
    [30, -90, 20], 1100, [120, 70, 45], 500, [70, -130, 30], 900, [200, -40, 70], 250, [45, 100, 25], 700, [35, -80, 20],
    1300, [300, 30, 90], 450, [80, 150, 35], 600, [55, -110, 25], 800, [110, 90, 40], 350, [25, -100, 15], 500],
};
// A course of about 29 km, laps of 10 to 15 minutes: the long course, then its corners again in
// reverse order, each turning the other way and wider.
TRACKS.endurance = [...TRACKS.long, ...TRACKS.long.toReversed()
  .map((e) => (typeof e === 'number' ? e : [1.3 * e[0], -e[1], 1.3 * e[2]]))];
const BANK = { oval: 0.17 }; // rad at the tightest point

// mu: grip (g); aero: more grip per (m/s)² (g); traction: driven grip (g); power W/kg; drag 1/m.
export const CARS = {
  race: { mu: 1.5, aero: 0.00022, traction: 1.1, power: 450, drag: 0.0008 },
  gt: { mu: 1.25, aero: 0.0001, traction: 0.9, power: 250, drag: 0.0005 },
  road: { mu: 0.9, aero: 0, traction: 0.5, power: 100, drag: 0.0004 },
  kart: { mu: 1.2, aero: 0, traction: 0.6, power: 70, drag: 0.0012 },
};

// sfc32 seeded through a golden-ratio mix; normal() by the polar method.
export function rng(seed) {
  let a = 0x9e3779b9, b = 0x243f6a88, c = 0xb7e15162, d = seed >>> 0;
  const next = () => {
    const t = (((a + b) >>> 0) + d) >>> 0;
    d = (d + 1) >>> 0;
    a = b ^ (b >>> 9);
    b = (c + (c << 3)) >>> 0;
    c = (((c << 21) | (c >>> 11)) + t) >>> 0;
    return t / 4294967296;
  };
  for (let i = 0; i < 15; i++) next();
  next.normal = () => {
    let u, v, q;
    do { u = 2 * next() - 1; v = 2 * next() - 1; q = u * u + v * v; } while (q >= 1 || q === 0);
    return u * Math.sqrt((-2 * Math.log(q)) / q);
  };
  next.range = (lo, hi) => lo + (hi - lo) * next();
  next.pick = (list) => list[Math.floor(next() * list.length)];
  return next;
}

// Curvature per metre of a list of segments, each cell's corner (-1 on a straight) and where
// each corner's exit ramp begins.
function lay(segments) {
  const kappa = [], corner = [], exits = [];
  for (const e of segments) {
    if (typeof e === 'number') { for (let i = 0; i < e; i++) { kappa.push(0); corner.push(-1); } continue; }
    const [r, deg, ramp] = e, k = Math.sign(deg) / r, id = exits.length;
    const hold = Math.max(0, ((Math.abs(deg) * Math.PI) / 180) * r - ramp); // each ramp turns half as much
    for (let i = 0; i < ramp; i++) { kappa.push((k * (i + 0.5)) / ramp); corner.push(id); }
    for (let i = 0; i < hold; i++) { kappa.push(k); corner.push(id); }
    exits.push(kappa.length);
    for (let i = 0; i < ramp; i++) { kappa.push(k * (1 - (i + 0.5) / ramp)); corner.push(id); }
  }
  return { kappa, corner, exits, main: segments[0], kmax: Math.max(...kappa.map(Math.abs)) };
}

// The fastest a car takes a curvature on a bank of th.
function cornerSpeed(car, k, th) {
  const d = Math.abs(k) * (Math.cos(th) - car.mu * Math.sin(th)) - G * car.aero;
  return d <= 0 ? TOP : Math.min(TOP, Math.sqrt((G * (car.mu * Math.cos(th) + Math.sin(th))) / d));
}

// Everything the driver meets per metre of the whole session: the course's curvature, the speed
// aimed at (corner speeds with the braking before them), how fast the throttle goes on, kerbs and
// the pit lane. plan: { from, total, stops: [{ at, seconds }], pits: [pass], line, cap,
// paced: [[from, to, pace, share of the power used]] }.
function course(layout, car, o, rnd, plan) {
  const L = layout.kappa.length, nc = layout.exits.length, passes = Math.ceil(plan.total / L) + 1;
  const bank = o.kind === 'circuit' ? BANK[o.track] ?? 0 : 0, main = layout.main;
  const vary = (scale) => Float64Array.from({ length: passes * nc }, () => 1 + scale * Math.max(-2.5, Math.min(2.5, rnd.normal())));
  const speedF = vary(o.variation), brakeF = vary(o.variation), throttleF = vary(2 * o.variation);
  const kerbed = layout.exits.map(() => rnd() < 0.5), hit = Array.from({ length: passes * nc }, () => rnd() < 0.7);
  const ahead = new Int16Array(L), behind = new Int16Array(L); // the next corner, the last one (round the lap)
  for (let i = 2 * L - 1, c = 0; i >= 0; i--) { if (layout.corner[i % L] >= 0) c = layout.corner[i % L]; ahead[i % L] = c; }
  for (let i = 0, c = 0; i < 2 * L; i++) { if (layout.corner[i % L] >= 0) c = layout.corner[i % L]; behind[i % L] = c; }
  const n = Math.ceil(plan.total);
  const c = { kappa: new Float64Array(n), bank: new Float64Array(n), target: new Float64Array(n), jerk: new Float64Array(n),
    kerb: new Uint8Array(n), pit: new Uint8Array(n), power: new Float64Array(n).fill(1), stops: plan.stops, from: plan.from,
    lap: L, line: plan.line };
  const pace = new Float64Array(n).fill(1);
  for (const [a, b, p, power = 1] of plan.paced)
    for (let x = Math.max(0, Math.floor(a)); x < Math.min(n, b); x++) { pace[x] = p; c.power[x] = power; }
  for (let x = 0; x < n; x++) {
    const p = Math.floor(x / L), i = x % L;
    if (plan.pits.includes(p) && i < main) {
      // The pit lane: a jink off the track and one back on, then the speed limit.
      const j = i < 40 ? i : i > main - 40 ? i - main + 40 : -1;
      c.kappa[x] = j < 0 ? 0 : (i < 40 ? 1 : -1) * 0.006 * Math.sin((2 * Math.PI * j) / 40);
      c.pit[x] = 1;
    } else {
      const id = layout.corner[i];
      c.kappa[x] = layout.kappa[i];
      c.bank[x] = (bank * Math.abs(c.kappa[x])) / layout.kmax;
      c.kerb[x] = id >= 0 && kerbed[id] && hit[p * nc + id] && Math.abs(i - layout.exits[id]) < 7 ? 1 : 0;
    }
    c.jerk[x] = 28 * pace[x] * throttleF[p * nc + behind[i]];
  }
  // The speed aimed at, at each pace: corner speeds, and braking back from each of them.
  const targetAt = (paceOf) => {
    const limit = new Float64Array(n), brake = new Float64Array(n), target = new Float64Array(n);
    for (let x = 0; x < n; x++) {
      const p = Math.floor(x / L), i = x % L, id = layout.corner[i];
      if (c.pit[x]) {
        limit[x] = o.pitLimit;
        brake[x] = 3 / G;
        continue;
      }
      const grip = Math.min(1, 0.97 * paceOf[x] * (id >= 0 ? speedF[p * nc + id] : 1));
      limit[x] = Math.min(plan.cap, cornerSpeed(car, c.kappa[x], c.bank[x]) * grip);
      brake[x] = Math.min(0.97, 0.88 * paceOf[x] * brakeF[p * nc + ahead[i]]);
    }
    for (const s of plan.stops) limit[Math.min(n - 1, Math.floor(s.at))] = 0;
    for (let x = n - 2; x >= 0; x--) {
      const v = target[x + 1], decel = c.pit[x] ? brake[x] * G : brake[x] * G * (car.mu + car.aero * v * v);
      target[x] = Math.min(limit[x], Math.sqrt(v * v + 2 * decel));
    }
    return target;
  };
  c.target.set(targetAt(pace));
  // A driver slows for a slower pace (an in-lap, rain, a slow lap) once over the line, not
  // before it: up to a lap before each such change, the speed aimed at is the one before it.
  for (const [a, b] of plan.paced) {
    const at = Math.floor(a);
    if (at < 1 || at >= n || pace[at] >= pace[at - 1]) continue;
    const kept = Float64Array.from(pace);
    for (let x = at; x < Math.min(n, b); x++) kept[x] = pace[at - 1];
    const before = targetAt(kept);
    for (let x = Math.max(0, at - L); x < at; x++) c.target[x] = before[x];
  }
  return c;
}

// A circuit: the out-lap from the grid (a little behind the line) or from the pit box, the timed
// laps with pit stops (in-lap, the pit lane with the stop in the box, out-lap), and the finish in
// the box or on track after a slow lap. Returns the course and which crossings start timed laps.
function circuitPlan(o, car, rnd) {
  const layout = lay(TRACKS[o.track]), L = layout.kappa.length, main = layout.main;
  const line = { start: 15 + 0.05 * main, middle: 0.5 * main, end: 0.92 * main - 10 }[o.line];
  const box = o.box === 'before' ? rnd.range(8, line - 8) : rnd.range(line + 8, Math.max(line + 8, main - 15));
  const from = o.begin === 'box' ? box : line - rnd.range(5, 15);
  const X = (n) => n * L + line; // crossing n of the line
  const pits = o.begin === 'box' ? [0] : [], stops = [], paced = [[from, X(1), o.outPace]], timed = [];
  const lapOf = []; // timed lap j (from 1) is X(lapOf[j]) to X(lapOf[j] + 1)
  let n = 1; // the lap X(n) to X(n + 1)
  for (let j = 1; j <= o.laps; j++) {
    lapOf[j] = n;
    timed.push(n++);
    if (!o.pitAfter.includes(j) || j === o.laps) continue;
    paced.push([X(n), (n + 1) * L, o.inPace, o.inPower], [(n + 1) * L + main, X(n + 2), o.outPace]);
    pits.push(n + 1);
    stops.push({ at: (n + 1) * L + box, seconds: o.pitSeconds });
    n += 2;
  }
  const end = o.finish === 'box' ? (n + 1) * L + box : X(n) + rnd.range(0.3, 1.4) * L;
  if (o.finish === 'box') pits.push(n + 1);
  paced.push([X(n), end, o.inPace, o.inPower]);
  stops.push({ at: end, seconds: o.tail });
  // Laps at another pace: rain from a lap on (less grip, less power put down), single slow laps,
  // a spin that stops the car mid-lap. Set first, so the out-laps and in-laps keep their pace.
  const other = [];
  if (o.wetAfter) other.push([X(lapOf[o.wetAfter + 1] ?? n), end, o.wetPace, o.wetPower]);
  for (const j of o.slowLaps) other.push([X(lapOf[j]), X(lapOf[j] + 1), o.slowPace]);
  paced.unshift(...other);
  for (const { lap, seconds } of o.spins) {
    stops.push({ at: X(lapOf[lap]) + 0.5 * L, seconds });
    // A stop of more than a few seconds in it: no lap.
    if (seconds >= 5) timed.splice(timed.indexOf(lapOf[lap]), 1);
  }
  stops.sort((a, b) => a.at - b.at);
  return { c: course(layout, car, o, rnd, { from, total: end + 60, stops, pits, paced, line, cap: TOP }), timed };
}

// Runs that never repeat: an open road of random bends, a town of junctions and traffic lights
// (standstills at odd times and places), or a car at rest.
function roadPlan(o, car, rnd) {
  const town = o.kind === 'town', segments = [], stops = [];
  let length = 0;
  if (o.kind === 'circles') {
    // Drift circles: round and round one way at a radius the driver tightens and widens from
    // circle to circle, each circle its own bend (easing out and in between them, or not at
    // all); now and then the other way after a short run.
    for (let turn = 1; length < o.minutes * 60 * 12; turn = -turn) {
      segments.push(rnd.range(20, 80));
      length += segments.at(-1);
      const r0 = rnd.range(10, 35), ease = o.ease ?? rnd.pick([0, 0, 4, 8]);
      for (let k = 2 + Math.floor(rnd() * 12); k > 0; k--) {
        const r = r0 * (1 + 2 * o.variation * rnd.normal());
        segments.push([r, turn * 360, Math.min(ease, r / 3)]);
        length += 2 * Math.PI * r;
      }
    }
  }
  while (o.kind !== 'circles' && length < o.minutes * 60 * (town ? 9 : 22)) {
    const straight = town ? rnd.range(60, 300) : rnd.range(40, 500);
    if (town && rnd() < 0.4) stops.push({ at: length + straight - 5, seconds: rnd.range(2, 45) });
    const r = town ? rnd.range(8, 20) : rnd.range(15, 250), deg = (rnd() < 0.5 ? -1 : 1) * (town ? 90 : rnd.range(15, 150));
    segments.push(straight, [r, deg, Math.min(30, r / 2)]);
    length += straight + (r * Math.abs(deg) * Math.PI) / 180;
  }
  const layout = lay(segments), end = o.kind === 'still' ? 0 : layout.kappa.length - 20;
  stops.push({ at: end, seconds: o.kind === 'still' ? o.minutes * 60 : o.tail });
  const plan = { from: 0, total: end + 60, stops, pits: [], paced: [], line: null, cap: town ? 14 : TOP };
  return { c: course(layout, car, o, rnd, plan), timed: [] };
}

// Drives a course at 4 steps a row: the log's rows and the times the line was crossed.
function drive(c, car, o, rnd) {
  const dt = 1 / (4 * o.rate), w = 2 * Math.PI * o.body, zeta = 0.7, lastCell = c.target.length - 2;
  const log = { time: [], surge: [], sway: [], heave: [], distance: [] }, crossings = new Map();
  const y = [0, 0, 0], dy = [0, 0, 0], bias = [0, 1, 2].map(() => o.drift * rnd.normal()), u = [0, 0, 0];
  let s = c.from, v = 0, f = 0, wait = o.wait, next = 0, end = Infinity, skip = 0, phase = 0, bump = 0;
  let k = c.line === null ? Infinity : Math.ceil((s - c.line) / c.lap);
  for (let step = 0, t = 0; t < end; t = ++step * dt) {
    const x = Math.min(lastCell, Math.floor(s)), th = c.bank[x], lat = v * v * c.kappa[x];
    let a = 0;
    if (t >= wait) {
      const stop = c.stops[next], d = stop.at - s;
      const look = Math.min(s + 1 + 0.3 * v, stop.at, lastCell), i = Math.floor(look);
      let want = 3 * (c.target[i] + (look - i) * (c.target[i + 1] - c.target[i]) - v);
      if (d < (v * v) / 5 + 5) want = Math.min(want, (-v * v) / (2 * Math.max(d, 0.3)));
      // Pedals ramp: the throttle at this corner exit's pace, the brake a little quicker.
      f = want > f ? Math.min(want, f + (f < 0 ? 80 : c.jerk[x]) * dt) : Math.max(want, f - (f > 0 ? 60 : 45) * dt);
      const side = Math.abs(lat * Math.cos(th) - Math.sign(lat) * G * Math.sin(th));
      const grip = G * (car.mu + car.aero * v * v), share = Math.sqrt(Math.max(0.1, 1 - (side / grip) ** 2));
      const resist = car.drag * v * v + 0.015 * G;
      const push = c.power[x] * Math.min(car.traction * G * share, car.power / Math.max(v, 1));
      a = Math.max(-1.05 * grip * share, Math.min(push, f + resist)) - resist;
      v = Math.max(0, v + a * dt);
      s += v * dt;
      if (v === 0) a = Math.max(a, 0);
      if (d - v * dt <= 0.3 || (v < 0.3 && d < 3)) {
        v = 0; f = 0; a = 0; wait = t + stop.seconds;
        if (++next === c.stops.length) end = wait;
      }
      for (; s >= k * c.lap + c.line; k++) {
        const at = k * c.lap + c.line;
        crossings.set(k, { t: t - (s - at) / Math.max(v, 0.1), pit: c.pit[Math.floor(at)] });
      }
    }
    // The body takes up the load as a damped spring; a bank turns some of it into heave.
    u[0] = a / G;
    u[1] = (lat * Math.cos(th) - G * Math.sin(th) * Math.sign(lat)) / G;
    u[2] = Math.cos(th) - 1 + (Math.abs(lat) * Math.sin(th)) / G;
    for (let j = 0; j < 3; j++) { dy[j] += (w * w * (u[j] - y[j]) - 2 * zeta * w * dy[j]) * dt; y[j] += dy[j] * dt; }
    if (step % 4 !== 0) continue;
    const row = 1 / o.rate;
    for (let j = 0; j < 3; j++) bias[j] += (-bias[j] * row) / 60 + o.drift * Math.sqrt((2 * row) / 60) * rnd.normal();
    phase += 2 * Math.PI * (v > 0.5 ? v / 1.9 : 28) * row; // the wheels when rolling, the engine at idle
    const shake = o.vibration * (v > 0.5 ? 0.3 + v / 40 : 0.3) * Math.sin(phase);
    bump = 0.85 * bump + 0.15 * rnd.normal() * 0.05 * Math.min(1.5, v / 30);
    const kerb = c.kerb[x] && v > 6 ? o.kerbs * Math.sin(2 * Math.PI * 17 * t) : 0;
    if (skip > 0) { skip--; continue; }
    if (rnd() < o.drops) { skip = Math.floor(rnd() * 4); continue; }
    log.time.push(t);
    log.surge.push(y[0] + bias[0] + 0.3 * shake + o.noise * rnd.normal());
    log.sway.push(y[1] + bias[1] + 0.35 * kerb * rnd.normal() + 0.2 * shake + o.noise * rnd.normal());
    log.heave.push(1 + y[2] + bias[2] + kerb + shake + bump + o.noise * rnd.normal());
    log.distance.push(s);
  }
  return { log, crossings };
}

export function trackSession(options = {}) {
  const o = { kind: 'circuit', track: 'national', car: 'race', laps: 8, variation: 0.03, noise: 0.02, drift: 0.005,
    vibration: 0.02, kerbs: 0.3, rate: 50, drops: 0.001, line: 'start', begin: 'grid', box: 'after', finish: 'box',
    pitAfter: [], pitSeconds: 25, pitLimit: 17, outPace: 0.9, inPace: 0.8, inPower: 1, restartAt: null, restartGap: 1, body: 2.5,
    wait: 5, tail: 5, minutes: 10, seed: 1, wetAfter: 0, wetPace: 0.8, wetPower: 0.75, slowLaps: [], slowPace: 0.88, spins: [],
    duration: 0, cutLaps: 0, ...options };
  const rnd = rng(o.seed), car = CARS[o.car];
  const { c, timed } = (o.kind === 'circuit' ? circuitPlan : roadPlan)(o, car, rnd);
  const { log: rows, crossings } = drive(c, car, o, rnd);
  const round = (a) => Float64Array.from(a, (x) => Math.round(x * 1e6) / 1e6);
  const log = { time: round(rows.time), surge: round(rows.surge), sway: round(rows.sway), heave: round(rows.heave) };
  let distance = Float64Array.from(rows.distance);
  let truth = timed.map((n) => [crossings.get(n), crossings.get(n + 1)]).filter(([a, b]) => a && b)
    .map(([a, b]) => ({ stretch: 1, start: a.t, time: b.t - a.t }));
  let starts = [0];
  if (o.begin === 'rolling' && o.kind === 'circuit') {
    // The log begins on the move, halfway round the out-lap.
    const from = (crossings.get(0).t + crossings.get(1).t) / 2, cut = log.time.findIndex((t) => t >= from);
    for (const key of ['time', 'surge', 'sway', 'heave']) log[key] = log[key].slice(cut);
    distance = distance.slice(cut);
  }
  // cutLaps: the log ends this many of the first lap's times after the first lap began.
  const duration = o.cutLaps && truth.length > 0 ? truth[0].start + o.cutLaps * truth[0].time : o.duration;
  if (duration) {
    // The log ends early: only laps complete by then count.
    const cut = log.time.findIndex((t) => t > duration);
    if (cut > 0) for (const key of ['time', 'surge', 'sway', 'heave']) log[key] = log[key].slice(0, cut);
    if (cut > 0) distance = distance.slice(0, cut);
    truth = truth.filter((l) => l.start + l.time <= duration);
  }
  if (o.restartAt !== null) {
    // The source restarts: the rows of its gap are lost and its time begins again at 0.
    const n = log.time.length, cut = Math.floor(o.restartAt * n), resume = Math.min(n - 1, cut + Math.round(o.restartGap * o.rate));
    const before = log.time[cut - 1], t0 = log.time[resume];
    for (const key of ['time', 'surge', 'sway', 'heave']) {
      const a = log[key];
      log[key] = new Float64Array(n - (resume - cut));
      log[key].set(a.subarray(0, cut));
      log[key].set(a.subarray(resume), cut);
    }
    distance = Float64Array.from([...distance.subarray(0, cut), ...distance.subarray(resume)]);
    for (let i = cut; i < log.time.length; i++) log.time[i] = Math.round((log.time[i] - t0) * 1e6) / 1e6;
    starts = [0, cut];
    // A lap across the restart belongs to neither stretch.
    truth = truth.filter((l) => l.start + l.time <= before || l.start >= t0)
      .map((l) => (l.start >= t0 ? { stretch: 2, start: l.start - t0, time: l.time } : l));
  }
  return { log, starts, truth, where: { distance, lap: c.lap, line: c.line } };
}

// Laps found, timed at the line that fits their starts best rather than at the session's own: a
// line anywhere on the main straight is as right as another. Returns each lap's line-to-line time
// at that line (null where the log does not reach it) and the line (m from the session's own).
export function timedAtBestLine(session, laps) {
  const { distance, lap } = session.where;
  if (!lap || laps.length === 0) return { times: laps.map(() => null), line: 0 };
  const bounds = session.starts.map((from, s) => [from, session.starts[s + 1] ?? distance.length]);
  const search = (column, [lo, hi], value) => {
    while (lo < hi) { const mid = (lo + hi) >> 1; if (column[mid] < value) lo = mid + 1; else hi = mid; }
    return lo;
  };
  const distanceAt = (stretch, t) => {
    const [from, to] = bounds[stretch - 1], i = Math.min(to - 1, Math.max(from + 1, search(session.log.time, [from, to], t)));
    const t0 = session.log.time[i - 1], t1 = session.log.time[i];
    return distance[i - 1] + ((distance[i] - distance[i - 1]) * (t - t0)) / (t1 - t0 || 1);
  };
  const timeAt = (stretch, d) => {
    const [from, to] = bounds[stretch - 1], i = search(distance, [from, to], d);
    if (i <= from || i >= to) return null;
    const d0 = distance[i - 1], d1 = distance[i];
    return session.log.time[i - 1] + ((session.log.time[i] - session.log.time[i - 1]) * (d - d0)) / (d1 - d0 || 1);
  };
  const wrap = (d) => ((d % lap) + lap) % lap;
  const places = laps.map((l) => wrap(distanceAt(l.stretch, l.start)));
  const apart = (a, b) => Math.min(wrap(a - b), wrap(b - a));
  const line = places.reduce((best, q) => (places.reduce((a, r) => a + apart(q, r), 0) < places.reduce((a, r) => a + apart(best, r), 0) ? q : best));
  const times = laps.map((l) => {
    const from = distanceAt(l.stretch, l.start), k = Math.round((from - line) / lap);
    // At least a lap on: a lap whose start is half a lap from the line rounds either way.
    const laps = Math.max(1, Math.round((distanceAt(l.stretch, l.start + l.time) - from) / lap));
    const a = timeAt(l.stretch, line + k * lap), b = timeAt(l.stretch, line + (k + laps) * lap);
    return a === null || b === null ? null : b - a;
  });
  return { times, line: wrap(line - session.where.line + lap / 2) - lap / 2 };
}
