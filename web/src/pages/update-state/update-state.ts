// The one model of the update that both views show, the status bar's
// indicator and the check-for-updates window, and the transitions they share.
// Each window runs its own copy; they stay in step through the native events
// ("update-phase", "update-progress") and through what each window shares of
// its own checks, downloads and installations ("update-state"). A window that
// follows another's check or download shows it as its own; it asks the native
// side for a followed download's outcome by a download of its own, which waits
// for the running one and then answers from what it left (no second transfer).

import type { PhaseNotice } from '../../bridge/phase-notice';
import type { ProgressNotice } from '../../bridge/progress-notice';
import type { Failure, SharedPhase, SharedState } from '../../bridge/shared-state';
import type { UpdateCommandMsg } from '../../bridge/update-commands';
import { command, type Command, type Step } from '../../runtime/component';
import type { DownloadProgress } from '../progress-bar';

export type UpdatePhase = SharedPhase;

export interface UpdateState {
  readonly phase: UpdatePhase;
  /** Whose check or download `phase` shows: this window's own, or another window's. */
  readonly source: 'self' | 'other';
  readonly version: string;
  readonly notes: string;
  readonly installing: boolean;
  /** While downloading: the last progress heard, null before the first. */
  readonly progress: DownloadProgress | null;
  /** In phase "failed": the step that failed and how. */
  readonly failure: Failure | null;
  /** The version that could not start, when the running one was put back; '' otherwise. */
  readonly restored: string;
  /** The running version; '' until the native side has said. */
  readonly running: string;
}

export type UpdateMsg =
  | ({ type: 'HeardPhase' } & PhaseNotice)
  | ({ type: 'HeardProgress' } & ProgressNotice)
  | { type: 'HeardState'; state: SharedState }
  | { type: 'HeardStateQuery' }
  | { type: 'HeardNoticeDismissed' }
  | { type: 'PressedInstall' }
  | { type: 'PressedDismissNotice' }
  | UpdateCommandMsg;

/** The release-related part of the model when no release is known. */
const noRelease = {
  source: 'self',
  version: '',
  notes: '',
  installing: false,
  progress: null,
  failure: null,
} as const;

export const initialUpdateState: UpdateState = { phase: 'idle', ...noRelease, restored: '', running: '' };

/** Phases in which nothing runs: a new check may start. */
export function isSettled(state: UpdateState): boolean {
  return !['checking', 'downloading', 'ready'].includes(state.phase) && !state.installing;
}

/** The release-related part of the model set afresh; the rollback notice and running version kept. */
function entered<S extends UpdateState>(
  model: S,
  phase: UpdatePhase,
  changes: Partial<Pick<UpdateState, 'source' | 'version' | 'notes' | 'installing' | 'progress' | 'failure'>> = {},
): S {
  return { ...model, phase, ...noRelease, ...changes };
}

const sharedPart = (state: UpdateState): Record<string, unknown> => ({
  phase: state.phase,
  version: state.version,
  notes: state.notes,
  installing: state.installing,
  progress: state.progress,
  failure: state.failure,
});

/** Tells the other windows what this one shows. */
export function share(scope: string, state: UpdateState): Command {
  return command(`${scope}/Broadcast`, { event: 'update-state', payload: sharedPart(state) });
}

/** This window's own check, shown as "checking" and shared. */
export function startCheck<S extends UpdateState>(model: S, scope: string, manual: boolean): Step<S> {
  const next = entered(model, 'checking');
  return [next, [command(`${scope}/CheckForUpdate`, { manual }), share(scope, next)]];
}

/** A step that changes the model and tells the other windows. */
function shared<S extends UpdateState>(scope: string, next: S, commands: readonly Command[] = []): Step<S> {
  return [next, [...commands, share(scope, next)]];
}

const failed = <S extends UpdateState>(model: S, step: Failure['step'], status: Failure['status']): S =>
  entered(model, 'failed', { version: model.version, failure: { step, status } });

/** Shows another window's download; `join` also asks for its outcome (see the top of this file). */
function followDownload<S extends UpdateState>(
  model: S,
  scope: string,
  release: { version: string; notes: string; progress: DownloadProgress | null },
): Step<S> {
  // A check of this window's own is still waiting for its turn and will answer for it.
  const join = !(model.phase === 'checking' && model.source === 'self');
  const next = entered(model, 'downloading', { source: 'other', ...release });
  return [next, join ? [command(`${scope}/DownloadUpdate`)] : []];
}

function afterCheck<S extends UpdateState>(
  model: S,
  scope: string,
  msg: Extract<UpdateCommandMsg, { type: 'CompletedCheckForUpdate' }>,
): Step<S> {
  // The reply counts while this window's check is what it shows, or while it
  // follows another window's download: a check that waited for its turn
  // answers once that download is over.
  const own = model.phase === 'checking' && model.source === 'self';
  const waited = model.phase === 'downloading' && model.source === 'other';
  if (!own && !waited) return [model, []];
  switch (msg.status) {
    case 'ready':
      return shared(scope, entered(model, 'ready', { version: msg.version, notes: msg.notes }));
    case 'available': {
      const next = entered(model, 'downloading', { version: msg.version, notes: msg.notes });
      return shared(scope, next, [command(`${scope}/DownloadUpdate`)]);
    }
    case 'upToDate':
      return shared(scope, entered(model, 'current'));
    case 'offline':
    case 'unavailable':
      return shared(scope, entered(model, msg.status));
  }
}

function afterDownload<S extends UpdateState>(
  model: S,
  scope: string,
  msg: Extract<UpdateCommandMsg, { type: 'CompletedDownloadUpdate' }>,
): Step<S> {
  if (model.phase !== 'downloading') return [model, []];
  if (msg.status === 'ready') return shared(scope, entered(model, 'ready', { version: msg.version, notes: msg.notes }));
  return shared(scope, failed(model, 'download', msg.status));
}

/** What another window shares, taken over where it tells more than this window knows. */
function heardState<S extends UpdateState>(model: S, scope: string, state: SharedState): Step<S> {
  const followingCheck = model.phase === 'checking' && model.source === 'other';
  const followingDownload = model.phase === 'downloading' && model.source === 'other';
  switch (state.phase) {
    case 'checking':
      if (!isSettled(model)) return [model, []];
      return [entered(model, 'checking', { source: 'other' }), [command(`${scope}/ForgetPeerCheck`)]];
    case 'idle':
    case 'current':
    case 'offline':
    case 'unavailable':
      return followingCheck ? [entered(model, state.phase), []] : [model, []];
    case 'downloading':
      if (isSettled(model) || model.phase === 'checking') {
        return followDownload(model, scope, { version: state.version, notes: state.notes, progress: state.progress });
      }
      if (model.phase === 'downloading' && model.version === state.version && model.notes === '') {
        return [{ ...model, notes: state.notes, progress: model.progress ?? state.progress }, []];
      }
      return [model, []];
    case 'ready':
      // A window that installs says so; a late "ready" never re-enables this window's own install button.
      return [
        entered(model, 'ready', {
          version: state.version,
          notes: state.notes,
          installing: state.installing || (model.phase === 'ready' && model.installing),
        }),
        [],
      ];
    case 'failed':
      // A failed installation has used the staged update up; a failed
      // download ends the one this window follows.
      if (followingDownload || (state.failure?.step === 'install' && model.phase === 'ready')) {
        return [entered(model, 'failed', { version: state.version, failure: state.failure }), []];
      }
      return [model, []];
  }
}

/** The transitions both views share; `scope` names their commands ("updates", "updatePrompt"). */
export function stepUpdate<S extends UpdateState>(model: S, msg: UpdateMsg, scope: string): Step<S> {
  switch (msg.type) {
    case 'CompletedCheckForUpdate':
      return afterCheck(model, scope, msg);
    case 'CompletedDownloadUpdate':
      return afterDownload(model, scope, msg);
    case 'HeardPhase':
      if (msg.phase === 'ready') return [entered(model, 'ready', { version: msg.version, notes: msg.notes }), []];
      // While checking, the check's own reply decides.
      if (msg.phase === 'rejected' && model.phase === 'downloading') return [failed(model, 'download', 'rejected'), []];
      return [model, []];
    case 'HeardProgress': {
      const progress = { received: msg.received, total: msg.total };
      if (model.phase === 'downloading') {
        const same = msg.version === '' || model.version === '' || msg.version === model.version;
        return [same ? { ...model, progress, version: model.version || msg.version } : model, []];
      }
      if (isSettled(model) || model.phase === 'checking') {
        return followDownload(model, scope, { version: msg.version, notes: '', progress });
      }
      return [model, []];
    }
    case 'HeardState':
      return heardState(model, scope, msg.state);
    case 'HeardStateQuery':
      return isSettled(model) && model.phase !== 'failed' ? [model, []] : [model, [share(scope, model)]];
    case 'ForgotPeerCheck':
      return model.phase === 'checking' && model.source === 'other' ? [entered(model, 'idle'), []] : [model, []];
    case 'PressedInstall':
      if (model.phase !== 'ready' || model.installing) return [model, []];
      return shared(scope, { ...model, installing: true }, [command(`${scope}/InstallUpdate`)]);
    case 'CompletedInstallUpdate':
      // Installed: it stays "installing" until the application restarts.
      if (msg.status === 'installed') return [model, [command(`${scope}/RestartApp`)]];
      return shared(scope, failed(model, 'install', msg.status));
    case 'CompletedRestartApp':
      return [model, []];
    case 'FailedRestartApp':
      // The install button is enabled again; pressing it installs once more.
      return [{ ...model, installing: false }, []];
    case 'CompletedConfirmStart':
      return [{ ...model, restored: msg.restored }, []];
    case 'LearnedRunningVersion':
      return [{ ...model, running: msg.version }, []];
    case 'PressedDismissNotice':
      return [model, [command(`${scope}/DismissNotice`)]];
    case 'CompletedDismissNotice':
      if (!msg.dismissed) return [model, []];
      return [{ ...model, restored: '' }, [command(`${scope}/Broadcast`, { event: 'update-notice-dismissed', payload: {} })]];
    case 'HeardNoticeDismissed':
      return [{ ...model, restored: '' }, []];
    case 'CompletedRetryFailed':
    case 'LearnedSettings':
      // The views decide what these lead to.
      return [model, []];
  }
}
