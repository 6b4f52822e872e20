// Relays native events onto a page-local event target, so that a native
// listener is registered once per page however many components subscribe.
// A listener that cannot be registered leaves that event silent; the page
// starts anyway.

import type { ServiceKey } from '../runtime/services';
import type { Subscription } from '../runtime/subscriptions';
import { listen, type Unlisten } from './page-interface';

export class EventRelay {
  readonly target = new EventTarget();
  private readonly unlistens: Unlisten[] = [];

  /** Registers the native listener for `name`; each arrival is re-dispatched as `toEvent(payload)`. */
  async relay(name: string, toEvent: (payload: unknown) => Event): Promise<void> {
    try {
      this.unlistens.push(await listen(name, (payload) => this.target.dispatchEvent(toEvent(payload))));
    } catch {
      // The event stays silent.
    }
  }

  stop(): void {
    for (const unlisten of this.unlistens.splice(0)) unlisten().catch(() => undefined);
  }
}

/**
 * A subscription to the events `name` of the relay under `relayKey`: every
 * event that arrives while it runs becomes `toMsg(event)`, unless that is
 * undefined (the event is not for this page).
 */
export function relayedEvents<Msg>(
  key: string,
  relayKey: ServiceKey<EventRelay>,
  name: string,
  toMsg: (event: Event) => Msg | undefined,
): Subscription<Msg> {
  return {
    key,
    start(send, services) {
      const { target } = services.get(relayKey);
      const listener = (event: Event): void => {
        const msg = toMsg(event);
        if (msg !== undefined) send(msg);
      };
      target.addEventListener(name, listener);
      return () => target.removeEventListener(name, listener);
    },
  };
}
