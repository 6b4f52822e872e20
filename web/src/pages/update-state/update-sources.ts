// The sources both update views listen to: the native side's phase and
// progress events, and what the other windows share.

import { otherWindows, phaseNotices, progressNotices, sharedStates } from '../../bridge/update-events';
import type { Subscription } from '../../runtime/subscriptions';
import type { UpdateMsg } from './update-state';

export function updateSources<Msg>(): readonly Subscription<Msg | UpdateMsg>[] {
  return [
    phaseNotices<UpdateMsg>((notice) => ({ type: 'HeardPhase', ...notice })),
    progressNotices<UpdateMsg>((notice) => ({ type: 'HeardProgress', ...notice })),
    sharedStates<UpdateMsg>((state) => ({ type: 'HeardState', state })),
    otherWindows<UpdateMsg>('update-state-query', { type: 'HeardStateQuery' }),
    otherWindows<UpdateMsg>('update-notice-dismissed', { type: 'HeardNoticeDismissed' }),
  ];
}

/** Focuses a control when it appears while nothing else has the focus: where the user acts next. */
export function focusWhenShown(element: HTMLElement): void {
  const active = element.ownerDocument.activeElement;
  if (active === null || active === element.ownerDocument.body) element.focus();
}
