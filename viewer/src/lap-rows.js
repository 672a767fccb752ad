// The Laps table's rows, worked out from lap records (laps/record.js) apart from the page. Each
// line is put on the chart's time line and rounded to the hundredth once, and a lap's time is
// its end less its start as shown: consecutive laps then always add up on screen. No DOM.
//
// Row: {
//   key       'run:number', one per row of the table
//   run       1 for the run shown first, 2 for the run compared with it
//   number, stretch, peakG, braking, left, right  as in the lap record
//   start     hundredths of a second: the lap's first line on the chart's time line, rounded
//   time      hundredths: its next line, rounded alike, less start
//   delta     hundredths: time less the time of the run's best row
//   best      true for the run's fastest row as shown (ties: the record's best, then the first)
//   lap       the lap record
// }

// Rows of a run's laps; offsetOf(lap): the chart's time less the source's in the lap's stretch.
export function lapRows(laps, offsetOf, run) {
  const rows = laps.map((lap) => {
    const offset = offsetOf(lap);
    const start = Math.round((lap.start + offset) * 100), end = Math.round((lap.end + offset) * 100);
    const { number, stretch } = lap;
    return { key: `${run}:${number}`, run, number, stretch, start, time: end - start, lap, ...peaksOf(lap) };
  });
  const fastest = rows.reduce((best, row) => (best === null || row.time < best.time
    || (row.time === best.time && row.lap.best && !best.lap.best) ? row : best), null);
  for (const row of rows) Object.assign(row, { delta: row.time - fastest.time, best: row === fastest });
  return rows;
}

const peaksOf = ({ peakG, braking, left, right }) => ({ peakG, braking, left, right });

// Columns the table sorts by: what each compares.
export const SORT_KEYS = {
  number: (row) => row.number,
  run: (row) => row.run,
  stretch: (row) => row.stretch,
  time: (row) => row.time,
  start: (row) => row.start,
  delta: (row) => row.delta,
  peak: (row) => row.peakG,
  braking: (row) => -row.braking, // as the table shows it: a magnitude
  left: (row) => row.left,
  right: (row) => -row.right,
};

// Rows sorted by a column, ascending or not; ties in the order listed (run, then number).
export function sortRows(rows, key, ascending) {
  const value = SORT_KEYS[key], sign = ascending ? 1 : -1;
  return rows.slice().sort((a, b) => sign * (value(a) - value(b)) || a.run - b.run || a.number - b.number);
}

// Each run's best row against the other's: { first, second, difference (hundredths, second − first) },
// or null unless both runs have laps.
export function bestAgainstBest(rows) {
  const [first, second] = [1, 2].map((run) => rows.find((row) => row.run === run && row.best));
  return first && second ? { first, second, difference: second.time - first.time } : null;
}
