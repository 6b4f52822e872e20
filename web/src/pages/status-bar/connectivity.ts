// The browser's connectivity flag: reported once at start and again at every
// change; repeated reports of the same state are dropped.

import type { Subscription } from '../../runtime/subscriptions';

export function connectivity<Msg>(toMsg: (online: boolean) => Msg): Subscription<Msg> {
  return {
    key: 'connectivity',
    start(send) {
      let last: boolean | undefined;
      const report = (): void => {
        const online = navigator.onLine !== false;
        if (online === last) return;
        last = online;
        send(toMsg(online));
      };
      report();
      window.addEventListener('online', report);
      window.addEventListener('offline', report);
      return () => {
        window.removeEventListener('online', report);
        window.removeEventListener('offline', report);
      };
    },
  };
}
