// The page's only road to the application: named commands over the local
// bridge (POST /api/<name>, one JSON object of arguments) and its event stream.
// Every failure reaches the caller as a rejected promise holding the error text,
// or a `Disconnected` when the application cannot be reached at all.

import { Disconnected } from './errors.js';

/** Calls command `name`; resolves to its JSON result, or to an ArrayBuffer for `frame`. */
export async function invoke(name, args = {}) {
  let res;
  try {
    res = await fetch(`/api/${name}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
      credentials: 'same-origin',
      cache: 'no-store',
    });
  } catch (e) {
    throw new Disconnected(e && e.message ? e.message : e);
  }
  if (!res.ok) {
    const text = await res.text().catch(() => '');
    throw text || `${name}: HTTP ${res.status}`;
  }
  if (name === 'frame') return res.arrayBuffer();
  return res.json();
}

export const listScenarios = () => invoke('list_scenarios');
export const createSim = (id, params) => invoke('create_sim', { id, params });
export const setRunning = (running) => invoke('set_running', { running });
/** `speed` in simulated minutes per real second; null runs as fast as the computer allows. */
export const setSpeed = (speed) => invoke('set_speed', { speed });
export const advance = (minutes) => invoke('advance', { minutes });
export const status = (eventsFrom, seriesFrom) => invoke('status', { eventsFrom, seriesFrom });
export const setFocus = (focus) => invoke('set_focus', { focus });
/** `key` names the sweep for `cancelSweep`. */
export const sweep = (id, params, request, key) => invoke('sweep', key ? { id, params, request, key } : { id, params, request });
/** Stops the sweep named `key`: its `sweep` call then fails with "the sweep was cancelled". */
export const cancelSweep = (key) => invoke('cancel_sweep', { key });
export const frame = async () => decodeFrame(await invoke('frame'));

/**
 * Splits the packed frame (f32 clock, u32 count, then per person f32 x, f32 y,
 * u32 flags, all little-endian) into {t, n, xy, flags}; null for an empty or
 * short buffer. A buffer cut short keeps only the people it holds whole.
 */
export function decodeFrame(buffer) {
  if (!buffer || buffer.byteLength < 8) return null;
  const view = new DataView(buffer);
  const t = view.getFloat32(0, true);
  const n = Math.min(view.getUint32(4, true), Math.floor((buffer.byteLength - 8) / 12));
  const xy = new Float32Array(2 * n);
  const flags = new Uint32Array(n);
  for (let i = 0, o = 8; i < n; i++, o += 12) {
    xy[2 * i] = view.getFloat32(o, true);
    xy[2 * i + 1] = view.getFloat32(o + 4, true);
    flags[i] = view.getUint32(o + 8, true);
  }
  return { t, n, xy, flags };
}

// One event stream for the whole page, opened early so that no progress of a
// quick sweep is lost while the connection is being made.
const progressListeners = new Set();
let events = null;

/** Opens the event stream (idempotent). */
export function openEvents() {
  if (events || typeof EventSource === 'undefined') return;
  events = new EventSource('/api/events');
  events.addEventListener('sweep-progress', (e) => {
    let payload;
    try {
      payload = JSON.parse(e.data);
    } catch {
      return;
    }
    for (const cb of [...progressListeners]) cb(payload);
  });
}

/** Hands every "sweep-progress" payload ({done, total}) to `cb`; returns the unsubscribe function. */
export function onSweepProgress(cb) {
  openEvents();
  progressListeners.add(cb);
  return () => progressListeners.delete(cb);
}
