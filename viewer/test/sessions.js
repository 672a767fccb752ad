// Generated driving sessions with their lap truth, for testing lap detection: a car on a circuit
// of straights and corners, its speed limited by grip in corners, by power and by braking, the
// driver's pace varying per corner and per lap; sensor noise, kerbs, pit stops and a source
// restart on request; and runs that do not repeat.

const G = 9.81;
const DS = 1; // m per step along the road

// Circuits: straights (m) and corners (radius m, degrees; positive turns left). Each returns to
// its start; the line is at the start of the first element.
export const CIRCUITS = {
  club: [300, [40, 90], 150, [60, -60], 120, [25, 180], 260, [50, 90], 90, [70, -60], 130, [45, 120], 110],
  grandPrix: [700, [30, 100], 220, [120, -45], 90, [80, 60], 400, [20, 160], 250, [150, 40], 180,
    [60, -90], 60, [60, 90], 500, [35, 110], 140, [90, -70], 260, [55, 125], 320],
  kart: [120, [15, 180], 60, [12, -90], 40, [18, 90], 80, [14, 180], 30, [10, -90], 50, [20, 90], 70],
  // Two nearly alike halves: the second bend a little tighter, its straight a little shorter.
  oval: [600, [250, 180], 540, [220, 180]],
};

export const CARS = {
  road: { accel: 0.45, power: 60, brake: 0.9, grip: 0.95, top: 55 },
  race: { accel: 0.8, power: 140, brake: 1.6, grip: 1.7, top: 85 },
  kart: { accel: 0.5, power: 25, brake: 1.0, grip: 1.3, top: 30 },
};

export function random(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.gauss = () => Math.sqrt(-2 * Math.log(1 - next())) * Math.cos(2 * Math.PI * next());
  return next;
}

// The road's curvature per step for one pass of a list of elements, with each corner's index.
function layRoad(elements) {
  const curvature = [], corner = [];
  let n = 0;
  for (const e of elements) {
    if (typeof e === 'number') {
      for (let i = 0; i < e / DS; i++) { curvature.push(0); corner.push(-1); }
    } else {
      const [radius, degrees] = e;
      const length = (radius * Math.abs(degrees) * Math.PI) / 180;
      for (let i = 0; i < length / DS; i++) { curvature.push(Math.sign(degrees) / radius); corner.push(n); }
      n++;
    }
  }
  return { curvature, corner, corners: n };
}

// A session: laps of a circuit with an out-lap from standing at the line, the laps, an in-lap
// that stops at the line, and pit stops (in-lap, standing, out-lap) after the laps listed.
// Returns { log: { time, surge, sway, heave }, starts, truth: [{ stretch, start, time }] }.
export function session({
  circuit = 'club', car = 'race', laps = 6, variation = 0.03, noise = 0.02, kerbs = 0.3, rate = 50,
  seed = 1, pitAfter = [], pitSeconds = 25, restartAt = null, inLapPace = 0.8, outLapPace = 0.9,
  road = null,
} = {}) {
  const rnd = random(seed);
  const c = CARS[car];
  const lap = layRoad(road ?? CIRCUITS[circuit]);
  const steps = lap.curvature.length;
  // Which laps are driven, in order: out-laps and in-laps at a slower pace.
  const plan = [{ pace: outLapPace, timed: false }];
  for (let k = 1; k <= laps; k++) {
    plan.push({ pace: 1, timed: true });
    if (pitAfter.includes(k) && k < laps) plan.push({ pace: inLapPace, timed: false, stop: true }, { pace: outLapPace, timed: false });
  }
  plan.push({ pace: inLapPace, timed: false, stop: true });
  if (road !== null) plan.splice(0, plan.length, { pace: 1, timed: false, stop: true });

  const total = plan.length * steps + 1;
  const limit = new Float64Array(total).fill(c.top), kappa = new Float64Array(total), brake = new Float64Array(total);
  plan.forEach((p, l) => {
    const factors = Array.from({ length: lap.corners }, () => 1 + variation * Math.max(-2.5, Math.min(2.5, rnd.gauss())));
    const braking = Array.from({ length: lap.corners }, () => 1 + variation * Math.max(-2.5, Math.min(2.5, rnd.gauss())));
    for (let i = 0; i < steps; i++) {
      const k = l * steps + i, n = lap.corner[i];
      kappa[k] = lap.curvature[i];
      const grip = c.grip * p.pace * (n >= 0 ? factors[n] : 1);
      if (kappa[k] !== 0) limit[k] = Math.min(c.top, Math.sqrt((grip * G) / Math.abs(kappa[k])));
      // Braking for the corner ahead varies with that corner.
      const ahead = lap.corner[(i + Math.round(150 / DS)) % steps];
      brake[k] = c.brake * p.pace * (ahead >= 0 ? braking[ahead] : 1);
    }
    if (p.stop) limit[(l + 1) * steps] = 0;
  });
  limit[0] = 0;
  limit[total - 1] = 0;
  const v = new Float64Array(total);
  for (let k = 0; k + 1 < total; k++) {
    const a = Math.min(c.accel * G, (c.power * G) / Math.max(v[k], 1)) - 0.0004 * v[k] * v[k];
    v[k + 1] = Math.min(limit[k + 1], Math.sqrt(v[k] * v[k] + 2 * Math.max(a, 0) * DS));
  }
  for (let k = total - 2; k >= 0; k--) v[k] = Math.min(v[k], Math.sqrt(v[k + 1] * v[k + 1] + 2 * brake[k] * G * DS));

  // When the car reaches each step and leaves it: a stop stands for its seconds (the pit work),
  // the start for 3 s.
  const arrive = new Float64Array(total), at = new Float64Array(total);
  at[0] = 3;
  for (let k = 0; k + 1 < total; k++) {
    arrive[k + 1] = at[k] + (2 * DS) / Math.max(v[k] + v[k + 1], 0.05);
    at[k + 1] = arrive[k + 1] + (v[k + 1] === 0 && k + 1 < total - 1 ? pitSeconds : 0);
  }
  const end = at[total - 1] + 3;

  // Truth: the timed laps, from line to line.
  const truth = [];
  plan.forEach((p, l) => { if (p.timed) truth.push({ start: at[l * steps], time: at[(l + 1) * steps] - at[l * steps] }); });

  const rows = Math.floor(end * rate);
  const time = new Float64Array(rows), surge = new Float64Array(rows), sway = new Float64Array(rows), heave = new Float64Array(rows);
  let k = 0, ls = 0, ly = 0, sinceCorner = 1e9;
  const lag = Math.min(1, 1 / (rate * 0.12)); // the car takes up a new load in about 0.12 s
  for (let i = 0; i < rows; i++) {
    const t = i / rate;
    while (k + 1 < total && at[k + 1] <= t) k++;
    let long = 0, lat = 0, speed = 0;
    if (t >= at[0] && k + 1 < total && t < arrive[k + 1]) {
      const f = (t - at[k]) / (arrive[k + 1] - at[k]);
      speed = v[k] + f * (v[k + 1] - v[k]);
      long = (v[k + 1] * v[k + 1] - v[k] * v[k]) / (2 * DS * G);
      lat = (speed * speed * kappa[k]) / G;
    }
    ls += (long - ls) * lag;
    ly += (lat - ly) * lag;
    if (kappa[k] !== 0) sinceCorner = 0;
    else sinceCorner += 1 / rate;
    const kerb = sinceCorner < 0.3 && speed > 5 ? kerbs * Math.sin((Math.PI * sinceCorner) / 0.3) : 0;
    time[i] = t;
    surge[i] = ls + noise * rnd.gauss();
    sway[i] = ly + 0.3 * kerb * Math.sign(rnd() - 0.5) + noise * rnd.gauss();
    heave[i] = 1 + kerb + (speed > 1 ? 0.03 * rnd.gauss() : 0) + noise * rnd.gauss();
  }
  for (const a of [time, surge, sway, heave]) for (let i = 0; i < rows; i++) a[i] = Math.round(a[i] * 1e6) / 1e6;

  let starts = [0];
  let stretchTruth = truth.map((l) => ({ stretch: 1, ...l }));
  if (restartAt !== null) {
    const cut = Math.floor(restartAt * rate);
    const t0 = time[cut];
    for (let i = cut; i < rows; i++) time[i] = Math.round((time[i] - t0) * 1e6) / 1e6;
    starts = [0, cut];
    // A lap across the restart belongs to neither stretch.
    stretchTruth = truth.filter((l) => l.start + l.time <= time[cut - 1] || l.start >= t0)
      .map((l) => (l.start >= t0 ? { stretch: 2, start: l.start - t0, time: l.time } : { stretch: 1, ...l }));
  }
  return { log: { time, surge, sway, heave }, starts, truth: stretchTruth };
}

// A drive that never comes back to where it was: a long road of random bends.
export function openRoad(seed = 1, minutes = 10) {
  const rnd = random(seed);
  const road = [];
  let length = 0;
  while (length < minutes * 60 * 25) {
    const straight = 50 + rnd() * 400, radius = 20 + rnd() * 200, degrees = (rnd() < 0.5 ? -1 : 1) * (20 + rnd() * 140);
    road.push(straight, [radius, degrees]);
    length += straight + (radius * Math.abs(degrees) * Math.PI) / 180;
  }
  return session({ car: 'road', road, seed, variation: 0 });
}

// A car at rest, and sensor noise alone.
export function still(seconds = 600, noise = 0.01, rate = 50, seed = 1) {
  const rnd = random(seed);
  const rows = seconds * rate;
  const log = { time: new Float64Array(rows), surge: new Float64Array(rows), sway: new Float64Array(rows), heave: new Float64Array(rows) };
  for (let i = 0; i < rows; i++) {
    log.time[i] = i / rate;
    log.surge[i] = noise * rnd.gauss();
    log.sway[i] = noise * rnd.gauss();
    log.heave[i] = 1 + noise * rnd.gauss();
  }
  return { log, starts: [0], truth: [] };
}
