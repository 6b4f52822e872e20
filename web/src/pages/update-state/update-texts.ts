// What the two update views say about the one update model, beyond the six
// status texts of the bridge: the running version, the restart that finishes
// an installation, which version a failure is about, and the notice of a
// version that was put back.

import type { Failure } from '../../bridge/shared-state';
import { statusTexts } from '../../bridge/update-bridge';
import type { UpdateState } from './update-state';

export const updateTexts = {
  unavailable: 'The update server did not send a usable answer. Check again later.',
  restarts: 'Installing restarts Korvel Workspace to finish.',
  checkAgain: 'Check again',
  dismiss: 'Dismiss',
  automaticOff: 'Automatic checks are turned off. Korvel Workspace checks only when you ask.',
  notes: 'Release notes',
} as const;

export const runningText = (version: string): string => `You are running version ${version}.`;

export const installingText = (version: string): string =>
  version === '' ? 'Installing the update. Korvel Workspace restarts to finish.' : `Installing version ${version}. Korvel Workspace restarts to finish.`;

/** The line that a version put back after `version` could not start shows. */
export const restoredText = (version: string): string =>
  `Version ${version} could not start. Korvel Workspace went back to the version you had.`;

export const retryText = (version: string): string => `Try version ${version} again`;

/** The failure line, naming the version it is about. */
export function failureText(failure: Failure, version: string): string {
  const subject = version === '' ? 'The update' : `Version ${version}`;
  const step = failure.step === 'download' ? 'downloaded' : 'installed';
  switch (failure.status) {
    case 'rejected':
      return `${subject} did not pass the signature check. ${statusTexts.rejected}`;
    case 'failed':
      return `${subject} could not be ${step}. ${statusTexts.rejected}`;
    case 'offline':
      return `${subject} could not be ${step}. ${statusTexts.offline}`;
  }
}

/** The status line of the check-for-updates window for every phase but "ready", which shows the install button. */
export function statusLine(state: UpdateState): string {
  switch (state.phase) {
    case 'idle':
      return '';
    case 'checking':
    case 'current':
    case 'offline':
    case 'downloading':
      return statusTexts[state.phase];
    case 'unavailable':
      return updateTexts.unavailable;
    case 'ready':
      return state.installing ? installingText(state.version) : updateTexts.restarts;
    case 'failed':
      return failureText(state.failure ?? { step: 'download', status: 'failed' }, state.version);
  }
}
