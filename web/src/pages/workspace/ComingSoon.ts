// The notice that the native menu's unbuilt document items open: a modal
// dialog that the Close button, Escape or any other close of the dialog
// dismisses. While closed the dialog element is not in the document at all.

import { h } from 'snabbdom';
import { only, type Component } from '../../runtime/component';
import { effect } from '../../runtime/effects';
import { modalDialog } from '../../runtime/modal';
import { menuSoonNotices } from './menu-soon';

export const COMING_SOON = 'Coming soon';

export interface ComingSoonModel {
  readonly open: boolean;
}

export type ComingSoonMsg = { type: 'Shown' } | { type: 'Dismissed' };

export const ComingSoon: Component<Record<string, never>, ComingSoonModel, ComingSoonMsg> = {
  name: 'ComingSoon',
  init: () => only({ open: false }),
  update: (_model, msg) => only({ open: msg.type === 'Shown' }),
  subscriptions: () => [menuSoonNotices<ComingSoonMsg>({ type: 'Shown' })],
  view(model, { send }) {
    const dismiss = (): void => send({ type: 'Dismissed' });
    return h(
      'span.notice-host',
      model.open
        ? [
            h(
              'dialog.notice-dialog',
              {
                attrs: { 'aria-label': COMING_SOON },
                on: { cancel: dismiss, close: dismiss },
                effects: [effect(modalDialog, undefined)],
              },
              [
                h('h2.update-heading', COMING_SOON),
                h('div.update-actions', [h('button', { attrs: { type: 'button' }, on: { click: dismiss } }, 'Close')]),
              ],
            ),
          ]
        : [],
    );
  },
};
