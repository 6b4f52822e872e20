// The update indicator of the status bar. It checks for updates on its own
// schedule and when connectivity returns (unless update-settings.json turns
// automatic checks off), downloads an available update in the background and
// offers the install button once the update is ready. It shows the one update
// model (update-state.ts) whichever window started what it shows: the check,
// the download with its progress, the install button, the installation, and
// which version failed; "up to date" and "offline" leave it empty. In a
// version that was put back after a newer one could not start, a line says so
// until it is dismissed. Its first command confirms to the native side that
// the workspace page is up.

import { h, type VNode } from 'snabbdom';
import { statusTexts } from '../../bridge/update-bridge';
import { command, only, type Component, type Step } from '../../runtime/component';
import { downloadLabel, downloadProgressOptions, progressBarView } from '../progress-bar';
import { updateSources } from '../update-state/update-sources';
import { initialUpdateState, isSettled, startCheck, stepUpdate, type UpdateMsg, type UpdateState } from '../update-state/update-state';
import { failureText, installingText, restoredText, updateTexts } from '../update-state/update-texts';
import { automaticChecks } from './automatic-checks';
import { connectivity } from './connectivity';

const SCOPE = 'updates';

export interface UpdatesModel extends UpdateState {
  readonly online: boolean;
}

export type UpdatesMsg = { type: 'ElapsedAutomaticCheck' } | { type: 'ChangedConnectivity'; online: boolean } | UpdateMsg;

export const initialUpdates: UpdatesModel = { ...initialUpdateState, online: true };

/** An automatic check reads the settings afresh first; LearnedSettings starts it. */
const readSettings = command(`${SCOPE}/ReadSettings`);

export function updateUpdates(model: UpdatesModel, msg: UpdatesMsg): Step<UpdatesModel> {
  switch (msg.type) {
    case 'ElapsedAutomaticCheck':
      return isSettled(model) ? [model, [readSettings]] : only(model);
    case 'ChangedConnectivity':
      if (!model.online && msg.online && isSettled(model)) return [{ ...model, online: true }, [readSettings]];
      return only({ ...model, online: msg.online });
    case 'LearnedSettings':
      return msg.automatic && isSettled(model) ? startCheck(model, SCOPE, false) : only(model);
    default:
      return stepUpdate(model, msg, SCOPE);
  }
}

/** What a screen reader hears of the indicator: what it shows, not its silent checks. */
function announcement(model: UpdatesModel): string {
  switch (model.phase) {
    case 'downloading':
      return downloadLabel(model.version);
    case 'ready':
      return model.installing ? installingText(model.version) : `${statusTexts.ready}. ${updateTexts.restarts}`;
    case 'failed':
      return model.failure === null ? '' : failureText(model.failure, model.version);
    default:
      return '';
  }
}

function activity(model: UpdatesModel, send: (msg: UpdatesMsg) => void): VNode[] {
  switch (model.phase) {
    case 'checking':
      return [h('span.status-note', statusTexts.checking)];
    case 'downloading':
      return [
        h('span.status-note', { attrs: { 'aria-hidden': 'true' } }, downloadLabel(model.version)),
        progressBarView('download', 'status', downloadLabel(model.version), downloadProgressOptions(model.progress)),
      ];
    case 'ready':
      return [
        h(
          'button.status-ready',
          {
            attrs: { type: 'button', title: updateTexts.restarts },
            props: { disabled: model.installing },
            on: { click: () => send({ type: 'PressedInstall' }) },
          },
          statusTexts.ready,
        ),
        model.installing ? h('span.status-note', installingText(model.version)) : null,
      ].filter((node): node is VNode => node !== null);
    case 'failed': {
      const line = model.failure === null ? '' : failureText(model.failure, model.version);
      return [h('span.status-note.status-failed', { attrs: { title: line } }, line)];
    }
    default:
      return [];
  }
}

export const Updates: Component<Record<string, never>, UpdatesModel, UpdatesMsg> = {
  name: 'Updates',
  init: () => [initialUpdates, [command(`${SCOPE}/ConfirmStart`)]],
  update: updateUpdates,
  subscriptions: () => [
    automaticChecks<UpdatesMsg>({ type: 'ElapsedAutomaticCheck' }),
    connectivity<UpdatesMsg>((online) => ({ type: 'ChangedConnectivity', online })),
    ...updateSources<UpdatesMsg>(),
  ],
  view(model, { send }) {
    return h('span.status-updates', [
      ...activity(model, send),
      // Always present, so that a notice that appears is announced.
      h(
        'span.status-notice',
        { attrs: { role: 'status' } },
        model.restored === '' || !isSettled(model)
          ? []
          : [
              h('span.status-restored', { attrs: { title: restoredText(model.restored) } }, restoredText(model.restored)),
              h(
                'button.status-dismiss',
                {
                  attrs: { type: 'button', 'aria-label': `${updateTexts.dismiss}: ${restoredText(model.restored)}` },
                  on: { click: () => send({ type: 'PressedDismissNotice' }) },
                },
                updateTexts.dismiss,
              ),
            ],
      ),
      h('span.sr-only', { attrs: { role: 'status' } }, announcement(model)),
    ]);
  },
};
