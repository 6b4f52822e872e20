// The update event relay and the streams built on it: every "update-phase"
// event as a PhaseNotice, every "update-progress" event as a ProgressNotice,
// every "update-manual-check" event as an empty notice; and what the other
// windows share: their "update-state", their "update-state-query" (a window
// that opens asks the others what they show) and "update-notice-dismissed".

import { EventRelay, relayedEvents } from '../native/event-relay';
import { invoke } from '../native/page-interface';
import { defineCommand } from '../runtime/commands';
import { serviceKey } from '../runtime/services';
import type { Subscription } from '../runtime/subscriptions';
import { toPhaseNotice, type PhaseNotice } from './phase-notice';
import { toProgressNotice, type ProgressNotice } from './progress-notice';
import { thisPage, toSharedState, type SharedState } from './shared-state';

export const UpdateEventsKey = serviceKey<EventRelay>('app/UpdateEvents');

const fromOthers = (payload: unknown): boolean =>
  typeof payload === 'object' && payload !== null && (payload as { from?: unknown }).from !== thisPage;

/**
 * Registers the native listeners: "update-phase", "update-progress",
 * "update-manual-check", then those of the windows' own events.
 */
export async function startUpdateEventRelay(): Promise<EventRelay> {
  const relay = new EventRelay();
  await relay.relay('update-phase', (payload) => new CustomEvent('update-phase', { detail: toPhaseNotice(payload) }));
  await relay.relay(
    'update-progress',
    (payload) => new CustomEvent('update-progress', { detail: toProgressNotice(payload) }),
  );
  await relay.relay('update-manual-check', () => new Event('update-manual-check'));
  await relay.relay('update-state', (payload) => {
    const state = fromOthers(payload) ? toSharedState(payload) : undefined;
    return new CustomEvent('update-state', { detail: state ?? null });
  });
  for (const name of ['update-state-query', 'update-notice-dismissed']) {
    await relay.relay(name, (payload) => new CustomEvent(name, { detail: fromOthers(payload) }));
  }
  return relay;
}

export function phaseNotices<Msg>(toMsg: (notice: PhaseNotice) => Msg): Subscription<Msg> {
  return relayedEvents('update-phase', UpdateEventsKey, 'update-phase', (event) =>
    toMsg((event as CustomEvent<PhaseNotice>).detail),
  );
}

export function progressNotices<Msg>(toMsg: (notice: ProgressNotice) => Msg): Subscription<Msg> {
  return relayedEvents('update-progress', UpdateEventsKey, 'update-progress', (event) =>
    toMsg((event as CustomEvent<ProgressNotice>).detail),
  );
}

export function manualCheckRequests<Msg>(msg: Msg): Subscription<Msg> {
  return relayedEvents('update-manual-check', UpdateEventsKey, 'update-manual-check', () => msg);
}

/** What another window shares; its own broadcasts and undecodable ones are dropped. */
export function sharedStates<Msg>(toMsg: (state: SharedState) => Msg): Subscription<Msg> {
  return relayedEvents('update-state', UpdateEventsKey, 'update-state', (event) => {
    const state = (event as CustomEvent<SharedState | null>).detail;
    return state === null ? undefined : toMsg(state);
  });
}

/** Another window's "update-state-query" or "update-notice-dismissed", as `msg`. */
export function otherWindows<Msg>(name: 'update-state-query' | 'update-notice-dismissed', msg: Msg): Subscription<Msg> {
  return relayedEvents(name, UpdateEventsKey, name, (event) => ((event as CustomEvent<boolean>).detail ? msg : undefined));
}

/** Sends one of the windows' own events to every page (this one included); a refusal is ignored. */
export const broadcast = defineCommand<{ event: string; payload: Record<string, unknown> }, never>({
  mode: 'concurrent',
  async run({ event, payload }) {
    await invoke('event:emit', { event, payload: { from: thisPage, ...payload } }).catch(() => undefined);
    return undefined;
  },
});
