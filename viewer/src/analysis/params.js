// Every tuning value of the lap analysis, in one place. analyseLaps takes a partial object of
// these; what it leaves out comes from here.
export const ANALYSIS_PARAMS = Object.freeze({
  // The lap's trace.
  gridS: 0.05, // s between the points each lap is resampled onto
  limitG: 8, // readings beyond are faults (spikes), not driving
  smoothS: 0.4, // s: surge and sway averaged over this before matching (vibration, kerbs)
  slopeS: 0.25, // s either side the slope of each axis is taken over ...
  slopeWeight: 0.5, // ... and weighed by (s), so that the onset of braking or turning counts

  // Alignment.
  coarseSteps: 6, // grid points per point of the coarse pass
  bandShare: 0.25, // the coarse pass looks this share of the lap either side of the diagonal ...
  bandMinS: 5, // ... and at least this far (s), beyond the laps' difference in time
  stepPenalty: 0.002, // g²: a step off the diagonal costs this more, so a featureless stretch keeps its pace
  fineRadius: 8, // grid points either side of the coarse path the fine pass looks
  anchorG: 0.1, // g: where the reference's features change less (slope · slopeWeight), the path is drawn straight
  pathSmoothS: 0.5, // s: half-width the lap's time along the path is averaged over (DTW steps)

  // Sectors.
  sectors: 3, // sectors when the caller gives no splits
  straightG: 0.25, // |sway| below this share of the lap's highest is a straight ...
  straightMinS: 2, // ... when it lasts this long (s)

  // Corners.
  cornerShare: 0.35, // |sway| above this share of the lap's highest turns ...
  cornerMinG: 0.2, // ... and above this (g) ...
  cornerMinS: 0.5, // ... for this long (s) is a corner: a quick flick too, while a kerb's jolt, smoothed, is shorter
  cornerGapS: 0.6, // s: a dip this short inside a corner is part of it
  peakS: 0.2, // s: a corner's peaks are of the readings averaged over this
});

// The tuning values with a caller's over them.
export const analysisParams = (overrides = {}) => ({ ...ANALYSIS_PARAMS, ...overrides });
