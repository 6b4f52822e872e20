// Subscriptions: long-running sources of messages (timers, key presses, event
// streams), keyed by name. After every change the runtime asks the component
// which subscriptions its model wants; new keys start, missing keys stop, and a
// key whose `args` changed restarts.

import type { Services } from './services';

export interface Subscription<Msg> {
  readonly key: string;
  /** Plain data; the subscription restarts when it changes. */
  readonly args?: unknown;
  /** Starts the source; returns the function that stops it. */
  start(send: (msg: Msg) => void, services: Services): () => void;
}

interface Running {
  readonly args: string;
  readonly stop: () => void;
}

function argsKey(args: unknown): string {
  return args === undefined ? '' : JSON.stringify(args);
}

/** The running subscriptions of one component instance. */
export class SubscriptionSet<Msg> {
  private readonly running = new Map<string, Running>();

  constructor(
    private readonly services: Services,
    private readonly send: (msg: Msg) => void,
  ) {}

  reconcile(wanted: readonly Subscription<Msg>[]): void {
    const next = new Map<string, Subscription<Msg>>();
    for (const sub of wanted) {
      if (next.has(sub.key)) throw new Error(`Two subscriptions share the key ${sub.key}`);
      next.set(sub.key, sub);
    }
    for (const [key, running] of this.running) {
      const sub = next.get(key);
      if (sub === undefined || argsKey(sub.args) !== running.args) {
        this.running.delete(key);
        running.stop();
      }
    }
    for (const [key, sub] of next) {
      if (this.running.has(key)) continue;
      const args = argsKey(sub.args);
      let active = true;
      const stop = sub.start((msg) => {
        if (active) this.send(msg);
      }, this.services);
      this.running.set(key, {
        args,
        stop: () => {
          active = false;
          stop();
        },
      });
    }
  }

  stopAll(): void {
    this.reconcile([]);
  }
}
