// The update bridge: the one place where pages talk to the update service.
// `check`, `download` and `install` never fail: a refused invocation or a
// reply that does not decode becomes the command's fallback status. The other
// operations have fallbacks of their own, named with each.

import { serviceKey } from '../runtime/services';
import { invoke, restartApplication } from '../native/page-interface';
import {
  decodeCheckReply,
  decodeDismissReply,
  decodeDownloadReply,
  decodeInstallReply,
  decodeRetryReply,
  decodeStartReply,
  decodeUpdateSettings,
  decodeVersion,
  type CheckReply,
  type DownloadReply,
  type InstallReply,
  type RetryReply,
  type StartReply,
  type UpdateSettingsReply,
} from './replies';

export interface UpdateBridge {
  check(manual: boolean): Promise<CheckReply>;
  download(): Promise<DownloadReply>;
  install(): Promise<InstallReply>;
  /**
   * Tells the native side that this page is up (from the workspace window,
   * the report that an installed version started well) and learns whether
   * this version was put back after a newer one could not start.
   */
  confirmStart(): Promise<StartReply>;
  /** Forgets the notice of a version put back; false when the native side refused. */
  dismissRollbackNotice(): Promise<boolean>;
  /** Lets the next check offer the version that could not start; undefined when refused. */
  retryFailedUpdate(): Promise<RetryReply | undefined>;
  /** Whether update-settings.json lets the application check on its own (it does when refused). */
  updateSettings(): Promise<UpdateSettingsReply>;
  /** The running version; '' when the native side does not say. */
  runningVersion(): Promise<string>;
  /** Restarts the application; rejects with "unavailable" when the request is refused. */
  restart(): Promise<void>;
}

export const UpdateBridgeKey = serviceKey<UpdateBridge>('app/UpdateBridge');

/** The status lines of the update components, keyed by the prompt phase that shows them. */
export const statusTexts = {
  checking: 'Checking for updates\u2026',
  offline: 'You may be offline or the server is temporarily unavailable. Check again later.',
  current: 'You are up to date.',
  downloading: 'A new version is available and is being downloaded.',
  ready: 'Update is ready to be installed',
  rejected: 'This update was not installed.',
} as const;

async function call<R>(
  command: string,
  args: Record<string, unknown>,
  decode: (value: unknown) => R | undefined,
  fallback: R,
): Promise<R> {
  try {
    return decode(await invoke(command, args)) ?? fallback;
  } catch {
    return fallback;
  }
}

export const updateBridge: UpdateBridge = {
  check: (manual) => call('check_for_update', { manual }, decodeCheckReply, { status: 'unavailable' }),
  download: () => call('download_update', {}, decodeDownloadReply, { status: 'failed' }),
  install: () => call('install_update', {}, decodeInstallReply, { status: 'failed' }),
  confirmStart: () => call('confirm_start', {}, decodeStartReply, { status: 'current' }),
  dismissRollbackNotice: () => call('dismiss_rollback_notice', {}, decodeDismissReply, false),
  retryFailedUpdate: () => call<RetryReply | undefined>('retry_failed_update', {}, decodeRetryReply, undefined),
  updateSettings: () => call('read_update_settings', {}, decodeUpdateSettings, { automaticUpdates: true }),
  runningVersion: () => call('app:version', {}, decodeVersion, ''),
  async restart() {
    try {
      await restartApplication();
    } catch {
      throw 'unavailable';
    }
  },
};
