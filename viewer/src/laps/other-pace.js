// Laps at another pace: rain from a lap on, say. The lap found is the pace most of the run was
// driven at; laps some 15 % faster or slower match its sides too poorly to be walked into. So
// each part at a stretch's start or end that no lap of the usual pace covers, long enough to hold
// two laps, is searched again on its own, with a lap of its own.
import { median } from './numbers.js';

// The laps with those of another pace: { laps (lap records, source seconds, numbered as the
// caller numbers them), leftOut }. A lap found at another pace by walking from the laps (the
// template's sides matched at the wrong pace) is searched again too, and replaced where the search
// finds laps there. find(log, starts) is the whole finder, passed in so this stage imports none of
// it. Each part reaches a little into the laps beside it, so its first and last lines lie inside it;
// a lap found there overlapping a lap of the usual pace is none.
export function otherPaceLaps(log, starts, laps, period, find, p) {
  const usual = median(laps.map((l) => l.time));
  const reach = Math.min(p.otherReachShare * usual, p.sideMaxS + p.contextS);
  const another = (time) => Math.abs(time / usual - 1) >= p.otherPaceShare;
  const overlap = (a, b) => a.stretch === b.stretch && a.start < b.end - p.otherOverlapS && b.start < a.end - p.otherOverlapS;
  const more = [], leftOut = [];
  starts.forEach((first, s) => {
    const end = starts[s + 1] ?? log.time.length;
    const mine = laps.filter((l) => l.stretch === s + 1 && !another(l.time));
    const bounds = [log.time[first], ...mine.flatMap((l) => [l.start, l.end]), log.time[end - 1]];
    for (let i = 0; i + 1 < bounds.length; i += 2) {
      // Between laps of the usual pace, a part is a pit stop's in-lap and out-lap: the pace changes
      // once, from a lap on to the end (rain), so laps of another lie at a stretch's start or end.
      const [from, to] = [bounds[i], bounds[i + 1]];
      if ((i > 0 && i + 2 < bounds.length) || to - from < 2 * p.lapRange[0] * period) continue;
      const { rows, offset } = rowsBetween(log, first, end, from - reach, to + reach);
      const found = find(rows, [0]);
      // Only laps of another pace: at the laps' own, a part they leave is an out-lap, an in-lap or
      // a pit stop, and whatever is found there is found for a reason the whole run ruled out.
      // Nor laps of another length than a lap: parts of one, or two.
      const pace = median(found.laps.map((l) => l.time)) / usual;
      if (found.laps.length < 2 || !another(pace * usual) || pace < p.lapRange[0] || pace > p.lapRange[1]) continue;
      for (const lap of found.laps) {
        const placed = { ...lap, stretch: s + 1, startRow: lap.startRow + offset, endRow: lap.endRow + offset };
        if (!mine.some((l) => overlap(l, placed))) more.push(placed);
      }
      leftOut.push(...found.leftOut.map((l) => ({ ...l, stretch: s + 1 })));
    }
  });
  const kept = laps.filter((l) => !more.some((m) => overlap(l, m)));
  return { laps: [...kept, ...more], leftOut };
}

// The rows of a stretch between two times, as a log of its own, and where they begin in the log.
function rowsBetween(log, first, end, from, to) {
  let a = first;
  while (a < end && log.time[a] < from) a++;
  let b = a;
  while (b < end && log.time[b] <= to) b++;
  return { rows: { time: log.time.slice(a, b), surge: log.surge.slice(a, b), sway: log.sway.slice(a, b) }, offset: a };
}
