// What the lap finder saw in a log, stage by stage, and which rule decided: the first thing to
// read when a lap comes out wrong. node laps-trace.js FILE [--params '{"lapMin":0.4}'] [--json]
import { readFile } from 'node:fs/promises';
import { findLaps } from './src/laps/find-laps.js';
import { isRestart, parseLog } from './src/log.js';

const args = process.argv.slice(2);
const flag = (name) => args.indexOf(name);
const file = args.find((a, i) => !a.startsWith('--') && args[i - 1] !== '--params');
if (!file) {
  console.error('usage: npm run laps -- FILE [--params JSON] [--json]');
  process.exit(2);
}
const params = flag('--params') >= 0 ? JSON.parse(args[flag('--params') + 1]) : {};
const log = parseLog(await readFile(file));
const starts = [0];
for (let i = 1; i < log.rows; i++) if (isRestart(log.time[i - 1], log.time[i])) starts.push(i);
const found = findLaps(log, starts, { params, trace: true });
if (flag('--json') >= 0) {
  console.log(JSON.stringify(found, null, 1));
  process.exit(0);
}

const s = (v) => (typeof v === 'number' ? v.toFixed(2) : String(v));
for (const step of found.trace) {
  console.log(`\n== ${step.stage}${step.rule ? `: ${step.rule}` : ''}`);
  if (step.stage === 'grid') for (const g of step.stretches)
    console.log(`  stretch ${g.stretch} from ${s(g.t0)} s, ${s(g.seconds)} s, ${g.stops.length} stops`);
  if (step.stage === 'period') for (const c of step.candidates)
    console.log(`  ${s(c.period)} s  autocorrelation ${s(c.r)}  rank ${s(c.rank)}`);
  if (step.stage === 'choose') for (const t of step.attempts)
    console.log(`  ${s(t.period)} s: ${t.laps} laps covering ${s(t.cover)} s, lines ${s(t.score)}, fit ${s(t.fit)}${t.period === step.period ? '  <- chosen' : ''}`);
  if (step.stage === 'parts') console.log(`  ${step.m} part(s) per lap, period ${s(step.period)} s`);
  if (step.stage === 'start line' && step.phase !== undefined) console.log(`  ${s(step.phase)} s into the template lap`);
  if (step.stage === 'boundaries') for (const b of step.bounds.flat())
    console.log(`  stretch ${b.stretch}: bin ${s(b.at)}  end-side ${s(b.end)}  start-side ${s(b.start)}  score ${s(b.score)}`);
  if (step.stage === 'single lap') for (const l of step.laps) console.log(`  lap     ${s(l.from)} → ${s(l.to)}  ${s(l.time)} s`);
  if (step.stage === 'classify') {
    for (const l of step.laps) console.log(`  lap     ${s(l.from)} → ${s(l.to)}  ${s(l.time)} s`);
    for (const l of step.rejected) console.log(`  no lap  ${s(l.from)} → ${s(l.to)}  ${s(l.time)} s: ${l.why}`);
  }
  for (const [key, value] of Object.entries(step))
    if (!['stage', 'rule', 'stretches', 'candidates', 'attempts', 'bounds', 'laps', 'rejected', 'm', 'period', 'phase'].includes(key))
      console.log(`  ${key}: ${JSON.stringify(value)}`);
}
console.log(`\n${found.laps.length} laps${found.laps.length ? `, period ${s(found.period)} s` : `: ${found.reason}`}`);
for (const l of found.leftOut) console.log(`  left out ${s(l.start)} → ${s(l.end)}: ${l.why}`);
for (const l of found.laps) console.log(`  ${String(l.number).padStart(3)}  ${s(l.start)} → ${s(l.end)}  ${l.time.toFixed(3)} s${l.best ? '  best' : ''}`);
