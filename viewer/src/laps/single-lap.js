// A run too short for the period search: from standing, an out-lap, one racing lap, an in-lap.
// Its laps are driven at unlike paces, so the trace does not repeat in time; but the same
// corners come in the same order, each turning the same way, with gaps in about one ratio. Where
// that order repeats over two laps' worth of corners, the lap is that many corners, and each line
// lies as far back from the lap's first corner as the line lay from it on the way out.
//
// Sequence record: { corners (corner records of the run, see corners.js), lapCorners (corners per
// lap), from (index of the first corner whose repeat was seen), repeats (corners seen again a lap
// on, in a row), rough (see longestRepeat) }. Candidate laps as in classify.js, with score null.
import { cornerFrom, drive, reckonBack } from './corners.js';
import { swayAt } from './grid.js';
import { along, median } from './numbers.js';

const G = 9.81; // m/s² per g

// Candidate laps of a run that starts and ends standing, or [] where its corners do not repeat as a
// circuit's.
export function singleLapRun(grids, p) {
  for (let s = 0; s < grids.length; s++) {
    const grid = grids[s];
    // Standing as the log began: however gently the car pulls away from there, it was stopped.
    const begin = grid.stops.find((run) => run.from <= 1 / p.binS);
    if (begin === undefined) continue;
    const moved = Math.max(begin.from, begin.to - Math.round(1 / p.binS));
    // Up to where the car stops for good: the in-lap's end. A log that ends on the move (cut, or
    // still being written) is left to the period search: the speed is reckoned from surge less
    // its mean, which is the sensor's bias only from standing to standing.
    const last = grid.stops.filter((run) => run.from > moved).pop();
    if (!(last && last.to >= grid.n - 1 / p.binS)) continue;
    const end = last.from;
    const sequence = repeatingCorners(grid, moved, end, p);
    if (sequence === null) continue;
    const laps = linesFromCorners(grid, s, moved, end, sequence, p);
    if (laps.length > 0) return laps;
  }
  return [];
}

// The run's corners from `from` to `to`, and the count of corners per lap whose order repeats
// over two laps' worth of corners in a row; null where none does. A lap of two bends
// (an oval's) is not looked for: bends that all turn one way tell no order.
export function repeatingCorners(grid, from, to, p) {
  let largest = 0;
  for (let k = from; k < to; k++) largest = Math.max(largest, Math.abs(swayAt(grid, k)));
  const level = Math.max(p.edgeG, p.cornerShare * largest);
  const corners = [];
  for (let at = from; ;) {
    const bend = cornerFrom(grid, at, to, level);
    if (bend === null || bend.next >= to) break;
    corners.push(bend);
    at = bend.next;
  }
  const gap = (i) => corners[i + 1].onset - corners[i].onset;
  // A multiple of the lap is seen over less than two of its laps. Of the counts left, a part of
  // the lap like another part (a circuit of two alike halves) keeps its pace least steadily.
  let best = null;
  for (let perLap = p.singleLapCorners; 2 * perLap + 1 <= corners.length; perLap++) {
    const found = longestRepeat(corners, perLap, gap, p);
    if (found !== null && (best === null || found.rough < best.rough)) best = found;
  }
  return best === null ? null : { corners, ...best };
}

// The row of corners seen again perLap corners on from the first after standing on (the out-lap
// against the lap), at least a lap's worth, whose lap times agree: { lapCorners, from, repeats,
// rough (how much the ratio of pace changes from one corner to the next) }, or null. The first
// corner may go unseen on the way out, taken slowly.
function longestRepeat(corners, perLap, gap, p) {
  // Corner i seen again a lap on: turning the same way, as hard within the paces a run holds,
  // and the gap to the next one in about the ratio of the two laps' paces.
  const again = (i) => {
    const j = i + perLap;
    if (j + 1 >= corners.length || corners[i].turn !== corners[j].turn) return false;
    const harder = corners[j].steady / corners[i].steady, slower = gap(j) / gap(i);
    return harder > 1 / p.singleSwayRatio && harder < p.singleSwayRatio &&
      slower > 1 / p.singleGapRatio && slower < p.singleGapRatio;
  };
  for (let first = 0; first <= 1; first++) {
    let run = 0;
    while (first + run < corners.length && again(first + run)) run++;
    const i = first + run;
    if (run >= Math.max(perLap, p.singleMinCorners)) {
      // A lap of a circuit takes about as long each time round, and at least minLapS.
      const times = [];
      for (let k = first; k < i; k++) times.push(corners[k + perLap].onset - corners[k].onset);
      const usual = median(times);
      if (usual * p.binS < p.minLapS || times.some((t) => Math.abs(t / usual - 1) > p.singleLapSpread)) continue;
      // The same corners a lap apart keep about one ratio of pace from one corner to the next;
      // unlike corners that merely turn the same way do not.
      let rough = 0;
      const ratios = (k) => [Math.log(gap(k + perLap) / gap(k)), Math.log(corners[k + perLap].steady / corners[k].steady)];
      for (let k = first; k + 1 < i; k++) {
        const [q0, h0] = ratios(k), [q1, h1] = ratios(k + 1);
        rough += Math.abs(q1 - q0) + Math.abs(h1 - h0);
      }
      return { lapCorners: perLap, from: first, repeats: run, rough: rough / Math.max(1, run - 1) };
    }
  }
  return null;
}

// Lines a lap apart: the first corner after standing lies `reach` metres on from the line; in
// every later lap the line lies as far back from the same corner, at the speed that lap took it
// (on the same bend lateral g grows with the square of the speed). What lies between two lines
// with no stop near it is a lap.
function linesFromCorners(grid, s, moved, end, { corners, lapCorners, from }, p) {
  // From standing to standing the car ends as fast as it began: surge's mean is the sensor's bias.
  let bias = 0;
  for (let k = moved; k < end; k++) bias += grid.x[k];
  bias /= Math.max(1, end - moved);
  const first = corners[from];
  const { speed, distance } = drive(grid, moved, Math.ceil(first.close) + 1, bias, p);
  const reach = along(distance, first.onset);
  // Lateral g tells the speed through the middle of a bend; from there back to where it begins,
  // surge tells how much faster the car came in (a racing lap brakes into it, the way out may not).
  const middle = (corner) => (corner.onset + corner.close) / 2;
  const through = along(speed, middle(first));
  if (!(reach > 0 && through > 0)) return [];
  const lines = [];
  for (let c = from; c < corners.length; c += lapCorners) {
    const corner = corners[c];
    const taken = c === from ? along(speed, first.onset)
      : speedBefore(grid, corner.onset, middle(corner), through * Math.sqrt(corner.steady / first.steady), bias, p);
    const line = c === from ? moved : reckonBack(grid, corner.onset, taken, reach, bias, p);
    if (line === null) break;
    lines.push(line);
  }
  // A run of more laps than an out-lap, a lap and an in-lap is long enough for the period search:
  // where that found no circuit, corners in order are no evidence of one.
  if (lines.length > p.singleMostLines) return [];
  const laps = [];
  for (let i = 0; i + 1 < lines.length; i++) {
    const from = lines[i], to = lines[i + 1];
    const margin = p.stopMarginShare * (to - from);
    if (grid.stops.some((run) => run.to > from - margin && run.from < to + margin)) continue;
    laps.push({ stretch: s, from, to, bound: i, score: null, seen: false, guessed: { from: false, to: false }, own: { from: null, to: null } });
  }
  // An in-lap driven on past the line, or an out-lap from standing before the line, is slower
  // than the racing lap: only laps about as fast as the fastest are racing laps.
  const fastest = Math.min(...laps.map((l) => l.to - l.from));
  return laps.filter((l) => l.to - l.from <= p.edgeSlower * fastest);
}

// The speed at bin `at` of a car doing `later` m/s at bin `to`, by surge between.
function speedBefore(grid, at, to, later, bias, p) {
  let v = later;
  for (let k = Math.floor(to) - 1; k >= Math.ceil(at); k--) v -= (grid.x[k] - bias) * G * p.binS;
  return Math.max(0, v);
}
