// What the status bar's indicator adds to the shared update model: its
// automatic checks, which read update-settings.json first, and connectivity.
import { describe, expect, it } from 'vitest';
import type { Command } from '../../src/runtime/component';
import { share } from '../../src/pages/update-state/update-state';
import { initialUpdates, updateUpdates, type UpdatesModel, type UpdatesMsg } from '../../src/pages/status-bar/Updates';

const idle = initialUpdates;
const offlineIdle: UpdatesModel = { ...idle, online: false };
const current: UpdatesModel = { ...idle, phase: 'current' };
const failed: UpdatesModel = { ...idle, phase: 'failed', version: '0.3.0', failure: { step: 'download', status: 'failed' } };
const checking: UpdatesModel = { ...idle, phase: 'checking' };
const downloading: UpdatesModel = { ...idle, phase: 'downloading', version: '0.3.0', notes: 'Fixes' };
const ready: UpdatesModel = { ...idle, phase: 'ready', version: '0.3.0', notes: 'Fixes' };
const installing: UpdatesModel = { ...ready, installing: true };

const readSettings: Command = { name: 'updates/ReadSettings' };
const check: Command = { name: 'updates/CheckForUpdate', args: { manual: false } };
const shareChecking: Command = share('updates', checking);
const tick: UpdatesMsg = { type: 'ElapsedAutomaticCheck' };
const connectivity = (online: boolean): UpdatesMsg => ({ type: 'ChangedConnectivity', online });
const settings = (automatic: boolean): UpdatesMsg => ({ type: 'LearnedSettings', automatic });

type Row = [name: string, before: UpdatesModel, msg: UpdatesMsg, after: UpdatesModel, commands: Command[]];

const rows: Row[] = [
  ['tick while idle reads the settings', idle, tick, idle, [readSettings]],
  ['tick after a result reads the settings', current, tick, current, [readSettings]],
  ['tick after a failure reads the settings', failed, tick, failed, [readSettings]],
  ['tick while offline still reads them', offlineIdle, tick, offlineIdle, [readSettings]],
  ['tick while checking is skipped', checking, tick, checking, []],
  ['tick while downloading is skipped', downloading, tick, downloading, []],
  ['tick while ready is skipped', ready, tick, ready, []],
  ['tick while installing is skipped', installing, tick, installing, []],

  ['settings allow it: the check goes out and is shared', idle, settings(true), checking, [check, shareChecking]],
  ['settings turn it off: no check', idle, settings(false), idle, []],
  ['settings heard once something runs: no second check', downloading, settings(true), downloading, []],

  ['coming online while idle reads the settings', offlineIdle, connectivity(true), idle, [readSettings]],
  ['coming online while downloading only records it', { ...downloading, online: false }, connectivity(true), downloading, []],
  ['coming online while installing only records it', { ...installing, online: false }, connectivity(true), installing, []],
  ['staying online changes nothing', idle, connectivity(true), idle, []],
  ['going offline records it', checking, connectivity(false), { ...checking, online: false }, []],
];

describe('Updates transitions', () => {
  it.each(rows)('%s', (_name, before, msg, after, commands) => {
    expect(updateUpdates(before, msg)).toEqual([after, commands]);
  });
});
