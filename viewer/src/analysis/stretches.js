// Runs of a trace's points that meet a test, in grid points: the shared step of finding straights
// and corners.

// Runs [from, to] (inclusive point indices) of k where test(k) holds, for k in 0..n.
export function runsWhere(n, test) {
  const runs = [];
  let from = -1;
  for (let k = 0; k <= n + 1; k++) {
    const hit = k <= n && test(k);
    if (hit && from < 0) from = k;
    if (!hit && from >= 0) {
      runs.push({ from, to: k - 1 });
      from = -1;
    }
  }
  return runs;
}
