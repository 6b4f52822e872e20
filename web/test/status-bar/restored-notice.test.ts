// A version that was put back after a newer one could not start says so in the
// status bar and in the check-for-updates window; the workspace page's first
// call confirms its start.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openPage, type OpenPage } from '../pages/open-page';
import { settle } from '../fakes/settle';

vi.mock('../../src/native/page-interface', () => import('../fakes/page-interface'));

const RESTORED = 'Version 0.3.0 could not start. Korvel Workspace went back to the version you had.';
const SECOND = 1000;

let page: OpenPage | undefined;
beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  page?.program.stop();
  page = undefined;
  vi.useRealTimers();
});

const statusLine = (): string | null => document.querySelector('.status-updates')!.textContent;

describe('the start confirmation and the notice of a return to the previous version', () => {
  it('the workspace page confirms its start before anything else, and shows nothing for a current version', async () => {
    page = await openPage('workspace', (native) => {
      native.answer('confirm_start', () => ({ status: 'current' }));
      native.answer('check_for_update', () => ({ status: 'upToDate' }));
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(page.native.calls.filter((call) => !call.command.startsWith('event:')).map((call) => call.command)).toEqual([
      'confirm_start',
    ]);
    expect(statusLine()).toBe('');
  });

  it.each([
    ['refused', undefined],
    ['not understood', { status: 'restored' }],
    ['not understood', { status: 'restored', failedVersion: 3 }],
    ['not understood', { status: 'restored', version: '0.3.0' }],
  ])('a %s answer shows nothing', async (_what, reply) => {
    page = await openPage('workspace', (native) => {
      if (reply !== undefined) native.answer('confirm_start', () => reply);
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(page.native.callsOf('confirm_start')).toEqual([{}]);
    expect(statusLine()).toBe('');
  });

  it('the status bar shows the notice until an update is ready, and again if it fails to install', async () => {
    page = await openPage('workspace', (native) => {
      native.answer('confirm_start', () => ({ status: 'restored', failedVersion: '0.3.0' }));
      native.answer('check_for_update', () => ({ status: 'upToDate' }));
      native.answer('install_update', () => ({ status: 'failed' }));
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(statusLine()).toBe(RESTORED);
    await vi.advanceTimersByTimeAsync(5 * SECOND);
    expect(statusLine()).toBe(RESTORED);

    page.native.emit('update-phase', { phase: 'ready', version: '0.4.0', notes: '' });
    expect(statusLine()).toBe('Update is ready to be installed');
    (document.querySelector('.status-ready') as HTMLButtonElement).click();
    await vi.advanceTimersByTimeAsync(0);
    expect(statusLine()).toBe(RESTORED);
  });

  it('the check-for-updates window shows it above its status line, across checks', async () => {
    vi.useRealTimers();
    page = await openPage('updates', (native) => {
      native.answer('confirm_start', () => ({ status: 'restored', failedVersion: '0.3.0' }));
      native.answer('check_for_update', () => ({ status: 'upToDate' }));
    });
    await settle();
    const lines = (): (string | null)[] =>
      [...document.querySelectorAll('main.update-prompt p')].map((element) => element.textContent);
    expect(lines()).toEqual([RESTORED, 'You are up to date.']);
    page.native.emit('update-manual-check');
    expect(lines()).toEqual([RESTORED, 'Checking for updates…']);
    await settle();
    expect(lines()).toEqual([RESTORED, 'You are up to date.']);
  });
});
