import { describe, expect, it } from 'vitest';
import type { Command } from '../../src/runtime/component';
import {
  resetPrompt,
  updatePrompt,
  type UpdatePromptModel,
  type UpdatePromptMsg,
} from '../../src/pages/updates/UpdatePrompt';

const at = (phase: UpdatePromptModel['phase'], rest: Partial<UpdatePromptModel> = {}): UpdatePromptModel => ({
  ...resetPrompt,
  phase,
  ...rest,
});
const checking = resetPrompt;
const downloading = at('downloading', { version: '0.3.0', notes: 'Fixes' });
const ready = at('ready', { version: '0.3.0', notes: 'Fixes' });
const installing = { ...ready, installing: true };
const current = at('current');
const offline = at('offline');
const rejected = at('rejected');

const check: Command = { name: 'updatePrompt/CheckForUpdate', args: { manual: true } };
const download: Command = { name: 'updatePrompt/DownloadUpdate' };
const install: Command = { name: 'updatePrompt/InstallUpdate' };
const restart: Command = { name: 'updatePrompt/RestartApp' };
const close: Command = { name: 'updatePrompt/CloseWindow' };

const checked = (status: string, version = '', notes = ''): UpdatePromptMsg =>
  ({ type: 'CompletedCheckForUpdate', status, version, notes }) as UpdatePromptMsg;
const downloaded = (status: string, version = '', notes = ''): UpdatePromptMsg =>
  ({ type: 'CompletedDownloadUpdate', status, version, notes }) as UpdatePromptMsg;
const heard = (phase: string, version = '', notes = ''): UpdatePromptMsg => ({ type: 'HeardPhase', phase, version, notes });
const installed = (status: string): UpdatePromptMsg => ({ type: 'CompletedInstallUpdate', status }) as UpdatePromptMsg;
const manual: UpdatePromptMsg = { type: 'RequestedManualCheck' };

type Row = [name: string, before: UpdatePromptModel, msg: UpdatePromptMsg, after: UpdatePromptModel, commands: Command[]];

const rows: Row[] = [
  ['menu again from current re-checks', current, manual, checking, [check]],
  ['menu again from offline re-checks', offline, manual, checking, [check]],
  ['menu again from rejected re-checks', rejected, manual, checking, [check]],
  ['menu again while checking changes nothing', checking, manual, checking, []],
  ['menu again while downloading changes nothing', downloading, manual, downloading, []],
  ['menu again while ready changes nothing', ready, manual, ready, []],

  ['check "ready"', checking, checked('ready', '0.3.0', 'Fixes'), ready, []],
  ['check "available" downloads', checking, checked('available', '0.3.0', 'Fixes'), downloading, [download]],
  ['check "upToDate"', checking, checked('upToDate'), current, []],
  ['check "offline"', checking, checked('offline'), offline, []],
  ['check "unavailable" shows the offline line', checking, checked('unavailable'), offline, []],
  ['a check never overwrites ready', ready, checked('upToDate'), ready, []],
  ['a check never overwrites installing', installing, checked('available', '0.4.0', 'x'), installing, []],

  ['download "ready"', downloading, downloaded('ready', '0.3.0', 'Fixes'), ready, []],
  ['download "offline"', downloading, downloaded('offline'), offline, []],
  ['download "rejected"', downloading, downloaded('rejected'), rejected, []],
  ['download "failed"', downloading, downloaded('failed'), rejected, []],
  ['a download never overwrites ready', ready, downloaded('failed'), ready, []],
  ['a ready download never overwrites installing', installing, downloaded('ready', '0.4.0', 'x'), installing, []],

  ['"ready" heard while current', current, heard('ready', '0.3.0', 'Fixes'), ready, []],
  ['"ready" heard while offline', offline, heard('ready', '0.3.0', 'Fixes'), ready, []],
  ['"ready" heard while checking', checking, heard('ready', '0.3.0', 'Fixes'), ready, []],
  ['"ready" heard while installing clears installing', installing, heard('ready', '0.3.1', 'Other'), at('ready', { version: '0.3.1', notes: 'Other' }), []],
  ['"rejected" heard while downloading', downloading, heard('rejected'), rejected, []],
  ['"rejected" heard while checking is ignored', checking, heard('rejected'), checking, []],
  ['"rejected" heard while ready is ignored', ready, heard('rejected'), ready, []],
  ['another phase is ignored', downloading, heard('downloading'), downloading, []],

  ['install pressed while ready', ready, { type: 'PressedInstall' }, installing, [install]],
  ['install pressed again while installing', installing, { type: 'PressedInstall' }, installing, []],
  ['install pressed while downloading', downloading, { type: 'PressedInstall' }, downloading, []],

  ['install "installed" restarts', installing, installed('installed'), ready, [restart]],
  ['install "offline"', installing, installed('offline'), offline, []],
  ['install "rejected"', installing, installed('rejected'), rejected, []],
  ['install "failed"', installing, installed('failed'), rejected, []],

  ['restart done changes nothing', ready, { type: 'CompletedRestartApp' }, ready, []],
  ['restart failed keeps the enabled button', ready, { type: 'FailedRestartApp' }, ready, []],
  ['Escape closes the window', downloading, { type: 'PressedEscape' }, downloading, [close]],
];

describe('UpdatePrompt transitions', () => {
  it.each(rows)('%s', (_name, before, msg, after, commands) => {
    expect(updatePrompt(before, msg)).toEqual([after, commands]);
  });
});
