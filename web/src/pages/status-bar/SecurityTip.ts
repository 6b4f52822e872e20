// The security indicator: the lock button (the toolbar item "security") and
// its tip. The tip opens and closes only when the status bar says so; the
// tooltip's requests come out as outputs.

import { h } from 'snabbdom';
import type { Component } from '../../runtime/component';
import { effect } from '../../runtime/effects';
import { createTooltip } from '../../ui/tooltip';
import { lockIcon } from './icons';

export const SECURITY_TEXT = 'Encrypted on this device';

export interface SecurityTipProps {
  readonly open: boolean;
}

export type SecurityTipMsg = { type: 'RequestedOpen' } | { type: 'RequestedClose' };
export type SecurityTipOutput = SecurityTipMsg['type'];

export const SecurityTip: Component<SecurityTipProps, Record<string, never>, SecurityTipMsg, SecurityTipOutput> = {
  name: 'SecurityTip',
  init: () => [{}, []],
  update: (model, msg) => [model, [], [msg.type]],
  view(_model, { props, send }) {
    return h(
      'span.status-security',
      {
        attrs: { 'data-slot': 'security' },
        effects: [
          effect(createTooltip, {
            open: props.open,
            delay: 300,
            side: 'top',
            align: 'start',
            sideOffset: 4,
            topLayer: false,
            describesTrigger: true,
            onRequestOpen: () => send({ type: 'RequestedOpen' }),
            onRequestClose: () => send({ type: 'RequestedClose' }),
          }),
        ],
      },
      [
        h(
          'button',
          {
            attrs: {
              type: 'button',
              'aria-label': SECURITY_TEXT,
              'data-toolbar-item': 'security',
              'data-tooltip-part': 'trigger',
            },
          },
          [lockIcon()],
        ),
        h('div.status-tip', { attrs: { 'data-tooltip-part': 'positioner', hidden: '' } }, [
          h('div.status-tip-popup', { attrs: { 'data-tooltip-part': 'popup' } }, SECURITY_TEXT),
        ]),
      ],
    );
  },
};
