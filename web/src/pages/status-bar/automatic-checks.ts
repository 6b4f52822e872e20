// The schedule of automatic update checks: the first 5 seconds after the
// subscription starts, then one every 24 hours. Each wait starts once the
// previous tick has been delivered; missed ticks are not caught up.

import type { Subscription } from '../../runtime/subscriptions';

export const FIRST_CHECK_DELAY_MS = 5_000;
export const CHECK_INTERVAL_MS = 24 * 60 * 60 * 1000;

export function automaticChecks<Msg>(msg: Msg): Subscription<Msg> {
  return {
    key: 'automatic-checks',
    start(send) {
      let timer: ReturnType<typeof setTimeout>;
      const wait = (ms: number): void => {
        timer = setTimeout(() => {
          send(msg);
          wait(CHECK_INTERVAL_MS);
        }, ms);
      };
      wait(FIRST_CHECK_DELAY_MS);
      return () => clearTimeout(timer);
    },
  };
}
