// What the check-for-updates window adds to the shared update model: checking
// again on request, trying a failed version once more, and Escape.
import { describe, expect, it } from 'vitest';
import type { Command } from '../../src/runtime/component';
import { share } from '../../src/pages/update-state/update-state';
import { initialPrompt, updatePrompt, type UpdatePromptModel, type UpdatePromptMsg } from '../../src/pages/updates/UpdatePrompt';

const at = (phase: UpdatePromptModel['phase'], rest: Partial<UpdatePromptModel> = {}): UpdatePromptModel => ({
  ...initialPrompt,
  phase,
  ...rest,
});
const checking = at('checking');
const downloading = at('downloading', { version: '0.3.0', notes: 'Fixes' });
const ready = at('ready', { version: '0.3.0', notes: 'Fixes' });
const failed = at('failed', { version: '0.3.0', failure: { step: 'download', status: 'rejected' } });

const check: Command = { name: 'updatePrompt/CheckForUpdate', args: { manual: true } };
const shareChecking: Command = share('updatePrompt', checking);
const dismissed: Command = { name: 'updatePrompt/Broadcast', args: { event: 'update-notice-dismissed', payload: {} } };
const manual: UpdatePromptMsg = { type: 'RequestedManualCheck' };
const retried = (version: string | null): UpdatePromptMsg => ({ type: 'CompletedRetryFailed', version });

type Row = [name: string, before: UpdatePromptModel, msg: UpdatePromptMsg, after: UpdatePromptModel, commands: Command[]];

const rows: Row[] = [
  ...(['idle', 'current', 'offline', 'unavailable'] as const).map((phase): Row => [
    `checking again from ${phase}`,
    at(phase),
    manual,
    checking,
    [check, shareChecking],
  ]),
  ['checking again after a failure forgets it', failed, manual, checking, [check, shareChecking]],
  ['checking again while checking changes nothing', checking, manual, checking, []],
  ['checking again while downloading changes nothing', downloading, manual, downloading, []],
  ['checking again while ready changes nothing', ready, manual, ready, []],
  ['checking again while installing changes nothing', { ...ready, installing: true }, manual, { ...ready, installing: true }, []],

  ['trying the failed version again asks the native side', at('current', { restored: '0.3.0' }), { type: 'PressedRetryFailed' }, at('current', { restored: '0.3.0' }), [{ name: 'updatePrompt/RetryFailed' }]],
  ['once it is cleared: the notice goes everywhere and a check goes out', at('current', { restored: '0.3.0' }), retried('0.3.0'), checking, [check, shareChecking, dismissed]],
  ['cleared while a check runs: that check will offer it', at('checking', { restored: '0.3.0' }), retried('0.3.0'), checking, [dismissed]],
  ['a refused retry keeps the notice', at('current', { restored: '0.3.0' }), retried(null), at('current', { restored: '0.3.0' }), []],

  ['automatic checks turned off are said so', checking, { type: 'LearnedSettings', automatic: false }, { ...checking, automatic: false }, []],
  ['Escape closes the window', downloading, { type: 'PressedEscape' }, downloading, [{ name: 'updatePrompt/CloseWindow' }]],
];

describe('UpdatePrompt transitions', () => {
  it.each(rows)('%s', (_name, before, msg, after, commands) => {
    expect(updatePrompt(before, msg)).toEqual([after, commands]);
  });
});
