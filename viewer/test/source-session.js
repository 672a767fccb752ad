// A session from the real tolvex-source: its datagrams received on a port of our own (not
// tolvex's 4321) and read as tolvex reads them, with the lap truth the source writes itself.
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const SOURCE = process.env.TOLVEX_SOURCE ??
  join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'build', 'release', 'tools', 'tolvex-source');
export const sourceMissing = existsSync(SOURCE) ? false : `no tolvex-source at ${SOURCE} (cmake --build --preset release)`;

const G = 9.81; // m/s² per g, as tolvex divides
const RATE = 2500; // datagrams per second: 50 times real time, slow enough that none is lost

// surge, sway and heave of one datagram, as tolvex works them out: acceleration in g plus the
// vertical seen from the body, turned by yaw, then pitch, then roll.
export function reading(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const f = (offset) => view.getFloat32(offset, true);
  const [yaw, pitch, roll] = [f(8), f(12), f(16)];
  let gx = 0, gy = 0, gz = 1;
  [gx, gy] = [gx * Math.cos(yaw) + gy * Math.sin(yaw), (0 - gx) * Math.sin(yaw) + gy * Math.cos(yaw)];
  [gx, gz] = [gx * Math.cos(pitch) - gz * Math.sin(pitch), gx * Math.sin(pitch) + gz * Math.cos(pitch)];
  [gy, gz] = [gy * Math.cos(roll) + gz * Math.sin(roll), -gy * Math.sin(roll) + gz * Math.cos(roll)];
  return { tick: view.getUint32(4, true), surge: f(32) / G + gx, sway: f(36) / G + gy, heave: f(40) / G + gz };
}

// Runs tolvex-source with these arguments (plus a fast rate, our port and a truth file) and
// returns { log, starts, truth: [{ stretch, start, time }] }.
export async function sourceSession(args) {
  const dir = await mkdtemp(join(tmpdir(), 'tolvex-laps-'));
  const socket = dgram.createSocket('udp4');
  const rows = [];
  socket.on('message', (message) => { if (message.length === 44) rows.push(reading(message)); });
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  socket.setRecvBufferSize(8 << 20); // as much as the system allows: none lost while Node is busy
  try {
    const truthFile = join(dir, 'laps.csv');
    const child = spawn(SOURCE, [...args, '--rate', String(RATE), '--port', String(socket.address().port), '--laps-truth', truthFile], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const code = await new Promise((resolve) => child.on('close', resolve));
    if (code !== 0) throw new Error(`tolvex-source ${args.join(' ')}: exit ${code}: ${stderr}`);
    await new Promise((resolve) => setTimeout(resolve, 100)); // the last datagrams in flight
    const n = rows.length;
    const log = { time: new Float64Array(n), surge: new Float64Array(n), sway: new Float64Array(n), heave: new Float64Array(n) };
    const starts = [0];
    rows.forEach((r, i) => {
      // As tolvex logs them: six decimals.
      log.time[i] = Number((r.tick / 50).toFixed(6));
      log.surge[i] = Number(r.surge.toFixed(6));
      log.sway[i] = Number(r.sway.toFixed(6));
      log.heave[i] = Number(r.heave.toFixed(6));
      if (i > 0 && log.time[i] < log.time[i - 1]) starts.push(i);
    });
    const truth = (await readFile(truthFile, 'utf8')).trim().split('\n').slice(1).map((line) => {
      const [, start, time] = line.split(',').map(Number);
      return { stretch: 1, start, time };
    });
    return { log, starts, truth };
  } finally {
    socket.close();
    await rm(dir, { recursive: true, force: true });
  }
}
