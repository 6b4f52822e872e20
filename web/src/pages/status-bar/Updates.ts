// The update indicator of the status bar. It checks for updates on its own
// schedule and when connectivity returns, downloads an available update in
// the background and offers the install button once the update is ready.
// A background download shows a small progress bar; readiness shows the
// button; in a version that was put back after a newer one could not start, a
// line says so; every other outcome returns silently to idle. Its first
// command confirms to the native side that the workspace page is up.

import { h } from 'snabbdom';
import type { PhaseNotice } from '../../bridge/phase-notice';
import type { ProgressNotice } from '../../bridge/progress-notice';
import type { UpdateCommandMsg } from '../../bridge/update-commands';
import { restoredText, statusTexts } from '../../bridge/update-bridge';
import { phaseNotices, progressNotices } from '../../bridge/update-events';
import { command, only, type Component, type Step } from '../../runtime/component';
import { downloadLabel, downloadProgressOptions, progressBarView, type DownloadProgress } from '../progress-bar';
import { automaticChecks } from './automatic-checks';
import { connectivity } from './connectivity';

export interface UpdatesModel {
  readonly online: boolean;
  readonly phase: 'idle' | 'checking' | 'downloading' | 'ready';
  readonly version: string;
  readonly notes: string;
  readonly installing: boolean;
  /** While downloading: the last progress heard, null before the first. */
  readonly progress: DownloadProgress | null;
  /** The version that could not start, when this one was put back; '' otherwise. */
  readonly restored: string;
}

export type UpdatesMsg =
  | { type: 'ElapsedAutomaticCheck' }
  | { type: 'ChangedConnectivity'; online: boolean }
  | ({ type: 'HeardPhase' } & PhaseNotice)
  | ({ type: 'HeardProgress' } & ProgressNotice)
  | { type: 'PressedInstall' }
  | UpdateCommandMsg;

export const initialUpdates: UpdatesModel = {
  online: true,
  phase: 'idle',
  version: '',
  notes: '',
  installing: false,
  progress: null,
  restored: '',
};

const idle = (model: UpdatesModel): UpdatesModel => ({ ...initialUpdates, online: model.online, restored: model.restored });

const ready = (model: UpdatesModel, release: { version: string; notes: string }): UpdatesModel => ({
  online: model.online,
  phase: 'ready',
  version: release.version,
  notes: release.notes,
  installing: false,
  progress: null,
  restored: model.restored,
});

const check = command('updates/CheckForUpdate', { manual: false });

export function updateUpdates(model: UpdatesModel, msg: UpdatesMsg): Step<UpdatesModel> {
  switch (msg.type) {
    case 'ElapsedAutomaticCheck':
      if (model.phase === 'idle' && !model.installing) return [{ ...model, phase: 'checking' }, [check]];
      return only(model);
    case 'ChangedConnectivity':
      if (!model.online && msg.online && model.phase === 'idle' && !model.installing) {
        return [{ ...model, online: true, phase: 'checking' }, [check]];
      }
      return only({ ...model, online: msg.online });
    case 'CompletedCheckForUpdate':
      if (model.phase === 'ready') return only(model);
      if (msg.status === 'ready') return only(ready(model, msg));
      if (msg.status === 'available') {
        return [
          { ...model, phase: 'downloading', version: msg.version, notes: msg.notes, progress: null },
          [command('updates/DownloadUpdate')],
        ];
      }
      return only(idle(model));
    case 'CompletedDownloadUpdate':
      if (model.phase === 'ready') return only(model);
      if (msg.status === 'ready') return only(ready(model, msg));
      return only(idle(model));
    case 'HeardPhase':
      if (msg.phase === 'ready') return only(ready(model, msg));
      if (msg.phase === 'rejected' && (model.phase === 'checking' || model.phase === 'downloading')) {
        return only(idle(model));
      }
      return only(model);
    case 'HeardProgress':
      if (model.phase === 'downloading' && (msg.version === model.version || msg.version === '')) {
        return only({ ...model, progress: { received: msg.received, total: msg.total } });
      }
      return only(model);
    case 'PressedInstall':
      if (model.phase === 'ready' && !model.installing) {
        return [{ ...model, installing: true }, [command('updates/InstallUpdate')]];
      }
      return only(model);
    case 'CompletedInstallUpdate':
      if (msg.status === 'installed') return [{ ...model, installing: false }, [command('updates/RestartApp')]];
      return only(idle(model));
    case 'CompletedConfirmStart':
      return only({ ...model, restored: msg.restored });
    case 'CompletedRestartApp':
      return only(idle(model));
    case 'FailedRestartApp':
      return only(model);
  }
}

export const Updates: Component<Record<string, never>, UpdatesModel, UpdatesMsg> = {
  name: 'Updates',
  init: () => [initialUpdates, [command('updates/ConfirmStart')]],
  update: updateUpdates,
  subscriptions: () => [
    automaticChecks<UpdatesMsg>({ type: 'ElapsedAutomaticCheck' }),
    phaseNotices<UpdatesMsg>((notice) => ({ type: 'HeardPhase', ...notice })),
    progressNotices<UpdatesMsg>((notice) => ({ type: 'HeardProgress', ...notice })),
    connectivity<UpdatesMsg>((online) => ({ type: 'ChangedConnectivity', online })),
  ],
  view(model, { send }) {
    return h(
      'span.status-updates',
      model.phase === 'ready'
        ? [
            h(
              'button.status-ready',
              {
                attrs: { type: 'button' },
                props: { disabled: model.installing },
                on: { click: () => send({ type: 'PressedInstall' }) },
              },
              statusTexts.ready,
            ),
          ]
        : model.phase === 'downloading'
          ? [progressBarView('download', 'status', downloadLabel(model.version), downloadProgressOptions(model.progress))]
          : model.restored !== ''
            ? [h('span.status-restored', { attrs: { title: restoredText(model.restored) } }, restoredText(model.restored))]
            : [],
    );
  },
};
