// Every tuning value of the lap finder, in one place. findLaps takes a partial object of these;
// what it leaves out comes from here, so a benchmark can sweep one without editing the code.
export const LAP_PARAMS = Object.freeze({
  // The grid.
  binS: 0.1, // each axis averaged over 0.1 s
  coarseBins: 5, // grid bins per sample of the period search: 0.5 s
  minLapS: 15,
  maxLapS: 900,
  limitG: 8, // readings beyond are faults (spikes), not driving
  pauseS: 60, // a gap this long in a stretch is a pause, not a part of a lap
  smoothBins: 3, // half-widths of the band-pass edges are found in, bins
  wideBins: 15,

  // Choosing the lap among the repeats.
  repeatMin: 0.3, // autocorrelation at the period a run must reach to be said to repeat
  candidatePeak: 0.5, // repeats tried as the lap: this close to the strongest ...
  candidates: 4, // ... and this many of them
  lagShare: 0.6, // the longest lag tried, of the longest stretch: a lag needs overlap to mean anything
  nearCover: 0.75, // of the most any repeat's laps cover, the strongest repeat's must cover
  twiceCover: 0.8, // twice a repeat: covering this much ...
  twiceScore: 0.15, // ... matching this much better
  shorterCover: 0.97, // a repeat a whole number of times shorter is the lap if its laps cover as much
  multipleShare: 0.05, // how near a whole multiple one period must be of another
  alternationF: 8, // every m-th lap this much more alike than the others: the lap is m of them
  lapSteady: 0.03, // half the laps' times within this share of the median

  // Placing the lines.
  seedMin: 0.3, // a whole lap matching the template this well starts the boundary search
  seedApart: 0.6, // of a lap: seeds closer than this are one
  searchShare: 0.1, // a lap may be this much longer or shorter than the one before it ...
  paceSteps: [1, 1.2, 0.85], // ... or about this many times the template's (tried in turn)
  edgeMin: 0.45, // the template around its start line matching this well is a boundary
  nearS: 2, // s: how fast the weight of what is matched falls away from the line ...
  farEdgeS: 3, // ... or, where the nearest edge is further than this (s), from that edge ...
  leakS: 1.6, // ... and then what lies within this of the line (s; the band-pass's reach) not at all
  edgeG: 0.08, // a change this large (g) ...
  edgeShare: 0.15, // ... or this share of the lap's largest is an edge
  sideMaxS: 20, // how far one side of the line reaches at most, s ...
  sideMaxShare: 0.4, // ... and of the lap
  sideMinS: 3, // how far it reaches at least, s
  contextS: 12, // how much of the lap judges a side's match, s ...
  contextShare: 0.25, // ... and of the lap
  longShare: 0.08, // of a long lap, the least a side and its context reach (beyond sideMaxS, contextS)
  refineMin: 3, // boundaries a mean side needs
  refineSearch: 10, // bins searched again against the mean sides
  coarseStep: 3, // bins between the places first tried for a line
  seedlessMin: 0.9, // where the whole lap matched nowhere between two stops, a side must match this well
  linePulls: 4, // pulls under power tried as the line, longest first, where the longest finds ...
  fewLaps: 3, // ... this many laps or fewer, in a run shorter than one lap more: one finding more laps, ...
  pullSpread: 0.01, // ... or laps this much more alike in time (of the fastest), is the line

  // What is a lap.
  lapMin: 0.5, // a lap's shape, stretched to the template's length, must match this well
  lapSurgeG: 0.3, // a lap's surge must span this much (g): braking and pulling away ...
  lapTurnShare: 0.25, // ... or its mean sway be this share of its span: turning one way
  straightS: 1.5, // a lap has a straight this long at least (s) ...
  straightShare: 0.25, // ... where its sway stays under this share of its largest ...
  straightBins: 5, // ... over this many bins
  lapRange: [0.7, 1.4], // of the template: what lies between two lines may be a lap
  lapSpread: [0.8, 1.35], // of the median lap time
  stopMarginShare: 0.3, // of a lap: a stop this close to a lap's lines makes it an in-lap or out-lap
  edgeSlower: 1.05, // of the median: a lap with no lap on one side this much slower is none
  standingSpread: 0.15, // standstills this close to a lap apart, of the lap: laps from standing
  standingLaps: 2, // laps from standstill to standstill, at least, to show the car stands every lap
  lineOutsideBins: 2, // how far a line placed from a standstill's edge may lie outside the log
  flexParts: 8, // laps from standing: parts of the lap ...
  flexShare: 0.05, // ... each this much of it earlier or later
  flexLongS: 120, // laps longer than this (s) always so, ...
  flexPartS: 20, // ... in parts of at most this long, s
  pitStopS: 5, // standing this long amid a stretch is a pit stop
  stillG: 0.05, // surge and sway both below: standing still (or rolling with no load)
  stillBins: 5, // standing still judged over ±0.5 s ...
  blipBins: 5, // ... through 0.5 s of noise
  standstillS: 1.5, // the shortest standstill
  stopLookS: 5, // a stop is braked into: over this long before it (s) ...
  stopLossMS: 8, // ... this much speed lost (m/s); less is a lift into a steady cruise

  // The line from the first corner after a standing start.
  cornerShare: 0.3, // a corner: sway beyond this share of the laps' largest
  lineReachS: 6, // how far from a guess the line is looked for, s
  triedLaps: 5, // laps whose corners are tried as the first one after the line
  roughWeight: 0.25, // how much a place's distance from the rough line counts, per half a lap, ...
  roughMismatch: 0.1, // ... unless the reckoned speed at a lap's two lines differs by twice this share of its mean
  underWayMS: 5, // m/s: reckoned faster than this, the car is under way
  shapeWeight: 1, // how much a corner's unlikeness to the way out in the sway after it counts ...
  shapeS: 60, // ... over this long after it, s ...
  shapeShare: 0.3, // ... and at most this share of the lap ...
  // ... the way out this many times as fast as the lap: slower, or faster where the laps are (rain)
  shapePaces: [0.8, 0.85, 0.9, 0.95, 1, 1.05, 1.1, 1.15, 1.2, 1.25, 1.3],
  cornerWeight: 0.3, // between two laps, the weight of the line placed from the corner ...
  cornerReckonS: 30, // ... falling away (as the square) where it is reckoned back from the corner longer than this, s
  edgeReachS: 2, // how far a lap's edge next to an out-lap or in-lap may move so
  ownSideTrust: 0.8, // unless its own side matched there this well ...
  endTrustS: 1.5, // ... and nothing begins within this of the line after it (s)
  ownSideMin: 0.2, // next to no lap, a line whose own side matched less well than this is not measured
  outSideMin: 0.5, // after an out-lap, its side of the line matching this well ...
  slowStartS: 1, // ... and placing the line up to this much earlier than the lap's own (s) places it too

  // Laps at another pace, in the parts of a run no lap covers.
  otherPaceShare: 0.08, // laps' median time at least this much faster or slower than the laps' (of theirs)
  otherReachShare: 0.3, // how far a part reaches into the laps beside it, of a lap ...
  otherOverlapS: 1, // ... and how far a lap found there may overlap one listed, s

  // One racing lap between an out-lap and an in-lap: the corners' order repeating.
  singleSwayRatio: 3, // a corner a lap on is at most this many times harder or softer ...
  singleGapRatio: 1.6, // ... and the gap to the next one this many times longer or shorter
  singleMinCorners: 4, // corners seen again a lap on, in a row, at least (and a lap's worth)
  singleLapCorners: 3, // corners a lap has at least
  singleMostLines: 4, // lines a lap apart from standing on, at most: out-lap, lap, in-lap
  singleLapSpread: 0.35, // each corner's lap time this share of their median at most
});

// The defaults with the caller's values over them; an unknown name is a mistake, not a setting.
export function lapParams(overrides = {}) {
  for (const name of Object.keys(overrides)) if (!(name in LAP_PARAMS)) throw new Error(`no lap parameter "${name}"`);
  return Object.freeze({ ...LAP_PARAMS, ...overrides });
}
