// What one window tells the others about the update it shows ("update-state",
// sent through the native side to every page): the phase of the check,
// download or installation it runs, with the release, the progress and, after
// a failure, which step failed and how. Decoded here, at the edge; a payload
// that does not decode is dropped.

import type { DownloadProgress } from '../pages/progress-bar';

export type SharedPhase = 'idle' | 'checking' | 'current' | 'offline' | 'unavailable' | 'downloading' | 'ready' | 'failed';

/** How a download or an installation failed: the reply status that ended it. */
export interface Failure {
  readonly step: 'download' | 'install';
  readonly status: 'rejected' | 'failed' | 'offline';
}

export interface SharedState {
  /** The page that sent it (each page hears its own broadcasts too). */
  readonly from: string;
  readonly phase: SharedPhase;
  readonly version: string;
  readonly notes: string;
  readonly installing: boolean;
  readonly progress: DownloadProgress | null;
  readonly failure: Failure | null;
}

const phases: readonly string[] = ['idle', 'checking', 'current', 'offline', 'unavailable', 'downloading', 'ready', 'failed'];

function size(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null;
}

function progressOf(value: unknown): DownloadProgress | null {
  if (typeof value !== 'object' || value === null) return null;
  const { received, total } = value as Record<string, unknown>;
  const bytes = size(received);
  return bytes === null ? null : { received: bytes, total: size(total) };
}

function failureOf(value: unknown): Failure | null {
  if (typeof value !== 'object' || value === null) return null;
  const { step, status } = value as Record<string, unknown>;
  if (step !== 'download' && step !== 'install') return null;
  if (status !== 'rejected' && status !== 'failed' && status !== 'offline') return null;
  return { step, status };
}

export function toSharedState(payload: unknown): SharedState | undefined {
  if (typeof payload !== 'object' || payload === null) return undefined;
  const { from, phase, version, notes, installing, progress, failure } = payload as Record<string, unknown>;
  if (typeof from !== 'string' || typeof phase !== 'string' || !phases.includes(phase)) return undefined;
  if (typeof version !== 'string' || typeof notes !== 'string' || typeof installing !== 'boolean') return undefined;
  const failed = failureOf(failure);
  if (phase === 'failed' && failed === null) return undefined;
  return {
    from,
    phase: phase as SharedPhase,
    version,
    notes,
    installing,
    progress: progressOf(progress),
    failure: failed,
  };
}

/** This page's name in what it shares, so that it can tell its own broadcasts from the others'. */
export const thisPage = `page-${Math.random().toString(36).slice(2)}-${Date.now().toString(36)}`;
