// The menu-soon relay: the native menu's document items that are not built
// yet send "menu-soon"; each arrival becomes a plain page-local event.

import { EventRelay, relayedEvents } from '../../native/event-relay';
import { serviceKey } from '../../runtime/services';
import type { Subscription } from '../../runtime/subscriptions';

export const MenuSoonKey = serviceKey<EventRelay>('app/MenuSoon');

export async function startMenuSoonRelay(): Promise<EventRelay> {
  const relay = new EventRelay();
  await relay.relay('menu-soon', () => new Event('menu-soon'));
  return relay;
}

export function menuSoonNotices<Msg>(msg: Msg): Subscription<Msg> {
  return relayedEvents('menu-soon', MenuSoonKey, 'menu-soon', () => msg);
}
