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
import { alignLap } from './align.js';
import { lapCorners, referenceCorners } from './corners.js';
import { analysisParams } from './params.js';
import { bestSectors, sectorTimes, splitsFor } from './sectors.js';
import { features, lapTrace } from './trace.js';

// log: { time, surge, sway } (s and g); laps: lap records (laps/record.js). options.reference:
// the number of the lap to hold the others against (the best by default); options.splits: split
// points on it (s from its start; by default on straights, evenly spread). params: tuning values
// over the defaults (params.js). trace: an array each stage adds what it decided to, and by which rule.
export function analyseLaps(log, laps, { reference, splits } = {}, params = {}, trace) {
  const p = analysisParams(params);
  const note = (stage, record) => trace?.push({ stage, ...record });
  if (laps.length === 0) {
    note('reference', { rule: 'no laps' });
    return {
      reference: null, referenceTime: 0, splits: [], sectorBest: [], sectorBestLap: [], theoreticalBest: 0,
      corners: [], laps: [],
    };
  }
  const best = laps.reduce((a, b) => (b.time < a.time ? b : a));
  const chosen = laps.find((l) => l.number === reference);
  const refLap = chosen ?? best;
  const rule = chosen ? 'as given' : reference == null ? 'the best lap' : `no lap ${reference}: the best lap`;
  note('reference', { lap: refLap.number, rule });

  const traces = new Map(laps.map((lap) => [lap, lapTrace(log, lap, p)]));
  const feats = new Map(laps.map((lap) => [lap, features(traces.get(lap), p)]));
  const ref = traces.get(refLap), refF = feats.get(refLap);
  const placed = splitsFor(ref, splits, p);
  const corners = referenceCorners(ref, p);
  note('reference lap', { splits: placed.splits, rule: placed.rule, corners: corners.length });

  const out = laps.map((lap) => {
    const path = lap === refLap ? identity(ref) : alignLap(ref, refF, traces.get(lap), feats.get(lap), p);
    note('align', { lap: lap.number, fit: path.fit, rule: path.rule });
    const delta = path.lap.map((t, k) => t - path.ref[k]);
    delta[delta.length - 1] = lap.time - refLap.time;
    return {
      number: lap.number, time: lap.time, path: { ref: path.ref, lap: path.lap }, delta, fit: path.fit,
      sectors: sectorTimes(path, placed.splits, lap.time), corners: lapCorners(log, lap, path, corners, p),
    };
  });
  const refOut = out[laps.indexOf(refLap)];
  return {
    reference: refLap.number, referenceTime: refLap.time, splits: placed.splits,
    ...bestSectors(out, placed.splits.length + 1),
    corners: corners.map((c, i) => ({ ...c, peak: refOut.corners[i].peakLateral })), laps: out,
  };
}

// The reference against itself.
function identity(ref) {
  const times = Float64Array.from({ length: ref.n + 1 }, (_, k) => k * ref.dt);
  times[ref.n] = ref.time;
  return { ref: times, lap: times.slice(), fit: 0, rule: 'the reference itself' };
}
