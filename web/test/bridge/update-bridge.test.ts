import { beforeEach, describe, expect, it, vi } from 'vitest';
import { statusTexts, updateBridge } from '../../src/bridge/update-bridge';
import { native } from '../fakes/page-interface';

vi.mock('../../src/native/page-interface', () => import('../fakes/page-interface'));

beforeEach(() => native.reset());

describe('update bridge', () => {
  it('sends check_for_update with the manual flag and decodes the reply', async () => {
    native.answer('check_for_update', () => ({ status: 'available', version: '0.3.0', notes: 'n', size: 9 }));
    expect(await updateBridge.check(true)).toEqual({ status: 'available', version: '0.3.0', notes: 'n' });
    expect(await updateBridge.check(false)).toEqual({ status: 'available', version: '0.3.0', notes: 'n' });
    expect(native.callsOf('check_for_update')).toEqual([{ manual: true }, { manual: false }]);
  });

  it('sends download_update and install_update with empty arguments', async () => {
    native.answer('download_update', () => ({ status: 'rejected' }));
    native.answer('install_update', () => ({ status: 'installed' }));
    expect(await updateBridge.download()).toEqual({ status: 'rejected' });
    expect(await updateBridge.install()).toEqual({ status: 'installed' });
    expect(native.calls).toEqual([
      { command: 'download_update', args: {} },
      { command: 'install_update', args: {} },
    ]);
  });

  describe('falls back', () => {
    const operations = [
      ['check', () => updateBridge.check(false), 'check_for_update', { status: 'unavailable' }],
      ['download', () => updateBridge.download(), 'download_update', { status: 'failed' }],
      ['install', () => updateBridge.install(), 'install_update', { status: 'failed' }],
    ] as const;

    it.each(operations)('%s: when the command is refused', async (_name, run, _command, fallback) => {
      expect(await run()).toEqual(fallback);
    });

    it.each(operations)('%s: when the native side fails', async (_name, run, command, fallback) => {
      native.answer(command, () => Promise.reject(new Error('Could not check for updates.')));
      expect(await run()).toEqual(fallback);
    });

    it.each(operations)('%s: when the reply does not decode', async (_name, run, command, fallback) => {
      native.answer(command, () => ({ status: 'checking' }));
      expect(await run()).toEqual(fallback);
    });
  });

  it('restart completes when the request is accepted and fails with "unavailable" when refused', async () => {
    await expect(updateBridge.restart()).rejects.toBe('unavailable');
    native.answer('process:restart', () => null);
    await expect(updateBridge.restart()).resolves.toBeUndefined();
  });

  it('holds the six status texts', () => {
    expect(statusTexts).toEqual({
      checking: 'Checking for updates…',
      offline: 'You may be offline or the server is temporarily unavailable. Check again later.',
      current: 'You are up to date.',
      downloading: 'A new version is available and is being downloaded.',
      ready: 'Update is ready to be installed',
      rejected: 'This update was not installed.',
    });
  });
});
