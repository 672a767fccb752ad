// Laps with known timing, for the lap analysis: a car driven round a circuit of straights and
// corners at the limit of its grip, braking and power, where a lap may take a corner slower or
// brake for it more gently than the others. Surge and sway follow from the speed profile along
// the track, so where and by how much each lap lost time is known to the metre.
//
// timedLaps(options) returns { log: { time, surge, sway, heave }, laps: [lap records as the finder
// gives them], truth: { moment(lap number, s) (s from the lap's start at s metres from its line),
// length (m), corners: [{ from, to }] (m) } }.

const G = 9.81; // m/s² per g
const DS = 0.5; // m per step along the track

// Straights (m) and corners [radius m, degrees (+ left)]. The line is halfway down the first straight.
export const CIRCUIT = [
  500, [40, 90], 250, [80, -70], 150, [30, 120], 400, [60, 90], 200, [45, -60], 300, [35, 130], 250,
];

// top m/s; accel and brake g; power (m/s)·g: drive is the lower of accel and power/v; grip g.
const CAR = { top: 75, accel: 0.9, power: 30, brake: 1.5, grip: 1.6 };

// options: laps; slow: [{ lap (its number), corner (from 0), pace }] (pace: a share of the corner's speed); soft:
// [{ lap, corner, brake }] (g, the braking for it); rate (rows a second); noise (g); lag (s the
// body takes to take up a load).
export function timedLaps({ laps = 4, slow = [], soft = [], rate = 100, noise = 0, lag = 0.1, seed = 1 } = {}) {
  const curve = [], corner = [];
  const elements = [...CIRCUIT.slice(1), CIRCUIT[0]];
  let half = CIRCUIT[0] / 2;
  for (let i = 0; i < half / DS; i++) { curve.push(0); corner.push(-1); } // the line to the end of the straight
  let c = 0;
  for (const e of elements) {
    if (typeof e === 'number') {
      for (let i = 0; i < (e === CIRCUIT[0] ? half : e) / DS; i++) { curve.push(0); corner.push(-1); }
    } else {
      const [r, deg] = e, steps = Math.round((r * Math.abs(deg) * Math.PI) / 180 / DS);
      for (let i = 0; i < steps; i++) { curve.push(Math.sign(deg) / r); corner.push(c); }
      c++;
    }
  }
  const L = curve.length, total = (laps + 2) * L + 1; // a lap driven before the first and after the last
  const limit = new Float64Array(total), brake = new Float64Array(total).fill(CAR.brake);
  const ahead = new Int16Array(L);
  for (let i = 2 * L - 1, next = 0; i >= 0; i--) { if (corner[i % L] >= 0) next = corner[i % L]; ahead[i % L] = next; }
  for (let k = 0; k < total; k++) {
    const lap = Math.floor(k / L), i = k % L, id = corner[i];
    const pace = slow.find((x) => x.lap === lap && x.corner === id)?.pace ?? 1;
    limit[k] = id < 0 ? CAR.top : Math.min(CAR.top, pace * Math.sqrt((CAR.grip * G) / Math.abs(curve[i])));
    brake[k] = soft.find((x) => x.lap === lap && x.corner === ahead[i])?.brake ?? CAR.brake;
  }
  const v = new Float64Array(total);
  v[0] = CAR.top;
  for (let k = 0; k + 1 < total; k++) {
    const a = Math.min(CAR.accel, CAR.power / Math.max(v[k], 1)) * G;
    v[k + 1] = Math.min(limit[k + 1], Math.sqrt(v[k] * v[k] + 2 * a * DS));
  }
  for (let k = total - 2; k >= 0; k--) v[k] = Math.min(v[k], Math.sqrt(v[k + 1] * v[k + 1] + 2 * brake[k] * G * DS));
  const at = new Float64Array(total);
  for (let k = 0; k + 1 < total; k++) at[k + 1] = at[k] + (2 * DS) / (v[k] + v[k + 1]);

  // Rows: the body takes up each load over `lag`; noise on top.
  let state = seed >>> 0;
  const gauss = () => {
    const u = () => ((state = (Math.imul(state, 1664525) + 1013904223) >>> 0) + 1) / 4294967297;
    return Math.sqrt(-2 * Math.log(u())) * Math.cos(2 * Math.PI * u());
  };
  const rows = Math.floor(at[total - 1] * rate);
  const column = () => new Float64Array(rows);
  const log = { time: column(), surge: column(), sway: column(), heave: column() };
  const take = Math.min(1, 1 / (rate * lag));
  let k = 0, x = 0, y = 0;
  for (let r = 0; r < rows; r++) {
    const t = r / rate;
    while (k + 2 < total && at[k + 1] <= t) k++;
    const speed = v[k] + ((t - at[k]) / (at[k + 1] - at[k])) * (v[k + 1] - v[k]);
    x += ((v[k + 1] ** 2 - v[k] ** 2) / (2 * DS * G) - x) * take;
    y += ((speed * speed * curve[k % L]) / G - y) * take;
    log.time[r] = t;
    log.surge[r] = x + noise * gauss();
    log.sway[r] = y + noise * gauss();
    log.heave[r] = 1 + noise * gauss();
  }

  const rowAt = (t) => Math.ceil(t * rate - 1e-9);
  const records = Array.from({ length: laps }, (_, j) => {
    const start = at[(j + 1) * L], end = at[(j + 2) * L];
    return { number: j + 1, stretch: 1, start, end, time: end - start, startRow: rowAt(start), endRow: rowAt(end) };
  });
  const best = Math.min(...records.map((l) => l.time));
  records.forEach((l) => Object.assign(l, { delta: l.time - best, best: false }));
  records.find((l) => l.time === best).best = true;

  const corners = [];
  for (let i = 0; i < L; i++) {
    if (corner[i] < 0 || corner[i] === corner[i - 1]) continue;
    let j = i;
    while (corner[j + 1] === corner[i]) j++;
    corners.push({ from: i * DS, to: (j + 1) * DS });
  }
  const moment = (lap, s) => {
    const base = lap * L, x = s / DS, i = Math.min(L - 1, Math.floor(x));
    return at[base + i] + (x - i) * (at[base + i + 1] - at[base + i]) - at[base];
  };
  return { log, laps: records, truth: { moment, length: L * DS, corners } };
}
