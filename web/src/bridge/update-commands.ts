// The handlers of the update commands that the update indicator and the
// check-for-updates prompt share, under each component's own scope
// ("updates/CheckForUpdate", "updatePrompt/CheckForUpdate", ...). A run that
// fails anyway counts as the bridge's fallback.

import { defineCommand, type CommandHandler } from '../runtime/commands';
import { releaseOf, type CheckReply, type DownloadReply, type InstallReply } from './replies';
import { UpdateBridgeKey } from './update-bridge';

export type UpdateCommandMsg =
  | { type: 'CompletedCheckForUpdate'; status: CheckReply['status']; version: string; notes: string }
  | { type: 'CompletedDownloadUpdate'; status: DownloadReply['status']; version: string; notes: string }
  | { type: 'CompletedInstallUpdate'; status: InstallReply['status'] }
  | { type: 'CompletedConfirmStart'; restored: string }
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
