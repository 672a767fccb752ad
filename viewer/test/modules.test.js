// The page's modules import each other one way only: with a loop, the order modules happen to be
// evaluated in decides what works.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const src = join(dirname(fileURLToPath(import.meta.url)), '..', 'src');

function importsOf(file) {
  const text = readFileSync(file, 'utf8');
  return [...text.matchAll(/(?:import|export)[^'"]*?from\s*['"](\.{1,2}\/[^'"]+)['"]/g)]
    .map((m) => normalize(join(dirname(file), m[1])));
}

test('no module of the page imports itself through others', () => {
  const files = readdirSync(src, { recursive: true }).filter((f) => f.endsWith('.js')).map((f) => join(src, f));
  const state = new Map(), path = [], loops = [];
  const visit = (file) => {
    state.set(file, 'open');
    path.push(file);
    for (const next of importsOf(file)) {
      if (state.get(next) === 'open') loops.push(path.slice(path.indexOf(next)).concat(next).map((f) => relative(src, f)).join(' → '));
      else if (!state.has(next)) visit(next);
    }
    path.pop();
    state.set(file, 'done');
  };
  for (const file of files) if (!state.has(file)) visit(file);
  assert.deepEqual(loops, []);
});

// The page and its worker have no process object: a module that reads one throws there, however
// well it runs under Node.
test('no module of the page reads Node\'s process', () => {
  const files = readdirSync(src, { recursive: true }).filter((f) => f.endsWith('.js'));
  assert.deepEqual(files.filter((f) => /\bprocess\./.test(readFileSync(join(src, f), 'utf8'))), []);
});
