import { describe, expect, it } from 'vitest';
import type { Command } from '../../src/runtime/component';
import { initialUpdates, updateUpdates, type UpdatesModel, type UpdatesMsg } from '../../src/pages/status-bar/Updates';

const idle = initialUpdates;
const offlineIdle: UpdatesModel = { ...idle, online: false };
const checking: UpdatesModel = { ...idle, phase: 'checking' };
const downloading: UpdatesModel = { ...idle, phase: 'downloading', version: '0.3.0', notes: 'Fixes' };
const ready: UpdatesModel = { ...idle, phase: 'ready', version: '0.3.0', notes: 'Fixes' };
const installing: UpdatesModel = { ...ready, installing: true };

const check: Command = { name: 'updates/CheckForUpdate', args: { manual: false } };
const download: Command = { name: 'updates/DownloadUpdate' };
const install: Command = { name: 'updates/InstallUpdate' };
const restart: Command = { name: 'updates/RestartApp' };

const checked = (status: string, version = '', notes = ''): UpdatesMsg =>
  ({ type: 'CompletedCheckForUpdate', status, version, notes }) as UpdatesMsg;
const downloaded = (status: string, version = '', notes = ''): UpdatesMsg =>
  ({ type: 'CompletedDownloadUpdate', status, version, notes }) as UpdatesMsg;
const heard = (phase: string, version = '', notes = ''): UpdatesMsg => ({ type: 'HeardPhase', phase, version, notes });
const installed = (status: string): UpdatesMsg => ({ type: 'CompletedInstallUpdate', status }) as UpdatesMsg;
const tick: UpdatesMsg = { type: 'ElapsedAutomaticCheck' };
const connectivity = (online: boolean): UpdatesMsg => ({ type: 'ChangedConnectivity', online });

type Row = [name: string, before: UpdatesModel, msg: UpdatesMsg, after: UpdatesModel, commands: Command[]];

const rows: Row[] = [
  ['tick while idle checks', idle, tick, checking, [check]],
  ['tick while idle and offline still checks', offlineIdle, tick, { ...checking, online: false }, [check]],
  ['tick while checking is skipped', checking, tick, checking, []],
  ['tick while downloading is skipped', downloading, tick, downloading, []],
  ['tick while ready is skipped', ready, tick, ready, []],
  ['tick while installing is skipped', { ...idle, installing: true }, tick, { ...idle, installing: true }, []],

  ['coming online while idle checks', offlineIdle, connectivity(true), checking, [check]],
  ['coming online while downloading only records it', { ...downloading, online: false }, connectivity(true), downloading, []],
  ['coming online while installing only records it', { ...installing, online: false }, connectivity(true), installing, []],
  ['staying online changes nothing', idle, connectivity(true), idle, []],
  ['going offline records it', idle, connectivity(false), offlineIdle, []],
  ['going offline while checking records it', checking, connectivity(false), { ...checking, online: false }, []],

  ['check "ready" makes it ready', { ...checking, online: false }, checked('ready', '0.3.0', 'Fixes'), { ...ready, online: false }, []],
  ['check "available" downloads', checking, checked('available', '0.3.0', 'Fixes'), downloading, [download]],
  ['check "upToDate" returns to idle', { ...checking, online: false }, checked('upToDate'), offlineIdle, []],
  ['check "offline" returns to idle', checking, checked('offline'), idle, []],
  ['check "unavailable" returns to idle', checking, checked('unavailable'), idle, []],
  ['a check never overwrites ready', ready, checked('upToDate'), ready, []],
  ['an available check never overwrites ready', ready, checked('available', '0.4.0', 'x'), ready, []],
  ['a ready check never overwrites ready', installing, checked('ready', '0.4.0', 'x'), installing, []],

  ['download "ready" makes it ready', downloading, downloaded('ready', '0.3.0', 'Fixes'), ready, []],
  ['download "rejected" returns to idle', downloading, downloaded('rejected'), idle, []],
  ['download "offline" returns to idle', downloading, downloaded('offline'), idle, []],
  ['download "failed" returns to idle', downloading, downloaded('failed'), idle, []],
  ['a download never overwrites ready', ready, downloaded('failed'), ready, []],
  ['a ready download never overwrites ready', installing, downloaded('ready', '0.4.0', 'x'), installing, []],

  ['"ready" heard while idle', idle, heard('ready', '0.3.0', 'Fixes'), ready, []],
  ['"ready" heard while downloading', downloading, heard('ready', '0.3.1', 'Other'), { ...ready, version: '0.3.1', notes: 'Other' }, []],
  ['"ready" heard while installing re-enables the button', installing, heard('ready', '0.3.0', 'Fixes'), ready, []],
  ['"rejected" heard while checking', checking, heard('rejected'), idle, []],
  ['"rejected" heard while downloading', downloading, heard('rejected'), idle, []],
  ['"rejected" heard while ready is ignored', ready, heard('rejected'), ready, []],
  ['"rejected" heard while idle is ignored', offlineIdle, heard('rejected'), offlineIdle, []],
  ['another phase is ignored', downloading, heard('downloading', '0.3.0'), downloading, []],
  ['an empty phase is ignored', checking, heard(''), checking, []],

  ['install pressed while ready', ready, { type: 'PressedInstall' }, installing, [install]],
  ['install pressed again while installing', installing, { type: 'PressedInstall' }, installing, []],
  ['install pressed while not ready', downloading, { type: 'PressedInstall' }, downloading, []],

  ['install "installed" restarts', installing, installed('installed'), ready, [restart]],
  ['install "rejected" returns to idle', installing, installed('rejected'), idle, []],
  ['install "offline" returns to idle', { ...installing, online: false }, installed('offline'), offlineIdle, []],
  ['install "failed" returns to idle', installing, installed('failed'), idle, []],

  ['restart done returns to idle', ready, { type: 'CompletedRestartApp' }, idle, []],
  ['restart failed keeps the enabled button', ready, { type: 'FailedRestartApp' }, ready, []],
];

describe('Updates transitions', () => {
  it.each(rows)('%s', (_name, before, msg, after, commands) => {
    expect(updateUpdates(before, msg)).toEqual([after, commands]);
  });
});
