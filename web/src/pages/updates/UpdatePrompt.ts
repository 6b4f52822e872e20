// The check-for-updates window: checks at once, downloads an available
// update, shows one status line and the release notes, and offers the install
// button when the update is ready. While it downloads, a progress bar shows
// how far it is. A repeated menu selection re-checks from a final result;
// Escape closes the window. A version that was put back after a newer one
// could not start says so above the status line.

import { h } from 'snabbdom';
import type { PhaseNotice } from '../../bridge/phase-notice';
import type { ProgressNotice } from '../../bridge/progress-notice';
import { restoredText, statusTexts } from '../../bridge/update-bridge';
import type { UpdateCommandMsg } from '../../bridge/update-commands';
import { manualCheckRequests, phaseNotices, progressNotices } from '../../bridge/update-events';
import { keyboardShortcuts } from '../../bindings/keyboard-shortcuts';
import { command, only, type Component, type Step } from '../../runtime/component';
import { downloadLabel, downloadProgressOptions, progressBarView, type DownloadProgress } from '../progress-bar';

export const UPDATE_PROMPT_TITLE = 'Check for Updates';

export type PromptPhase = 'checking' | 'offline' | 'current' | 'downloading' | 'ready' | 'rejected';

export interface UpdatePromptModel {
  readonly phase: PromptPhase;
  readonly version: string;
  readonly notes: string;
  readonly installing: boolean;
  /** While downloading: the last progress heard, null before the first. */
  readonly progress: DownloadProgress | null;
  /** The version that could not start, when this one was put back; '' otherwise. */
  readonly restored: string;
}

export type UpdatePromptMsg =
  | { type: 'RequestedManualCheck' }
  | ({ type: 'HeardPhase' } & PhaseNotice)
  | ({ type: 'HeardProgress' } & ProgressNotice)
  | { type: 'PressedInstall' }
  | { type: 'PressedEscape' }
  | UpdateCommandMsg;

export const resetPrompt: UpdatePromptModel = {
  phase: 'checking',
  version: '',
  notes: '',
  installing: false,
  progress: null,
  restored: '',
};

const check = command('updatePrompt/CheckForUpdate', { manual: true });

const ready = (model: UpdatePromptModel, release: { version: string; notes: string }): UpdatePromptModel => ({
  phase: 'ready',
  version: release.version,
  notes: release.notes,
  installing: false,
  progress: null,
  restored: model.restored,
});

/** A final phase without a release: version and notes cleared, not installing. */
const settled = (model: UpdatePromptModel, phase: 'offline' | 'current' | 'rejected'): UpdatePromptModel => ({
  phase,
  version: '',
  notes: '',
  installing: false,
  progress: null,
  restored: model.restored,
});

type Completed<T extends UpdateCommandMsg['type']> = Extract<UpdateCommandMsg, { type: T }>;

function afterCheck(model: UpdatePromptModel, msg: Completed<'CompletedCheckForUpdate'>): Step<UpdatePromptModel> {
  if (msg.status === 'ready') return only(ready(model, msg));
  if (msg.status === 'available') {
    return [
      { ...model, phase: 'downloading', version: msg.version, notes: msg.notes, progress: null },
      [command('updatePrompt/DownloadUpdate')],
    ];
  }
  return only({ ...model, phase: msg.status === 'upToDate' ? 'current' : 'offline', version: '', notes: '', progress: null });
}

function afterDownload(model: UpdatePromptModel, msg: Completed<'CompletedDownloadUpdate'>): Step<UpdatePromptModel> {
  if (msg.status === 'ready') return only(ready(model, msg));
  return only({ ...model, phase: msg.status === 'offline' ? 'offline' : 'rejected', version: '', notes: '', progress: null });
}

export function updatePrompt(model: UpdatePromptModel, msg: UpdatePromptMsg): Step<UpdatePromptModel> {
  switch (msg.type) {
    case 'RequestedManualCheck':
      if (model.phase === 'current' || model.phase === 'offline' || model.phase === 'rejected') {
        return [{ ...resetPrompt, restored: model.restored }, [check]];
      }
      return only(model);
    case 'CompletedCheckForUpdate':
      return model.phase === 'ready' ? only(model) : afterCheck(model, msg);
    case 'CompletedDownloadUpdate':
      return model.phase === 'ready' ? only(model) : afterDownload(model, msg);
    case 'HeardPhase':
      if (msg.phase === 'ready') return only(ready(model, msg));
      if (msg.phase === 'rejected' && model.phase === 'downloading') {
        return only({ ...model, phase: 'rejected', version: '', notes: '', progress: null });
      }
      return only(model);
    case 'HeardProgress':
      if (model.phase === 'downloading' && (msg.version === model.version || msg.version === '')) {
        return only({ ...model, progress: { received: msg.received, total: msg.total } });
      }
      return only(model);
    case 'PressedInstall':
      if (model.phase === 'ready' && !model.installing) {
        return [{ ...model, installing: true }, [command('updatePrompt/InstallUpdate')]];
      }
      return only(model);
    case 'CompletedInstallUpdate':
      if (msg.status === 'installed') return [{ ...model, installing: false }, [command('updatePrompt/RestartApp')]];
      return only(settled(model, msg.status === 'offline' ? 'offline' : 'rejected'));
    case 'CompletedConfirmStart':
      return only({ ...model, restored: msg.restored });
    case 'CompletedRestartApp':
    case 'FailedRestartApp':
      return only(model);
    case 'PressedEscape':
      return [model, [command('updatePrompt/CloseWindow')]];
  }
}

export const UpdatePrompt: Component<Record<string, never>, UpdatePromptModel, UpdatePromptMsg> = {
  name: 'UpdatePrompt',
  init: () => [resetPrompt, [check, command('updatePrompt/ConfirmStart')]],
  update: updatePrompt,
  head: () => ({ title: UPDATE_PROMPT_TITLE }),
  subscriptions: () => [
    keyboardShortcuts<UpdatePromptMsg>('escape', [{ key: 'Escape', message: { type: 'PressedEscape' } }]),
    manualCheckRequests<UpdatePromptMsg>({ type: 'RequestedManualCheck' }),
    phaseNotices<UpdatePromptMsg>((notice) => ({ type: 'HeardPhase', ...notice })),
    progressNotices<UpdatePromptMsg>((notice) => ({ type: 'HeardProgress', ...notice })),
  ],
  view(model, { send }) {
    const line =
      model.phase === 'ready'
        ? h(
            'button',
            {
              attrs: { type: 'button' },
              props: { disabled: model.installing },
              on: { click: () => send({ type: 'PressedInstall' }) },
            },
            statusTexts.ready,
          )
        : h('p.update-copy', statusTexts[model.phase]);
    return h('main.update-prompt', { attrs: { 'aria-label': UPDATE_PROMPT_TITLE } }, [
      model.restored === '' ? null : h('p.update-restored', restoredText(model.restored)),
      line,
      model.phase === 'downloading'
        ? progressBarView('download', 'update', downloadLabel(model.version), downloadProgressOptions(model.progress))
        : null,
      model.notes === '' ? null : h('p.update-notes', model.notes),
    ]);
  },
};
