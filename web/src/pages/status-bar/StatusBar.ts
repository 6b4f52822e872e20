// The workspace window's status bar: a security indicator with its tip, the
// sample indexing activity, the update indicator and the dark-mode toggle,
// laid out as one keyboard toolbar.

import { h } from 'snabbdom';
import { defineCommand, delay } from '../../runtime/commands';
import { command, only, type Component, type Step } from '../../runtime/component';
import { effect, type Controller } from '../../runtime/effects';
import { createToggle } from '../../ui/toggle';
import { createToolbar } from '../../ui/toolbar';
import { progressBarView } from '../progress-bar';
import { moonIcon, spinnerIcon, sunIcon } from './icons';
import { SecurityTip } from './SecurityTip';
import { Updates } from './Updates';

export const INDEXING_LABEL = 'Indexing sample disclosure';
export const SAMPLE_INDEXING_MS = 1600;

export interface StatusBarProps {
  readonly prefersDark: boolean;
}

export interface StatusBarModel {
  readonly dark: boolean;
  readonly activity: 'idle' | 'indexing';
  readonly securityTip: boolean;
}

export type StatusBarMsg =
  | { type: 'StartedIndexing' }
  | { type: 'CompletedIndexing' }
  | { type: 'ToggledDarkMode'; pressed: boolean }
  | { type: 'OpenedSecurityTip' }
  | { type: 'ClosedSecurityTip' };

export function updateStatusBar(model: StatusBarModel, msg: StatusBarMsg): Step<StatusBarModel> {
  switch (msg.type) {
    case 'StartedIndexing':
      return [{ ...model, activity: 'indexing' }, [command('FinishIndexing')]];
    case 'CompletedIndexing':
      return only({ ...model, activity: 'idle' });
    case 'ToggledDarkMode':
      return only({ ...model, dark: msg.pressed });
    case 'OpenedSecurityTip':
      return only({ ...model, securityTip: true });
    case 'ClosedSecurityTip':
      return only({ ...model, securityTip: false });
  }
}

export const statusBarCommands = {
  FinishIndexing: defineCommand<void, StatusBarMsg>({
    mode: 'switch',
    async run(_args, { signal }) {
      await delay(SAMPLE_INDEXING_MS, signal);
      return { type: 'CompletedIndexing' };
    },
  }),
};

/** Keeps the document's `dark` class in step with the argument. */
function applyColorScheme(element: Element, dark: boolean): Controller<boolean> {
  const apply = (on: boolean): void => {
    element.ownerDocument.documentElement.classList.toggle('dark', on);
  };
  apply(dark);
  return { update: apply };
}

/** Starts the sample activity as soon as the bar is on screen. */
function beginSampleIndex(_element: Element, started: () => void): void {
  started();
}

export const StatusBar: Component<StatusBarProps, StatusBarModel, StatusBarMsg> = {
  name: 'StatusBar',
  init: ({ prefersDark }) => only({ dark: prefersDark, activity: 'idle', securityTip: false }),
  update: updateStatusBar,
  view(model, { send, child }) {
    const indexing = model.activity === 'indexing';
    return h(
      'footer.status-bar.flex.h-5.shrink-0.items-center.bg-muted.text-xs.leading-none.text-fg',
      {
        attrs: { role: 'contentinfo', 'aria-label': 'Application status' },
        effects: [effect(applyColorScheme, model.dark)],
      },
      [
        h(
          'div.flex.h-5.w-full.items-center',
          {
            attrs: {
              'aria-label': 'Status',
              role: 'toolbar',
              'aria-orientation': 'horizontal',
              'data-orientation': 'horizontal',
            },
            effects: [
              effect(beginSampleIndex, () => send({ type: 'StartedIndexing' })),
              effect(createToolbar, { items: [{ value: 'security' }, { value: 'theme' }], loopFocus: true }),
            ],
          },
          [
            h('div.flex.h-full.min-w-0.items-center', { attrs: { 'data-slot': 'leading' } }, [
              child(SecurityTip, 'security-tip', { open: model.securityTip }, (output) =>
                output === 'RequestedOpen' ? { type: 'OpenedSecurityTip' } : { type: 'ClosedSecurityTip' },
              ),
              h(
                'span.inline-flex.items-center.gap-1',
                { attrs: { 'data-slot': 'activity' } },
                indexing
                  ? [
                      spinnerIcon(),
                      progressBarView('indexing', 'status', INDEXING_LABEL, { value: null }),
                    ]
                  : [],
              ),
            ]),
            h('div.min-w-0.flex-1', { attrs: { 'data-slot': 'spacer' } }),
            h('div.status-rule', {
              attrs: {
                role: 'separator',
                'aria-orientation': 'vertical',
                'data-orientation': 'vertical',
              },
            }),
            h('div.flex.h-full.items-center', { attrs: { 'data-slot': 'trailing' } }, [
              child(Updates, 'updates', {}),
              h(
                'button',
                {
                  attrs: { type: 'button', 'aria-label': 'Dark mode', 'data-toolbar-item': 'theme' },
                  effects: [
                    effect(createToggle, {
                      pressed: model.dark,
                      onToggle: (pressed: boolean) => send({ type: 'ToggledDarkMode', pressed }),
                    }),
                  ],
                },
                // Both icons, the stylesheet shows the one for the scheme: the
                // same markup serves a document in either scheme (first view).
                [moonIcon('.when-light'), sunIcon('.when-dark')],
              ),
            ]),
          ],
        ),
      ],
    );
  },
};
