// The check-for-updates window: checks at once and shows the one update model
// (update-state.ts) whichever window started what it shows: the status line,
// the download's progress, the install button with the restart it leads to,
// which version a failure is about, and the release notes, which scroll on
// their own below the rest. It names the running version, offers to check
// again from a final result (as a repeated menu selection does), and in a
// version that was put back, to dismiss that notice or try the version that
// could not start once more. Escape closes the window.

import { h, type VNode } from 'snabbdom';
import { statusTexts } from '../../bridge/update-bridge';
import { manualCheckRequests } from '../../bridge/update-events';
import { keyboardShortcuts } from '../../bindings/keyboard-shortcuts';
import { command, only, type Component, type Step } from '../../runtime/component';
import { effect } from '../../runtime/effects';
import { downloadLabel, downloadProgressOptions, progressBarView } from '../progress-bar';
import { focusWhenShown, updateSources } from '../update-state/update-sources';
import {
  initialUpdateState,
  isSettled,
  startCheck,
  stepUpdate,
  type UpdateMsg,
  type UpdateState,
} from '../update-state/update-state';
import { restoredText, retryText, runningText, statusLine, updateTexts } from '../update-state/update-texts';

export const UPDATE_PROMPT_TITLE = 'Check for Updates';
const SCOPE = 'updatePrompt';

export interface UpdatePromptModel extends UpdateState {
  /** False when update-settings.json turns the automatic checks off. */
  readonly automatic: boolean;
}

export type UpdatePromptMsg =
  | { type: 'RequestedManualCheck' }
  | { type: 'PressedRetryFailed' }
  | { type: 'PressedEscape' }
  | UpdateMsg;

export const initialPrompt: UpdatePromptModel = { ...initialUpdateState, automatic: true };

const check = (model: UpdatePromptModel): Step<UpdatePromptModel> => startCheck(model, SCOPE, true);

export function updatePrompt(model: UpdatePromptModel, msg: UpdatePromptMsg): Step<UpdatePromptModel> {
  switch (msg.type) {
    case 'RequestedManualCheck':
      return isSettled(model) ? check(model) : only(model);
    case 'PressedRetryFailed':
      return [model, [command(`${SCOPE}/RetryFailed`)]];
    case 'CompletedRetryFailed': {
      if (msg.version === null) return only(model);
      const cleared = { ...model, restored: '' };
      const [next, commands] = isSettled(cleared) ? check(cleared) : only(cleared);
      return [next, [...commands, command(`${SCOPE}/Broadcast`, { event: 'update-notice-dismissed', payload: {} })]];
    }
    case 'LearnedSettings':
      return only({ ...model, automatic: msg.automatic });
    case 'PressedEscape':
      return [model, [command(`${SCOPE}/CloseWindow`)]];
    default:
      return stepUpdate(model, msg, SCOPE);
  }
}

function installButton(model: UpdatePromptModel, send: (msg: UpdatePromptMsg) => void): VNode {
  return h(
    'button.update-install',
    {
      key: 'install',
      attrs: { type: 'button', 'aria-describedby': 'update-status-line' },
      props: { disabled: model.installing },
      on: { click: () => send({ type: 'PressedInstall' }) },
      effects: [effect(focusWhenShown, undefined)],
    },
    statusTexts.ready,
  );
}

function notice(model: UpdatePromptModel, send: (msg: UpdatePromptMsg) => void): VNode {
  // Always present, so that a notice that appears is announced.
  return h(
    'div.update-notice',
    { attrs: { role: 'status' } },
    model.restored === ''
      ? []
      : [
          h('p.update-restored', restoredText(model.restored)),
          h('div.update-actions', [
            h(
              'button',
              { attrs: { type: 'button' }, on: { click: () => send({ type: 'PressedRetryFailed' }) } },
              retryText(model.restored),
            ),
            h(
              'button',
              { attrs: { type: 'button' }, on: { click: () => send({ type: 'PressedDismissNotice' }) } },
              updateTexts.dismiss,
            ),
          ]),
        ],
  );
}

export const UpdatePrompt: Component<Record<string, never>, UpdatePromptModel, UpdatePromptMsg> = {
  name: 'UpdatePrompt',
  init: () => {
    const [model, commands] = check(initialPrompt);
    return [
      model,
      [
        ...commands,
        command(`${SCOPE}/ConfirmStart`),
        command(`${SCOPE}/RunningVersion`),
        command(`${SCOPE}/ReadSettings`),
        // What the other windows run is shown here too.
        command(`${SCOPE}/Broadcast`, { event: 'update-state-query', payload: {} }),
      ],
    ];
  },
  update: updatePrompt,
  head: () => ({ title: UPDATE_PROMPT_TITLE }),
  subscriptions: () => [
    keyboardShortcuts<UpdatePromptMsg>('escape', [{ key: 'Escape', message: { type: 'PressedEscape' } }]),
    manualCheckRequests<UpdatePromptMsg>({ type: 'RequestedManualCheck' }),
    ...updateSources<UpdatePromptMsg>(),
  ],
  view(model, { send }) {
    const ready = model.phase === 'ready';
    return h('main.update-prompt', { attrs: { 'aria-label': UPDATE_PROMPT_TITLE } }, [
      h('header.update-header', [
        h('h1.update-title', UPDATE_PROMPT_TITLE),
        model.running === '' ? null : h('p.update-running', runningText(model.running)),
        model.automatic ? null : h('p.update-automatic', updateTexts.automaticOff),
      ]),
      notice(model, send),
      h('div.update-status', [
        ready ? installButton(model, send) : null,
        // The one status line, announced when it changes.
        h('p.update-copy', { key: 'status-line', attrs: { id: 'update-status-line', role: 'status' } }, statusLine(model)),
        model.phase === 'downloading'
          ? progressBarView('download', 'update', downloadLabel(model.version), downloadProgressOptions(model.progress))
          : null,
        isSettled(model)
          ? h(
              'button.update-again',
              {
                key: 'again',
                attrs: { type: 'button' },
                on: { click: () => send({ type: 'RequestedManualCheck' }) },
                effects: [effect(focusWhenShown, undefined)],
              },
              updateTexts.checkAgain,
            )
          : null,
      ]),
      model.notes === ''
        ? null
        : h(
            'div.update-notes-frame',
            { attrs: { role: 'region', 'aria-label': updateTexts.notes, tabindex: '0' } },
            [h('p.update-notes', model.notes)],
          ),
    ]);
  },
};
