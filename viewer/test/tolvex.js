// The real tolvex and tolvex-source, as the release build makes them. They use UDP port
// 127.0.0.1:4321: run these tests in a network of their own (see the README's viewer section).
import { spawn } from 'node:child_process';
import { createSocket } from 'node:dgram';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const build = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'build', 'release');
export const TOLVEX = process.env.TOLVEX ?? join(build, 'tolvex');
export const SOURCE = process.env.TOLVEX_SOURCE ?? join(build, 'tools', 'tolvex-source');
export const binariesMissing = [TOLVEX, SOURCE].find((path) => !existsSync(path))
  ? `no release build of tolvex and tolvex-source (cmake --preset release && cmake --build --preset release)` : false;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const workDirectory = () => mkdtemp(join(tmpdir(), 'tolvex-viewer-'));

// Waits until `ready()` holds, or fails after `ms`.
export async function until(ready, what, ms = 10000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(20)) if (await ready()) return;
  throw new Error(`${what}: not within ${ms} ms`);
}

// tolvex started in `dir`; resolves once it has written its log's header (it has bound its port).
export async function startTolvex(dir) {
  const log = join(dir, 'tolvex.csv');
  const before = existsSync(log) ? await readFile(log) : null;
  const child = spawn(TOLVEX, [], { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (data) => (stderr += data));
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  await until(async () => {
    if (child.exitCode !== null) throw new Error(`tolvex ended at start: ${stderr}`);
    if (!existsSync(log)) return false;
    const now = await readFile(log, 'utf8');
    return now.startsWith('Time,Surge,Sway,Heave\n') && (before === null || now.length < before.length || now.length === 22);
  }, 'tolvex started');
  return child;
}

// Ctrl+C, as a user stops it: every row reaches the log.
export async function stopTolvex(child) {
  child.kill('SIGINT');
  return child.exited;
}

// tolvex-source with these arguments; `exited` resolves when it ends.
export function startSource(args) {
  const child = spawn(SOURCE, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

// Datagrams sent by hand: [tick, acc_x, acc_y, acc_z] each, level and still otherwise.
export async function sendDatagrams(datagrams) {
  const socket = createSocket('udp4');
  for (const [tick, x, y, z] of datagrams) {
    const bytes = Buffer.alloc(44);
    bytes.writeUInt32LE(1, 0);
    bytes.writeUInt32LE(tick, 4);
    bytes.writeFloatLE(x, 32);
    bytes.writeFloatLE(y, 36);
    bytes.writeFloatLE(z, 40);
    await new Promise((resolve, reject) => socket.send(bytes, 4321, '127.0.0.1', (error) => (error ? reject(error) : resolve())));
  }
  socket.close();
}

// Rows in a log file, by its line ends.
export async function rowsIn(file) {
  const text = await readFile(file, 'utf8');
  return text.split('\n').length - 2;
}
