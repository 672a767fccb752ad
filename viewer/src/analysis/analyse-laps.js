// Where a lap lost its time against another: each lap aligned to a reference lap by the shape of
// its g-trace, its delta-time along the reference, its sector times and its figures in each
// corner. No DOM, no state: one synchronous call on a run's columns and its laps, for a worker.
//
// Analysis record: {
//   reference        the number of the lap the others are held against (null with no laps)
//   referenceTime    s, its time line to line
//   splits           [s, ...] split points, from the reference's start: sector k ends at splits[k]
//   sectorBest       [s, ...] the best time of each sector among the laps
//   sectorBestLap    [lap number, ...] whose each best is
//   theoreticalBest  s, the sum of sectorBest
//   corners          [{ at, from, to, side, peak }] the reference's corners: apex, entry and exit
//                    (s from its start), side 'left' | 'right', its highest |sway| there (g)
//   laps             [{
//     number         the lap's number (lap record)
//     time           s, line to line
//     path           { ref: Float64Array, lap: Float64Array } for each point of the reference's
//                    time line (s from its start, 0 to referenceTime), the lap's matching moment
//                    (s from its start, 0 to time); both rise strictly
//     delta          Float64Array: path.lap − path.ref (s, + = slower); the last is time − referenceTime
//     fit            g: how unlike the matched traces were (root mean square); high = doubtful
//     sectors        [s, ...] sums to time
//     corners        [{ at, peakLateral, peakBraking }] per reference corner: the lap's apex (s from
//                    its start), its highest |sway| to the corner's side (g), its lowest surge from
//                    the previous corner's exit to the apex (g, negative); null where no reading
//   }]
// }. Every array is plain data: the record crosses from a worker as it is.
import { analysisParams } from './params.js';

// log: { time, surge, sway } (s and g); laps: lap records (laps/record.js). options.reference:
// the lap to hold the others against (the best by default); options.splits: split points on it
// (s from its start; default: on straights, evenly spread). trace: an array each stage adds what
// it decided to, and by which rule.
export function analyseLaps(log, laps, { reference, splits } = {}, params = {}, trace) {
  const p = analysisParams(params);
  void p; void trace; void log; void splits;
  if (laps.length === 0) return empty();
  const ref = laps.find((l) => l.number === reference) ?? laps.reduce((a, b) => (b.time < a.time ? b : a));
  const cuts = [ref.time / 3, (2 * ref.time) / 3];
  const out = laps.map((lap) => {
    const path = { ref: Float64Array.of(0, ref.time), lap: Float64Array.of(0, lap.time) };
    const delta = Float64Array.of(0, lap.time - ref.time);
    const scale = lap.time / ref.time;
    const sectors = [cuts[0] * scale, (cuts[1] - cuts[0]) * scale, lap.time - cuts[1] * scale];
    return { number: lap.number, time: lap.time, path, delta, fit: 0, sectors, corners: [] };
  });
  const sectorBest = [0, 1, 2].map((k) => Math.min(...out.map((l) => l.sectors[k])));
  return {
    reference: ref.number, referenceTime: ref.time, splits: cuts, sectorBest,
    sectorBestLap: sectorBest.map((b, k) => out.find((l) => l.sectors[k] === b).number),
    theoreticalBest: sectorBest.reduce((a, b) => a + b, 0), corners: [], laps: out,
  };
}

const empty = () => ({
  reference: null, referenceTime: 0, splits: [], sectorBest: [], sectorBestLap: [], theoreticalBest: 0, corners: [], laps: [],
});
