// The handlers of the update commands that the update indicator and the
// check-for-updates prompt share, under each component's own scope
// ("updates/CheckForUpdate", "updatePrompt/CheckForUpdate", ...). A run that
// fails anyway counts as the bridge's fallback.

import { defineCommand, delay, type CommandHandler } from '../runtime/commands';
import { releaseOf, type CheckReply, type DownloadReply, type InstallReply } from './replies';
import { UpdateBridgeKey } from './update-bridge';
import { broadcast } from './update-events';

export type UpdateCommandMsg =
  | { type: 'CompletedCheckForUpdate'; status: CheckReply['status']; version: string; notes: string }
  | { type: 'CompletedDownloadUpdate'; status: DownloadReply['status']; version: string; notes: string }
  | { type: 'CompletedInstallUpdate'; status: InstallReply['status'] }
  | { type: 'CompletedConfirmStart'; restored: string }
  | { type: 'CompletedDismissNotice'; dismissed: boolean }
  | { type: 'CompletedRetryFailed'; version: string | null }
  | { type: 'LearnedSettings'; automatic: boolean }
  | { type: 'LearnedRunningVersion'; version: string }
  | { type: 'ForgotPeerCheck' }
  | { type: 'CompletedRestartApp' }
  | { type: 'FailedRestartApp' };

const checked = (reply: CheckReply): UpdateCommandMsg => ({
  type: 'CompletedCheckForUpdate',
  status: reply.status,
  ...releaseOf(reply),
});

const downloaded = (reply: DownloadReply): UpdateCommandMsg => ({
  type: 'CompletedDownloadUpdate',
  status: reply.status,
  ...releaseOf(reply),
});

const installed = (reply: InstallReply): UpdateCommandMsg => ({ type: 'CompletedInstallUpdate', status: reply.status });

/**
 * How long a window shows another window's check before it stops waiting for
 * the result: a check ends within 8 s, so only a window closed while its check
 * ran leaves one unanswered.
 */
export const PEER_CHECK_MS = 30_000;

export function updateCommands(scope: string): Record<string, CommandHandler<any, UpdateCommandMsg>> {
  return {
    [`${scope}/CheckForUpdate`]: defineCommand<{ manual: boolean }, UpdateCommandMsg>({
      mode: 'switch',
      run: async ({ manual }, { services }) => checked(await services.get(UpdateBridgeKey).check(manual)),
      fail: () => checked({ status: 'unavailable' }),
    }),
    [`${scope}/DownloadUpdate`]: defineCommand<void, UpdateCommandMsg>({
      mode: 'switch',
      run: async (_args, { services }) => downloaded(await services.get(UpdateBridgeKey).download()),
      fail: () => downloaded({ status: 'failed' }),
    }),
    [`${scope}/InstallUpdate`]: defineCommand<void, UpdateCommandMsg>({
      mode: 'concurrent',
      run: async (_args, { services }) => installed(await services.get(UpdateBridgeKey).install()),
      fail: () => installed({ status: 'failed' }),
    }),
    [`${scope}/ConfirmStart`]: defineCommand<void, UpdateCommandMsg>({
      mode: 'concurrent',
      run: async (_args, { services }) => {
        const reply = await services.get(UpdateBridgeKey).confirmStart();
        return { type: 'CompletedConfirmStart', restored: reply.status === 'restored' ? reply.failedVersion : '' };
      },
      fail: () => ({ type: 'CompletedConfirmStart', restored: '' }),
    }),
    [`${scope}/DismissNotice`]: defineCommand<void, UpdateCommandMsg>({
      mode: 'switch',
      run: async (_args, { services }) => ({
        type: 'CompletedDismissNotice',
        dismissed: await services.get(UpdateBridgeKey).dismissRollbackNotice(),
      }),
      fail: () => ({ type: 'CompletedDismissNotice', dismissed: false }),
    }),
    [`${scope}/RetryFailed`]: defineCommand<void, UpdateCommandMsg>({
      mode: 'switch',
      run: async (_args, { services }) => {
        const reply = await services.get(UpdateBridgeKey).retryFailedUpdate();
        return { type: 'CompletedRetryFailed', version: reply?.version ?? null };
      },
      fail: () => ({ type: 'CompletedRetryFailed', version: null }),
    }),
    [`${scope}/ReadSettings`]: defineCommand<void, UpdateCommandMsg>({
      mode: 'switch',
      run: async (_args, { services }) => ({
        type: 'LearnedSettings',
        automatic: (await services.get(UpdateBridgeKey).updateSettings()).automaticUpdates,
      }),
      fail: () => ({ type: 'LearnedSettings', automatic: true }),
    }),
    [`${scope}/RunningVersion`]: defineCommand<void, UpdateCommandMsg>({
      mode: 'concurrent',
      run: async (_args, { services }) => ({
        type: 'LearnedRunningVersion',
        version: await services.get(UpdateBridgeKey).runningVersion(),
      }),
    }),
    [`${scope}/ForgetPeerCheck`]: defineCommand<void, UpdateCommandMsg>({
      mode: 'switch',
      async run(_args, { signal }) {
        await delay(PEER_CHECK_MS, signal);
        return { type: 'ForgotPeerCheck' };
      },
    }),
    [`${scope}/Broadcast`]: broadcast,
    [`${scope}/RestartApp`]: defineCommand<void, UpdateCommandMsg>({
      mode: 'concurrent',
      run: async (_args, { services }) => {
        await services.get(UpdateBridgeKey).restart();
        return { type: 'CompletedRestartApp' };
      },
      fail: () => ({ type: 'FailedRestartApp' }),
    }),
  };
}
