// The transitions that the status bar's indicator and the check-for-updates
// window share, on the one update model, with "s" as the command scope.
import { describe, expect, it } from 'vitest';
import type { SharedState } from '../../src/bridge/shared-state';
import type { Command } from '../../src/runtime/component';
import {
  initialUpdateState,
  share as shareOf,
  stepUpdate,
  type UpdateMsg,
  type UpdateState,
} from '../../src/pages/update-state/update-state';

const at = (phase: UpdateState['phase'], rest: Partial<UpdateState> = {}): UpdateState => ({
  ...initialUpdateState,
  running: '0.2.0',
  restored: '0.2.5',
  phase,
  ...rest,
});
const release = { version: '0.3.0', notes: 'Fixes' };
const idle = at('idle');
const checking = at('checking');
const followingCheck = at('checking', { source: 'other' });
const downloading = at('downloading', release);
const followingDownload = at('downloading', { ...release, source: 'other' });
const ready = at('ready', release);
const installing = at('ready', { ...release, installing: true });
const failedDownload = (status: 'rejected' | 'failed' | 'offline'): UpdateState =>
  at('failed', { version: '0.3.0', failure: { step: 'download', status } });

const share = (state: UpdateState): Command => shareOf('s', state);
const download: Command = { name: 's/DownloadUpdate' };

const checked = (status: string, version = '', notes = ''): UpdateMsg =>
  ({ type: 'CompletedCheckForUpdate', status, version, notes }) as UpdateMsg;
const downloaded = (status: string, version = '', notes = ''): UpdateMsg =>
  ({ type: 'CompletedDownloadUpdate', status, version, notes }) as UpdateMsg;
const heard = (phase: string, version = '', notes = ''): UpdateMsg => ({ type: 'HeardPhase', phase, version, notes });
const progress = (version: string, received: number, total: number | null): UpdateMsg => ({
  type: 'HeardProgress',
  version,
  received,
  total,
});
const other = (state: Partial<SharedState> & Pick<SharedState, 'phase'>): UpdateMsg => ({
  type: 'HeardState',
  state: { from: 'other', version: '', notes: '', installing: false, progress: null, failure: null, ...state },
});
const installed = (status: string): UpdateMsg => ({ type: 'CompletedInstallUpdate', status }) as UpdateMsg;

type Row = [name: string, before: UpdateState, msg: UpdateMsg, after: UpdateState, commands: Command[]];

const readyAfterCheck = at('ready', release);
const downloadingAfterCheck = at('downloading', release);
const current = at('current');
const unavailable = at('unavailable');

const rows: Row[] = [
  // This window's own check and download; every outcome is shared.
  ['check "ready"', checking, checked('ready', '0.3.0', 'Fixes'), readyAfterCheck, [share(readyAfterCheck)]],
  ['check "available" downloads', checking, checked('available', '0.3.0', 'Fixes'), downloadingAfterCheck, [download, share(downloadingAfterCheck)]],
  ['check "upToDate"', checking, checked('upToDate'), current, [share(current)]],
  ['check "unavailable" is not "offline"', checking, checked('unavailable'), unavailable, [share(unavailable)]],
  ['a check that waited for a followed download decides', followingDownload, checked('upToDate'), current, [share(current)]],
  ['a check never overwrites ready', installing, checked('available', '0.4.0', 'x'), installing, []],
  ['a check reply while idle is stale', idle, checked('available', '0.4.0', 'x'), idle, []],
  ['download "ready"', downloading, downloaded('ready', '0.3.0', 'Fixes'), ready, [share(ready)]],
  ...(['rejected', 'failed', 'offline'] as const).map((status): Row => [
    `download "${status}" fails, naming the version`,
    downloading,
    downloaded(status),
    failedDownload(status),
    [share(failedDownload(status))],
  ]),
  ['a download never overwrites ready', ready, downloaded('failed'), ready, []],
  ['a followed download\'s outcome arrives by its own', failedDownload('offline'), downloaded('failed'), failedDownload('offline'), []],

  // The native events.
  ['"ready" heard while installing re-enables the button', installing, heard('ready', '0.3.0', 'Fixes'), ready, []],
  ['"ready" heard while up to date', current, heard('ready', '0.3.0', 'Fixes'), ready, []],
  ['"rejected" heard while downloading', downloading, heard('rejected'), failedDownload('rejected'), []],
  ['"rejected" heard while checking: the reply decides', checking, heard('rejected'), checking, []],
  ['"rejected" heard while ready is ignored', ready, heard('rejected'), ready, []],
  ['"ready" of another version heard while downloading', downloading, heard('ready', '0.3.1', 'Other'), at('ready', { version: '0.3.1', notes: 'Other' }), []],
  ['another phase is ignored', downloading, heard('downloading', '0.3.0'), downloading, []],
  ['progress of the download shown', downloading, progress('0.3.0', 5, 10), { ...downloading, progress: { received: 5, total: 10 } }, []],
  ['progress of another version is not', downloading, progress('0.4.0', 5, 10), downloading, []],
  [
    'progress heard while idle follows that download and asks for its outcome',
    idle,
    progress('0.3.0', 5, null),
    at('downloading', { source: 'other', version: '0.3.0', progress: { received: 5, total: null } }),
    [download],
  ],
  [
    'progress heard while its own check waits: the check answers for it',
    checking,
    progress('0.3.0', 5, 10),
    at('downloading', { source: 'other', version: '0.3.0', progress: { received: 5, total: 10 } }),
    [],
  ],
  ['progress heard while ready is late', ready, progress('0.3.0', 10, 10), ready, []],

  // What the other windows share.
  ['another window\'s check is shown', current, other({ phase: 'checking' }), followingCheck, [{ name: 's/ForgetPeerCheck' }]],
  ['another window\'s check while this one checks', checking, other({ phase: 'checking' }), checking, []],
  ['the result of a followed check', followingCheck, other({ phase: 'offline' }), at('offline'), []],
  ['another check\'s result while this one checks', checking, other({ phase: 'current' }), checking, []],
  [
    'another window\'s download, with its notes and progress',
    idle,
    other({ phase: 'downloading', ...release, progress: { received: 1, total: 2 } }),
    at('downloading', { ...release, source: 'other', progress: { received: 1, total: 2 } }),
    [download],
  ],
  [
    'the notes of a download known only by its progress',
    at('downloading', { source: 'other', version: '0.3.0', progress: { received: 5, total: 10 } }),
    other({ phase: 'downloading', ...release, progress: { received: 1, total: 10 } }),
    at('downloading', { ...release, source: 'other', progress: { received: 5, total: 10 } }),
    [],
  ],
  ['another window installs', ready, other({ phase: 'ready', ...release, installing: true }), installing, []],
  ['another window\'s late "ready" while this one installs', installing, other({ phase: 'ready', ...release }), installing, []],
  [
    'a followed download fails',
    followingDownload,
    other({ phase: 'failed', version: '0.3.0', failure: { step: 'download', status: 'offline' } }),
    failedDownload('offline'),
    [],
  ],
  [
    'another window\'s failed installation used the update up',
    installing,
    other({ phase: 'failed', version: '0.3.0', failure: { step: 'install', status: 'failed' } }),
    at('failed', { version: '0.3.0', failure: { step: 'install', status: 'failed' } }),
    [],
  ],
  [
    'another window\'s failure does not end this window\'s own download',
    downloading,
    other({ phase: 'failed', version: '0.3.0', failure: { step: 'download', status: 'failed' } }),
    downloading,
    [],
  ],
  ['a query is answered while something runs', downloading, { type: 'HeardStateQuery' }, downloading, [share(downloading)]],
  ['a query while idle is not', idle, { type: 'HeardStateQuery' }, idle, []],
  ['a followed check whose window went away is forgotten', followingCheck, { type: 'ForgotPeerCheck' }, idle, []],
  ['a forgotten check that ended meanwhile', current, { type: 'ForgotPeerCheck' }, current, []],

  // Installing.
  ['install pressed', ready, { type: 'PressedInstall' }, installing, [{ name: 's/InstallUpdate' }, share(installing)]],
  ['install pressed twice', installing, { type: 'PressedInstall' }, installing, []],
  ['install pressed while downloading', downloading, { type: 'PressedInstall' }, downloading, []],
  ['installed: restart, still installing', installing, installed('installed'), installing, [{ name: 's/RestartApp' }]],
  ...(['rejected', 'failed', 'offline'] as const).map((status): Row => {
    const after = at('failed', { version: '0.3.0', failure: { step: 'install', status } });
    return [`install "${status}" fails, naming the version`, installing, installed(status), after, [share(after)]];
  }),
  ['a refused restart enables the button again', installing, { type: 'FailedRestartApp' }, ready, []],
  ['a restart under way keeps it', installing, { type: 'CompletedRestartApp' }, installing, []],

  // The notice of a version put back.
  ['dismiss pressed', idle, { type: 'PressedDismissNotice' }, idle, [{ name: 's/DismissNotice' }]],
  [
    'dismissed: gone here and in the other windows',
    idle,
    { type: 'CompletedDismissNotice', dismissed: true },
    { ...idle, restored: '' },
    [{ name: 's/Broadcast', args: { event: 'update-notice-dismissed', payload: {} } }],
  ],
  ['a refused dismissal keeps it', idle, { type: 'CompletedDismissNotice', dismissed: false }, idle, []],
  ['dismissed in another window', idle, { type: 'HeardNoticeDismissed' }, { ...idle, restored: '' }, []],
];

describe('the update model both views share', () => {
  it.each(rows)('%s', (_name, before, msg, after, commands) => {
    expect(stepUpdate(before, msg, 's')).toEqual([after, commands]);
  });
});
