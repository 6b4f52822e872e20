// The update event relay and the streams built on it: every "update-phase"
// event as a PhaseNotice, every "update-progress" event as a ProgressNotice,
// every "update-manual-check" event as an empty notice.

import { EventRelay, relayedEvents } from '../native/event-relay';
import { serviceKey } from '../runtime/services';
import type { Subscription } from '../runtime/subscriptions';
import { toPhaseNotice, type PhaseNotice } from './phase-notice';
import { toProgressNotice, type ProgressNotice } from './progress-notice';

export const UpdateEventsKey = serviceKey<EventRelay>('app/UpdateEvents');

/** Registers the native listeners: "update-phase", "update-progress", then "update-manual-check". */
export async function startUpdateEventRelay(): Promise<EventRelay> {
  const relay = new EventRelay();
  await relay.relay('update-phase', (payload) => new CustomEvent('update-phase', { detail: toPhaseNotice(payload) }));
  await relay.relay(
    'update-progress',
    (payload) => new CustomEvent('update-progress', { detail: toProgressNotice(payload) }),
  );
  await relay.relay('update-manual-check', () => new Event('update-manual-check'));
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
